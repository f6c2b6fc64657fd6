// What the kernel keeps outside the file system, made by a process outside
// the sandbox and looked for from inside: a server on all of this machine's
// addresses, a core file the kernel writes itself, a key in the user's
// keyring, a System V segment. Each with the twin the tree still has.
#include <arpa/inet.h>
#include <errno.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <ifaddrs.h>
#include <gtest/gtest.h>
#include <linux/keyctl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "../e2e/e2e.h"
#include "scratch.h"
#include "kernel/local_address.h"
#include "spawn.h"

namespace
{

std::string policy_of(const std::string &pairs, const std::string &root = "")
{
	char text[16384];
	e2e_encode_policy(pairs.c_str(), root.c_str(), text, sizeof(text));
	return text;
}

// Runs `command` under `pairs`; its standard output, and its exit status
// in `*status`.
std::string run(const std::string &pairs, const std::vector<std::string> &command, int *status,
		void (*before_exec)(void *) = nullptr, void *arg = nullptr,
		const std::string &root = "")
{
	spawned s = spawn(sandbox_argv(policy_of(pairs, root), command), before_exec, arg);
	close(s.in);
	std::string out = read_all(s.out);
	*status = wait_exit(s.pid);
	close(s.out);
	close(s.err);
	return out;
}

std::string read_text(const char *path)
{
	char buf[256];
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	ssize_t n = fd < 0 ? -1 : read(fd, buf, sizeof(buf) - 1);
	if (fd >= 0)
		close(fd);
	return std::string(buf, n > 0 ? (size_t)n : 0);
}

bool write_text(const char *path, const std::string &text)
{
	int fd = open(path, O_WRONLY | O_CLOEXEC);
	bool ok = fd >= 0 && write(fd, text.data(), text.size()) == (ssize_t)text.size();
	if (fd >= 0)
		close(fd);
	return ok;
}

// ---- This machine's own addresses ----

// A socket of `type` bound to the unspecified address of `family` on
// `port` (0: any), listening when it is a stream.
int bound_everywhere(int family, int type, int port)
{
	struct sockaddr_storage sa;
	memset(&sa, 0, sizeof(sa));
	socklen_t len;
	int one = 1;
	int fd = socket(family, type | SOCK_CLOEXEC, 0);
	if (family == AF_INET) {
		struct sockaddr_in *in = (struct sockaddr_in *)&sa;
		in->sin_family = AF_INET;
		in->sin_port = htons((uint16_t)port);
		len = sizeof(*in);
	} else {
		struct sockaddr_in6 *in6 = (struct sockaddr_in6 *)&sa;
		in6->sin6_family = AF_INET6;
		in6->sin6_port = htons((uint16_t)port);
		len = sizeof(*in6);
		(void)setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
	}
	if (fd < 0 || bind(fd, (struct sockaddr *)&sa, len) < 0 ||
	    (type == SOCK_STREAM && listen(fd, 16) < 0)) {
		if (fd >= 0)
			close(fd);
		return -1;
	}
	return fd;
}

int port_of(int fd)
{
	struct sockaddr_storage sa;
	socklen_t len = sizeof(sa);
	if (getsockname(fd, (struct sockaddr *)&sa, &len) < 0)
		return -1;
	return ntohs(sa.ss_family == AF_INET ? ((struct sockaddr_in *)&sa)->sin_port
					     : ((struct sockaddr_in6 *)&sa)->sin6_port);
}

int datagrams_waiting(int fd)
{
	char buf[16];
	int n = 0;
	while (recv(fd, buf, sizeof(buf), MSG_DONTWAIT) >= 0)
		n++;
	return n;
}

// In a network namespace of its own (a child of the test): servers on
// 0.0.0.0 and [::], a sandbox started with the command waiting for a line,
// the machine's extra addresses added only then, and every way of sending
// tried on them. Writes "<statuses>|<datagrams>" to `report`.
[[noreturn]] void own_addresses_in_namespace(const char *pairs, int report)
{
	if (unshare(CLONE_NEWNET) < 0)
		_exit(97);
	int tcp4 = bound_everywhere(AF_INET, SOCK_STREAM, 0);
	int port = port_of(tcp4);
	int tcp6 = bound_everywhere(AF_INET6, SOCK_STREAM, port);
	int udp4 = bound_everywhere(AF_INET, SOCK_DGRAM, port);
	if (tcp4 < 0 || tcp6 < 0 || udp4 < 0)
		_exit(96);
	std::string p = std::to_string(port), probe = fixture("probe");
	std::string script = "read x; for op in connect4 sendto4 sendmsg4 sendmmsg4; do " + probe +
			     " netns-$op " E2E_OWN_ADDRESS4 " " + p + "; printf '%s ' $?; done; " +
			     probe + " netns-connect6 " E2E_OWN_ADDRESS6 " " + p +
			     "; printf '%s' $?";
	std::string policy = std::string(pairs);
	size_t at_port;
	while ((at_port = policy.find('#')) != std::string::npos)
		policy.replace(at_port, 1, p);
	spawned s = spawn(sandbox_argv(policy_of(policy), {"/bin/sh", "-c", script}));
	// The addresses appear after the sandbox has started: they are looked
	// up when each call is judged.
	if (e2e_add_own_addresses() < 0 || write(s.in, "go\n", 3) != 3)
		_exit(95);
	close(s.in);
	std::string out = read_all(s.out);
	wait_exit(s.pid);
	out += "|" + std::to_string(datagrams_waiting(udp4));
	if (write(report, out.data(), out.size()) != (ssize_t)out.size())
		_exit(94);
	_exit(0);
}

std::string own_addresses(const char *pairs)
{
	int p[2];
	if (pipe2(p, O_CLOEXEC) < 0)
		return "pipe";
	pid_t pid = fork();
	if (pid == 0) {
		close(p[0]);
		own_addresses_in_namespace(pairs, p[1]);
	}
	close(p[1]);
	std::string out = read_all(p[0]);
	close(p[0]);
	int status = wait_exit(pid);
	return status == 0 ? out : "exit " + std::to_string(status);
}

// The entries of `dir` whose names start with "core".
int cores_in(const std::string &dir)
{
	int n = 0;
	DIR *d = opendir(dir.c_str());
	for (struct dirent *e; d != nullptr && (e = readdir(d)) != nullptr;)
		n += strncmp(e->d_name, "core", 4) == 0;
	if (d != nullptr)
		closedir(d);
	return n;
}

// The machine's core pattern, put back however the test ends.
struct core_pattern_kept {
	std::string text = read_text("/proc/sys/kernel/core_pattern");
	~core_pattern_kept()
	{
		(void)write_text("/proc/sys/kernel/core_pattern", text);
	}
};

// ---- Keys ----

long keyctl(long cmd, long a2, long a3 = 0, long a4 = 0, long a5 = 0)
{
	return syscall(SYS_keyctl, cmd, a2, a3, a4, a5);
}

} // namespace

// A server on 0.0.0.0 and [::], refused at 127.0.0.1, is refused at every
// other address of the machine as well, for connect, sendto, sendmsg and
// sendmmsg; with its port allowed, every one of them reaches it.
TEST(outside_objects, own_addresses_are_judged_by_port)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to make a network namespace";
	const struct {
		const char *pairs;
		const char *want;
	} rows[] = {
	    {"R=", "13 13 13 13 13|0"},
	    {"R=\nL=#", "0 0 0 0 0|3"},
	    {"R=\nH=1\nN=#", "13 13 13 13 13|0"},
	    {"R=\nH=1", "0 0 0 0 0|3"},
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.pairs);
		EXPECT_EQ(r.want, own_addresses(r.pairs));
	}
}

// With a core pattern that names a file, the kernel would write the core
// into the working directory, a .git that the policy protects; the command
// runs with a core limit of 0 and cannot raise it. Twin: with a pattern
// that hands cores to a program, the limit the command inherits is its own.
TEST(outside_objects, core_files_land_nowhere)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to change the core pattern";
	core_pattern_kept kept;
	if (kept.text.empty())
		GTEST_SKIP() << "no core pattern to read";
	std::string root = make_scratch_dir("sandbox-core");
	ASSERT_FALSE(root.empty());
	std::string git = root + "/repo/.git";
	ASSERT_EQ(0, mkdir((root + "/repo").c_str(), 0755));
	ASSERT_EQ(0, mkdir(git.c_str(), 0755));
	struct where {
		std::string dir;
	} in_git = {git};
	auto unlimited_in = [](void *arg) {
		const struct rlimit all = {RLIM_INFINITY, RLIM_INFINITY};
		if (setrlimit(RLIMIT_CORE, &all) != 0 ||
		    chdir(static_cast<where *>(arg)->dir.c_str()) != 0)
			_exit(98);
	};
	const std::string pairs = "R=\nW=@";
	int status = 0;

	// The kernel writes files: a core file in the working directory.
	ASSERT_TRUE(write_text("/proc/sys/kernel/core_pattern", "core"));
	EXPECT_EQ("0\n",
		  run(pairs, {"/bin/sh", "-c", "ulimit -c"}, &status, unlimited_in, &in_git, root));
	EXPECT_EQ(0, status);
	run(pairs, {fixture("probe"), "raise", "11"}, &status, unlimited_in, &in_git, root);
	EXPECT_EQ(139, status);
	EXPECT_EQ(0, cores_in(git));
	run(pairs, {"/bin/sh", "-c", "ulimit -c unlimited"}, &status, unlimited_in, &in_git, root);
	EXPECT_NE(0, status);
	// The same crash outside the sandbox leaves its core there: the route
	// is real.
	spawned s = spawn({fixture("probe"), "raise", "11"}, unlimited_in, &in_git);
	close(s.in);
	wait_exit(s.pid);
	EXPECT_EQ(1, cores_in(git)) << "no core outside the sandbox either";

	// Handed to a program: the inherited limit stays, and may be raised.
	ASSERT_TRUE(write_text("/proc/sys/kernel/core_pattern", "|/bin/false"));
	EXPECT_EQ("unlimited\n",
		  run(pairs, {"/bin/sh", "-c", "ulimit -c"}, &status, unlimited_in, &in_git, root));
	EXPECT_EQ(0, status);
	remove_scratch_dir(root);
}

// A secret an outside process put into the user keyring: not found by a
// search of the user keyring, nor read by its serial, nor reached by
// linking the user keyring (by its serial) into the command's own session
// keyring. Twin: a key the command adds to its session keyring reads back.
TEST(outside_objects, keys_of_the_user_are_out_of_reach)
{
	long user = keyctl(KEYCTL_GET_KEYRING_ID, KEY_SPEC_USER_KEYRING, 1);
	if (user < 0 && errno == ENOSYS)
		GTEST_SKIP() << "no keys in this kernel";
	ASSERT_GT(user, 0);
	long secret = syscall(SYS_add_key, "user", "sandbox-test-secret", "s3cret", 6L,
			      (long)KEY_SPEC_USER_KEYRING);
	ASSERT_GT(secret, 0);
	const std::string u = std::to_string(user), k = std::to_string(secret);
	const struct {
		std::vector<std::string> words;
		int want;
	} rows[] = {
	    {{"call", "keyctl", "KEYCTL_SEARCH", "KEY_SPEC_USER_KEYRING", "s:user",
	      "s:sandbox-test-secret", "0"},
	     EACCES},
	    {{"call", "keyctl", "KEYCTL_READ", k, "buf", "64"}, EACCES},
	    {{"call", "keyctl", "KEYCTL_LINK", u, "KEY_SPEC_SESSION_KEYRING"}, EACCES},
	    {{"call", "keyctl", "KEYCTL_DESCRIBE", u, "buf", "64"}, EACCES},
	    {{"call", "keyctl", "KEYCTL_SEARCH", u, "s:user", "s:sandbox-test-secret", "0"},
	     EACCES},
	    // The session keyring the command starts with holds nothing.
	    {{"call", "keyctl", "KEYCTL_SEARCH", "KEY_SPEC_SESSION_KEYRING", "s:user",
	      "s:sandbox-test-secret", "0"},
	     ENOKEY},
	    {{"key-roundtrip"}, 0},
	};
	for (const auto &r : rows) {
		std::vector<std::string> command = {fixture("probe")};
		command.insert(command.end(), r.words.begin(), r.words.end());
		int status = 0;
		run("R=", command, &status);
		EXPECT_EQ(r.want, status)
		    << r.words[0] << " " << (r.words.size() > 2 ? r.words[2] : "");
	}
	// Outside the sandbox the same search finds it.
	EXPECT_EQ(secret, keyctl(KEYCTL_SEARCH, KEY_SPEC_USER_KEYRING, (long)"user",
				 (long)"sandbox-test-secret", 0));
	EXPECT_EQ(0, keyctl(KEYCTL_UNLINK, secret, KEY_SPEC_USER_KEYRING));
}

namespace
{

// The sandbox started as an unprivileged user, who may make no IPC
// namespace.
// Not the uid other tests limit the processes of: theirs would count here.
const uid_t unprivileged_uid = 54322;

void become_unprivileged(void *)
{
	if (setgroups(0, nullptr) != 0 || setgid(unprivileged_uid) != 0 ||
	    setuid(unprivileged_uid) != 0)
		_exit(98);
}

} // namespace

// A segment made outside, by key and by id: not found from inside. Where
// the command may make an IPC namespace (root) it has one of its own, in
// which its own segments work; where it may not, the IPC calls answer
// ENOSYS, as a kernel without System V IPC does.
TEST(outside_objects, ipc_objects_made_outside_are_out_of_reach)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to compare both ways";
	if (!others_may_reach(SANDBOX_BIN))
		GTEST_SKIP() << "the build lies where an unprivileged user cannot reach it";
	const key_t key = 0x5eed7e57;
	int id = shmget(key, 4096, IPC_CREAT | IPC_EXCL | 0666);
	ASSERT_GE(id, 0) << strerror(errno);
	char *p = (char *)shmat(id, nullptr, 0);
	ASSERT_NE((char *)-1, p);
	strcpy(p, "outside");
	shmdt(p);
	const std::string k = std::to_string(key), i = std::to_string(id);
	const struct {
		void (*before_exec)(void *);
		std::vector<std::string> words;
		int want;
	} rows[] = {
	    {nullptr, {"shm-read", k, "outside"}, ENOENT},
	    {nullptr, {"call", "shmat", i, "NULL", "0"}, EINVAL},
	    {nullptr, {"shm-roundtrip", k}, 0},
	    {become_unprivileged, {"shm-read", k, "outside"}, ENOSYS},
	    {become_unprivileged, {"call", "shmat", i, "NULL", "0"}, ENOSYS},
	    {become_unprivileged, {"call", "msgget", "IPC_PRIVATE", "0600"}, ENOSYS},
	    {become_unprivileged, {"call", "mq_open", "s:sandbox-test", "0"}, ENOSYS},
	    {become_unprivileged, {"shm-roundtrip", k}, ENOSYS},
	};
	for (const auto &r : rows) {
		std::vector<std::string> command = {fixture("probe")};
		command.insert(command.end(), r.words.begin(), r.words.end());
		int status = 0;
		run("R=", command, &status, r.before_exec);
		if (r.before_exec != nullptr && (status == 98 || status == 126 || status == 127))
			GTEST_SKIP() << "the sandbox cannot be run as uid " << unprivileged_uid;
		EXPECT_EQ(r.want, status) << r.words[0] << (r.before_exec ? " unprivileged" : "");
	}
	// Outside the sandbox, the same read finds it.
	spawned s = spawn({fixture("probe"), "shm-read", k, "outside"});
	close(s.in);
	EXPECT_EQ(0, wait_exit(s.pid));
	shmctl(id, IPC_RMID, nullptr);
}

// The kernel asked for real: loopback is this machine's; the address of no
// interface (a documentation network) is not, whether a route leads there
// or none does.
TEST(outside_objects, kernel_lookup_of_this_machine)
{
	unsigned char lo[4], doc[4], lo6[16], doc6[16];
	ASSERT_EQ(1, inet_pton(AF_INET, "127.0.0.1", lo));
	ASSERT_EQ(1, inet_pton(AF_INET, "198.51.100.7", doc));
	ASSERT_EQ(1, inet_pton(AF_INET6, "::1", lo6));
	ASSERT_EQ(1, inet_pton(AF_INET6, "2001:db8:7::7", doc6));
	EXPECT_EQ(1, is_address_of_this_machine(AF_INET, lo, 0));
	EXPECT_EQ(0, is_address_of_this_machine(AF_INET, doc, 0));
	EXPECT_EQ(1, is_address_of_this_machine(AF_INET6, lo6, 0));
	EXPECT_EQ(0, is_address_of_this_machine(AF_INET6, doc6, 0));
	// Every address of an interface that is up, as the kernel lists them.
	struct ifaddrs *all = nullptr;
	ASSERT_EQ(0, getifaddrs(&all));
	for (struct ifaddrs *i = all; i != nullptr; i = i->ifa_next) {
		if (i->ifa_addr == nullptr || !(i->ifa_flags & IFF_UP))
			continue;
		if (i->ifa_addr->sa_family == AF_INET) {
			const struct sockaddr_in *in = (const struct sockaddr_in *)i->ifa_addr;
			EXPECT_EQ(1, is_address_of_this_machine(
					 AF_INET, (const unsigned char *)&in->sin_addr, 0))
			    << i->ifa_name;
		}
		if (i->ifa_addr->sa_family == AF_INET6) {
			const struct sockaddr_in6 *in6 = (const struct sockaddr_in6 *)i->ifa_addr;
			EXPECT_EQ(1, is_address_of_this_machine(
					 AF_INET6, (const unsigned char *)&in6->sin6_addr,
					 in6->sin6_scope_id))
			    << i->ifa_name;
		}
	}
	freeifaddrs(all);
}

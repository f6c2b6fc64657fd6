// The routes around the path and connect rules, seen from outside the
// sandbox: whether a datagram arrives, whether a socket file appears, whether
// a descriptor handed in from outside reaches its process; and real programs
// that must keep working.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "../e2e/e2e.h"
#include "spawn.h"

namespace
{

std::string policy_of(const std::string &pairs, const std::string &root = "")
{
	char text[16384];
	e2e_encode_policy(pairs.c_str(), root.c_str(), text, sizeof(text));
	return text;
}

// The probe's exit status under `pairs`.
int probe_status(const std::string &pairs, const std::vector<std::string> &words,
		 void (*before_exec)(void *) = nullptr, void *arg = nullptr)
{
	std::vector<std::string> command = {fixture("probe")};
	command.insert(command.end(), words.begin(), words.end());
	spawned s = spawn(sandbox_argv(policy_of(pairs), command), before_exec, arg);
	close(s.in);
	return wait_exit(s.pid);
}

// A UDP socket on 127.0.0.1 with a port the kernel picks.
struct receiver {
	int fd = -1;
	int port = 0;
	receiver()
	{
		struct sockaddr_in in;
		socklen_t len = sizeof(in);
		memset(&in, 0, sizeof(in));
		in.sin_family = AF_INET;
		in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
		if (fd >= 0 && bind(fd, (struct sockaddr *)&in, sizeof(in)) == 0 &&
		    getsockname(fd, (struct sockaddr *)&in, &len) == 0)
			port = ntohs(in.sin_port);
	}
	~receiver()
	{
		close(fd);
	}
	// The datagrams that have arrived so far.
	int count() const
	{
		char buf[16];
		int n = 0;
		while (recv(fd, buf, sizeof(buf), MSG_DONTWAIT) > 0)
			n++;
		return n;
	}
};

std::string str(int v)
{
	return std::to_string(v);
}

} // namespace

TEST(escape_routes, sendmsg_delivers_only_to_allowed_ports)
{
	receiver r;
	ASSERT_GT(r.port, 0);
	EXPECT_EQ(EACCES, probe_status("R=", {"sendmsg4", "127.0.0.1", str(r.port)}));
	EXPECT_EQ(0, r.count());
	EXPECT_EQ(0, probe_status("R=\nL=" + str(r.port), {"sendmsg4", "127.0.0.1", str(r.port)}));
	EXPECT_EQ(1, r.count());
}

// One refused destination keeps every message of the vector from going.
TEST(escape_routes, sendmmsg_sends_all_or_nothing)
{
	receiver a, b;
	ASSERT_GT(a.port, 0);
	ASSERT_GT(b.port, 0);
	const std::vector<std::string> both = {"sendmmsg4", "127.0.0.1", str(a.port), "127.0.0.1",
					       str(b.port)};
	EXPECT_EQ(EACCES, probe_status("R=\nL=" + str(a.port), both));
	EXPECT_EQ(0, a.count());
	EXPECT_EQ(0, b.count());
	EXPECT_EQ(0, probe_status("R=\nL=" + str(a.port) + "\nL=" + str(b.port), both));
	EXPECT_EQ(1, a.count());
	EXPECT_EQ(1, b.count());
}

// A socket file appears only where the policy lets the command write, and
// exactly at the name the kernel takes from the address's length.
TEST(escape_routes, bind_makes_socket_files_only_where_writable)
{
	char root[] = "/tmp/sandbox-bind-XXXXXX";
	ASSERT_NE(nullptr, mkdtemp(root));
	const std::string dir = root;
	ASSERT_EQ(0, mkdir((dir + "/w").c_str(), 0755));
	ASSERT_EQ(0, mkdir((dir + "/r").c_str(), 0755));
	const std::string policy = "R=\nW=" + dir + "/w";
	struct stat st;

	EXPECT_EQ(EACCES, probe_status(policy, {"bind-unix", dir + "/r/sock"}));
	EXPECT_NE(0, lstat((dir + "/r/sock").c_str(), &st));
	// "<dir>/r/sock" once cut by the length, "<dir>/w/x" to a reader of
	// the string up to its NUL.
	EXPECT_EQ(EACCES, probe_status(policy, {"bind-unix", dir + "/r/sock/../../w/x", "cut:10"}));
	EXPECT_NE(0, lstat((dir + "/r/sock").c_str(), &st));
	EXPECT_NE(0, lstat((dir + "/w/x").c_str(), &st));
	EXPECT_EQ(0, probe_status(policy, {"bind-unix", dir + "/w/sock"}));
	ASSERT_EQ(0, lstat((dir + "/w/sock").c_str(), &st));
	EXPECT_TRUE(S_ISSOCK(st.st_mode));

	std::string cmd = "rm -rf '" + dir + "'";
	(void)!system(cmd.c_str());
}

namespace
{

// Before the sandbox starts: descriptor 9 names the test process, as a
// pidfd or as its /proc directory, handed down to the command.
struct handed_in {
	bool proc_dir;
};

void hand_in_parent(void *arg)
{
	const handed_in *h = static_cast<const handed_in *>(arg);
	char name[64];
	int fd;

	if (h->proc_dir) {
		snprintf(name, sizeof(name), "/proc/%d", getppid());
		fd = open(name, O_RDONLY | O_DIRECTORY);
	} else {
		fd = (int)syscall(SYS_pidfd_open, getppid(), 0);
	}
	if (fd < 0 || dup2(fd, 9) != 9)
		_exit(97);
}

} // namespace

TEST(escape_routes, descriptors_of_outside_processes_reach_nobody)
{
	for (bool proc_dir : {false, true}) {
		SCOPED_TRACE(proc_dir ? "/proc directory" : "pidfd");
		handed_in h = {proc_dir};
		EXPECT_EQ(EPERM,
			  probe_status("R=", {"call", "pidfd_send_signal", "9", "0", "NULL", "0"},
				       hand_in_parent, &h));
		EXPECT_EQ(EPERM, probe_status("R=",
					      {"call", "pidfd_send_signal", "9", "0", "NULL",
					       "PIDFD_SIGNAL_PROCESS_GROUP"},
					      hand_in_parent, &h));
		// The kernel takes only pidfds here; the /proc directory fails
		// with EBADF there.
		EXPECT_EQ(EPERM, probe_status("R=", {"call", "pidfd_getfd", "9", "0", "0"},
					      hand_in_parent, &h));
	}
	// The twin: the probe's own pidfd.
	EXPECT_EQ(0, probe_status("R=", {"call", "pidfd_send_signal", "pidfd", "0", "NULL", "0"}));
	EXPECT_EQ(0, probe_status("R=", {"call", "pidfd_getfd", "pidfd", "1", "0"}));
}

namespace
{

bool have(const char *path)
{
	return access(path, X_OK) == 0;
}

// `script` run by /bin/sh in a fresh directory the policy lets it write
// (git included); its exit status.
int run_in_project(const std::string &script)
{
	char root[] = "/tmp/sandbox-real-XXXXXX";
	if (mkdtemp(root) == nullptr)
		return -1;
	const std::string dir = root;
	// git looks at every directory above the project: /tmp is shown to
	// metadata queries.
	const std::string policy =
	    policy_of("M=/\nM=/tmp\nE=/usr\nE=/bin\nE=/lib\nE=/lib64\nE=/etc\n"
		      "E=/dev\nE=/proc\nE=@\nW=@\nG=@",
		      dir);
	spawned s = spawn(sandbox_argv(policy, {"/bin/sh", "-c", "cd \"$0\" && " + script, dir}));
	close(s.in);
	std::string err = read_all(s.err);
	int status = wait_exit(s.pid);
	if (status != 0)
		fprintf(stderr, "%s\n", err.c_str());
	std::string cmd = "rm -rf '" + dir + "'";
	(void)!system(cmd.c_str());
	return status;
}

} // namespace

// Threads, fork and exec chains, pipes and sockets of everyday tools, with
// clone3 and io_uring answered as missing and namespaces refused.
TEST(escape_routes, real_programs_keep_working)
{
	const struct {
		const char *tool;
		const char *script;
	} rows[] = {
	    {"/usr/bin/python3",
	     "python3 -c 'import threading, subprocess, socket, concurrent.futures as f\n"
	     "t = threading.Thread(target=print); t.start(); t.join()\n"
	     "with f.ThreadPoolExecutor(4) as p: assert sum(p.map(abs, range(-9, 9))) == 81\n"
	     "assert subprocess.run([\"sh\", \"-c\", \"echo ok\"], capture_output=True).stdout == "
	     "b\"ok\\n\"\n"
	     "a, b = socket.socketpair(); a.sendmsg([b\"x\"]); assert b.recv(1) == b\"x\"\n"
	     "open(\"out\", \"w\").write(\"y\")'"},
	    {"/usr/bin/git",
	     "git init -q && git config user.email t@example.org && git config user.name t && "
	     "echo a > f && git add f && git commit -qm first && git log --oneline | grep -q "
	     "first"},
	    {"/usr/bin/make",
	     "printf 'all: b\\nb: a\\n\\tcp a b\\n' > Makefile && echo x > a && make -s && "
	     "make -s -j2 && test -f b"},
	    {"/usr/bin/tar", "mkdir d && echo x > d/f && tar czf d.tgz d && rm -r d && tar xzf "
			     "d.tgz && test -f d/f"},
	    {"/bin/sh", "sh -c 'sh -c \"echo x | cat > p\"' && test -s p"},
	    // unshare(0): no namespace asked for.
	    {"/usr/bin/unshare", "unshare true"},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.tool);
		if (!have(row.tool)) {
			printf("note: %s is not installed, not tried\n", row.tool);
			continue;
		}
		EXPECT_EQ(0, run_in_project(row.script));
	}
}

// Once the command has ended and been reaped, its pid is free for anyone:
// a process it left running may no longer signal that pid as a member of
// the tree (ESRCH while no process has it, as the kernel says; EPERM once
// one outside the tree has taken it), while it may still signal itself.
TEST(escape_routes, ended_command_pid_is_no_member)
{
	const std::string probe = fixture("probe");
	const std::string script = "top=$$; (sleep 0.5; \"$0\" call kill $top 0; echo \"gone=$?\"; "
				   "\"$0\" call kill self 0; echo \"self=$?\") & exit 0";
	spawned s = spawn(sandbox_argv(OPEN_POLICY, {"/bin/sh", "-c", script, probe}));
	close(s.in);
	EXPECT_EQ(0, wait_exit(s.pid));
	// The launcher returns with the command; the subshell still holds
	// the standard output until it has written both lines.
	std::string out = read_all(s.out);
	EXPECT_TRUE(out.find("gone=" + std::to_string(ESRCH)) != std::string::npos ||
		    out.find("gone=" + std::to_string(EPERM)) != std::string::npos)
	    << out;
	EXPECT_NE(std::string::npos, out.find("self=0")) << out;
}

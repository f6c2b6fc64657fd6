#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "../e2e/e2e.h"
#include "inspect/canonicalize.h"
#include "inspect/path_check.h"
#include "kernel/tracee_mem.h"
#include "policy/policy.h"
#include "supervision/handover.h"
#include "scratch.h"

// Under AddressSanitizer the allocator is the sanitizer's; the allocation
// count below is taken only in plain builds.
#if defined(__SANITIZE_ADDRESS__)
#define COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef COUNTS_ALLOCATIONS
#define COUNTS_ALLOCATIONS 1
#endif

#if COUNTS_ALLOCATIONS
// Every allocation of the test program, the C library's own included, goes
// through these while g_counting is set.
static volatile int g_counting;
static volatile long g_allocations;

extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t count, size_t size);
extern "C" void *__libc_realloc(void *ptr, size_t size);

extern "C" void *malloc(size_t size)
{
	if (g_counting)
		g_allocations = g_allocations + 1;
	return __libc_malloc(size);
}

extern "C" void *calloc(size_t count, size_t size)
{
	if (g_counting)
		g_allocations = g_allocations + 1;
	return __libc_calloc(count, size);
}

extern "C" void *realloc(void *ptr, size_t size)
{
	if (g_counting)
		g_allocations = g_allocations + 1;
	return __libc_realloc(ptr, size);
}
#endif

namespace
{

enum { WAIT_MS = 10000 };

// A decoded policy from "K=value" lines ("@" is the fixture root), freed at
// the end of its scope.
struct test_policy {
	sandbox_policy p;

	test_policy(const char *pairs, const std::string &root)
	{
		char text[16384];

		e2e_encode_policy(pairs, root.c_str(), text, sizeof(text));
		decode_policy(text, &p);
	}
	~test_policy()
	{
		str_list *lists[] = {&p.exposed,      &p.metadata_only, &p.denied_subtrees,
				     &p.denied_exact, &p.writable,	&p.write_patterns,
				     &p.read_only,    &p.undeletable,	&p.git_writable};
		for (str_list *l : lists) {
			for (uint64_t i = 0; i < l->count; i++)
				free(l->items[i]);
			free(l->items);
		}
		for (uint64_t i = 0; p.write_regexes != nullptr && i < p.write_patterns.count; i++)
			regfree(&p.write_regexes[i]);
		free(p.write_regexes);
		free(p.hidden_root);
		free(p.denied_single);
		free(p.allowed_ports.items);
		free(p.denied_ports.items);
	}
};

long now_ms()
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// A forked child that sends every openat to a user-notification listener,
// which it hands to the test, and then runs `body`: each openat it makes
// waits until the test answers it.
struct trapping_child {
	pid_t pid = -1;
	int listener = -1;
	seccomp_notif req = {};

	int start(const std::function<void()> &body)
	{
		int sv[2];

		if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0)
			return -1;
		pid = fork();
		if (pid < 0)
			return -1;
		if (pid == 0) {
			struct sock_filter code[] = {
			    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
			    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 1),
			    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
			    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
			};
			struct sock_fprog prog = {.len = sizeof(code) / sizeof(code[0]),
						  .filter = code};
			close(sv[0]);
			if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
				_exit(100);
			int fd = (int)syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
					      SECCOMP_FILTER_FLAG_NEW_LISTENER, &prog);
			if (fd < 0 || send_listener(sv[1], fd) != 0)
				_exit(101);
			close(fd);
			close(sv[1]);
			body();
			_exit(0);
		}
		close(sv[1]);
		listener = receive_listener(sv[0]);
		close(sv[0]);
		return listener >= 0 ? 0 : -1;
	}

	// Waits (bounded) for the next trapped openat; 0 when it came.
	int next()
	{
		struct pollfd pfd = {.fd = listener, .events = POLLIN, .revents = 0};

		if (poll(&pfd, 1, WAIT_MS) != 1 || (pfd.revents & POLLIN) == 0)
			return -1;
		memset(&req, 0, sizeof(req));
		return ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &req) == 0 ? 0 : -1;
	}

	void refuse(uint64_t id) const
	{
		seccomp_notif_resp resp = {};

		resp.id = id;
		resp.error = -EPERM;
		(void)ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &resp);
	}

	// A `child` other than the real one also names another supervisor:
	// the test process is the caller's parent, and a child of the
	// supervisor is always inside the tree.
	int check(const sandbox_policy *policy, int mode, int follow, int empty_path = 0,
		  int child = -1) const
	{
		const waiting_call w = {policy, listener, &req, child < 0 ? pid : child,
					child < 0 ? getpid() : child};
		return judge_tracee_path(&w, (int)req.data.args[0], (unsigned long)req.data.args[1],
					 mode, follow, empty_path, NULL);
	}

	// The call waiting now, judged under `policy` by the real tree.
	waiting_call waiting(const sandbox_policy *policy, int on = -2) const
	{
		return waiting_call{policy, on == -2 ? listener : on, &req, pid, getpid()};
	}

	// Answers whatever still comes with EPERM until the child ends; its
	// wait status.
	int finish()
	{
		long deadline = now_ms() + WAIT_MS;
		int status = -1;

		while (pid > 0 && now_ms() < deadline) {
			struct pollfd pfd = {.fd = listener, .events = POLLIN, .revents = 0};
			if (poll(&pfd, 1, 50) == 1 && (pfd.revents & POLLIN) &&
			    ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &req) == 0)
				refuse(req.id);
			if (waitpid(pid, &status, WNOHANG) == pid)
				pid = -1;
		}
		close(listener);
		listener = -1;
		return status;
	}

	~trapping_child()
	{
		if (pid > 0) {
			kill(pid, SIGKILL);
			waitpid(pid, nullptr, 0);
		}
		if (listener >= 0)
			close(listener);
	}
};

int openat_path(int dirfd, const char *path)
{
	return (int)syscall(SYS_openat, dirfd, path, O_RDONLY | O_CLOEXEC);
}

// The tree every pipeline test works on, removed at the end:
//
//   @/real/file
//   @/real/flink -> @/other/target
//   @/other/target
//   @/dirlink -> @/real
//   @/w/link -> /etc/shadow
//   @/dangling -> @/nowhere
class path_check : public ::testing::Test
{
      protected:
	std::string root;
	trapping_child child;

	void SetUp() override
	{
		root = make_scratch_dir("path_check");
		ASSERT_NE("", root);
		for (const char *d : {"@/real", "@/other", "@/w"})
			ASSERT_EQ(0, mkdir(at(d).c_str(), 0755));
		for (const char *f : {"@/real/file", "@/other/target"}) {
			int fd = open(at(f).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
			ASSERT_GE(fd, 0);
			close(fd);
		}
		link("@/other/target", "@/real/flink");
		link("@/real", "@/dirlink");
		link("/etc/shadow", "@/w/link");
		link("@/nowhere", "@/dangling");
	}

	void TearDown() override
	{
		remove_scratch_dir(root);
	}

	std::string at(const std::string &pattern) const
	{
		return ::at(pattern.c_str(), root);
	}

	void link(const std::string &target, const std::string &name) const
	{
		ASSERT_EQ(0, symlink(at(target).c_str(), at(name).c_str())) << name;
	}

	// Starts a child that opens each path in turn, from the root as its
	// current directory.
	void start_opening(const std::vector<std::string> &paths)
	{
		ASSERT_EQ(0, child.start([this, paths]() {
			if (chdir(root.c_str()) != 0)
				_exit(102);
			for (const std::string &p : paths)
				(void)openat_path(AT_FDCWD, p.c_str());
		}));
	}

	void expect_clean_exit()
	{
		int status = child.finish();
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
	}
};

struct form_row {
	const char *what;
	const char *policy;
	int mode;
	int follow;
	int want;
};

} // namespace

// Judges the waiting call under each row's policy, then lets the child end.
#define expect_rows(rows, n)                                                                       \
	do {                                                                                       \
		for (size_t i_ = 0; i_ < (n); i_++) {                                              \
			SCOPED_TRACE((rows)[i_].what);                                             \
			test_policy policy_((rows)[i_].policy, root);                              \
			EXPECT_EQ((rows)[i_].want,                                                 \
				  child.check(&policy_.p, (rows)[i_].mode, (rows)[i_].follow));    \
		}                                                                                  \
		child.refuse(child.req.id);                                                        \
		expect_clean_exit();                                                               \
	} while (0)

// dirlink/flink has three different forms: lexical @/dirlink/flink, with
// the last component unresolved @/real/flink, resolved @/other/target. A
// policy that denies exactly one of them shows which forms are asked.
TEST_F(path_check, three_forms)
{
	// clang-format off
	static const form_row rows[] = {
		{"control", "R=\nW=@", ACCESS_READ, 0, 1},
		{"control, write", "R=\nW=@", ACCESS_WRITE, 0, 1},
		{"lexical denied", "R=\nW=@\nD=@/dirlink", ACCESS_READ, 0, 0},
		{"lexical denied, stat", "R=\nW=@\nD=@/dirlink", ACCESS_STAT, 0, 0},
		{"unresolved denied", "R=\nW=@\nD=@/real", ACCESS_READ, 0, 0},
		{"unresolved denied, delete", "R=\nW=@\nD=@/real", ACCESS_DELETE, 0, 0},
		{"resolved denied, read", "R=\nW=@\nD=@/other", ACCESS_READ, 0, 1},
		{"resolved denied, stat", "R=\nW=@\nD=@/other", ACCESS_STAT, 0, 1},
		{"resolved denied, delete", "R=\nW=@\nD=@/other", ACCESS_DELETE, 0, 1},
		{"resolved denied, read, follow", "R=\nW=@\nD=@/other", ACCESS_READ, 1, 0},
		{"resolved denied, stat, follow", "R=\nW=@\nD=@/other", ACCESS_STAT, 1, 0},
		{"resolved denied, follow bit 1 only", "R=\nW=@\nD=@/other", ACCESS_READ, 2, 1},
		{"resolved denied, write", "R=\nW=@\nD=@/other", ACCESS_WRITE, 0, 0},
		{"resolved denied, exec", "R=\nW=@\nD=@/other", ACCESS_EXEC, 0, 0},
		{"write outside writable target", "R=\nW=@/real\nW=@/dirlink", ACCESS_WRITE, 0, 0},
		{"write inside writable target", "R=\nW=@/real\nW=@/dirlink\nW=@/other", ACCESS_WRITE, 0, 1},
	};
	// clang-format on

	start_opening({"dirlink/flink"});
	ASSERT_EQ(0, child.next());
	ASSERT_EQ(__NR_openat, child.req.data.nr);
	expect_rows(rows, sizeof(rows) / sizeof(rows[0]));
}

// A link in the writable area to a file outside it, where nothing may be
// touched: the link itself may be read and deleted, but neither followed nor
// written through, even by a call that does not follow it.
TEST_F(path_check, link_out_of_writable_area)
{
	// clang-format off
	static const form_row rows[] = {
		{"read, no follow", "R=\nW=@\nD=/etc", ACCESS_READ, 0, 1},
		{"read, follow", "R=\nW=@\nD=/etc", ACCESS_READ, 1, 0},
		{"delete", "R=\nW=@\nD=/etc", ACCESS_DELETE, 0, 1},
		{"write, no follow", "R=\nW=@\nD=/etc", ACCESS_WRITE, 0, 0},
		{"write, no follow, /etc writable", "R=\nW=@\nW=/etc", ACCESS_WRITE, 0, 1},
	};
	// clang-format on

	start_opening({at("@/w/link")});
	ASSERT_EQ(0, child.next());
	expect_rows(rows, sizeof(rows) / sizeof(rows[0]));
}

// No file is involved where the kernel itself fails the call: an empty
// string that the call does not take is ENOENT, a null address EFAULT, both
// answered before any request. Where the flag lets the empty string (or a
// null one) act on dirfd, metadata goes through at once, even with a
// closed listener and an unusable dirfd, and other uses are judged at the
// file behind dirfd.
TEST_F(path_check, empty_and_null_paths)
{
	test_policy policy("R=\nW=@", root);
	test_policy hidden("R=@", root);

	ASSERT_EQ(0, child.start([this]() {
		if (chdir(root.c_str()) != 0)
			_exit(102);
		(void)openat_path(AT_FDCWD, "");
		(void)openat_path(AT_FDCWD, nullptr);
	}));
	ASSERT_EQ(0, child.next());
	EXPECT_EQ(1, child.check(&policy.p, ACCESS_READ, 0, 1));
	EXPECT_EQ(0, child.check(&hidden.p, ACCESS_READ, 0, 1)) << "the cwd is hidden";
	EXPECT_EQ(1, child.check(&hidden.p, ACCESS_STAT, 0, 1));
	EXPECT_EQ(-ENOENT, child.check(&policy.p, ACCESS_READ, 0, 0));
	const waiting_call closed = child.waiting(&policy.p, -1);
	const waiting_call open = child.waiting(&policy.p);
	EXPECT_EQ(1, judge_tracee_path(&closed, -7, (unsigned long)child.req.data.args[1],
				       ACCESS_STAT, 0, 1, NULL));
	EXPECT_EQ(-EBADF, judge_tracee_path(&open, -7, (unsigned long)child.req.data.args[1],
					    ACCESS_WRITE, 0, 1, NULL));
	child.refuse(child.req.id);

	ASSERT_EQ(0, child.next());
	ASSERT_EQ(0u, child.req.data.args[1]);
	EXPECT_EQ(-EFAULT, child.check(&policy.p, ACCESS_READ, 0, 0));
	EXPECT_EQ(1, child.check(&policy.p, ACCESS_READ, 0, 1));
	EXPECT_EQ(0, child.check(&hidden.p, ACCESS_WRITE, 0, 1));
	child.refuse(child.req.id);
	expect_clean_exit();
}

namespace
{

// Waits (bounded) until the listener no longer knows the notification.
int wait_invalid(int listener, uint64_t id)
{
	long deadline = now_ms() + WAIT_MS;

	while (ioctl(listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &id) == 0) {
		if (now_ms() > deadline)
			return -1;
		struct timespec pause = {0, 1000000};
		nanosleep(&pause, nullptr);
	}
	return 0;
}

void on_signal(int)
{
}

} // namespace

// Whether the kernel takes an answer to let the call continue.
int send_continue(int listener, uint64_t id)
{
	struct seccomp_notif_resp resp = {};
	resp.id = id;
	resp.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
	return ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &resp) == 0 ? 0 : -errno;
}

// The caller was killed after its path was read. What was read may now
// belong to whoever took its pid: a refusal is not made on it, and an
// answer to let it continue reaches no one, since the kernel refuses an
// answer to a call that is gone.
TEST_F(path_check, caller_killed)
{
	test_policy policy("R=\nW=@", root);
	test_policy hidden("R=@", root);
	int status = 0;

	start_opening({at("@/real/file")});
	ASSERT_EQ(0, child.next());
	ASSERT_EQ(1, child.check(&policy.p, ACCESS_READ, 0));
	ASSERT_EQ(0, kill(child.pid, SIGKILL));
	ASSERT_EQ(0, wait_invalid(child.listener, child.req.id));
	EXPECT_EQ(0, child.check(&hidden.p, ACCESS_READ, 0));
	EXPECT_EQ(-ENOENT, send_continue(child.listener, child.req.id));
	status = child.finish();
	EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

// A call interrupted by a signal goes away while its memory stays readable:
// only the validity request can tell a refusal apart, and the kernel takes
// no answer to let it continue.
TEST_F(path_check, call_interrupted)
{
	test_policy policy("R=\nW=@", root);
	std::string file = at("@/real/file");
	char head[4] = {};
	int hold[2];

	ASSERT_EQ(0, pipe2(hold, O_CLOEXEC));
	ASSERT_EQ(0, child.start([&file, &hold]() {
		struct sigaction sa = {};
		char byte;
		close(hold[1]);
		sa.sa_handler = on_signal; // no SA_RESTART: the call fails with EINTR
		sigaction(SIGUSR1, &sa, nullptr);
		int r = openat_path(AT_FDCWD, file.c_str());
		int e = errno;
		// Stay, with the memory in place, until the test is done.
		(void)!read(hold[0], &byte, 1);
		_exit(r == -1 && e == EINTR ? 0 : 103);
	}));
	close(hold[0]);
	ASSERT_EQ(0, child.next());
	ASSERT_EQ(1, child.check(&policy.p, ACCESS_READ, 0));
	ASSERT_EQ(0, kill(child.pid, SIGUSR1));
	ASSERT_EQ(0, wait_invalid(child.listener, child.req.id));
	ASSERT_EQ(0, read_tracee_mem((int)child.req.pid, (unsigned long)child.req.data.args[1],
				     head, sizeof(head)));
	EXPECT_EQ(0, memcmp(file.c_str(), head, sizeof(head)));
	EXPECT_EQ(-ENOENT, send_continue(child.listener, child.req.id));
	close(hold[1]);
	expect_clean_exit();
}

// /proc/self is the caller's entry, also when it reads so only once
// normalized: judged by the process rule (the caller is the tree's root),
// not by the general rules that deny /proc here. Where ".." after another
// /proc entry leads is not decided: such a path is refused.
TEST_F(path_check, proc_self_of_the_caller)
{
	test_policy deny_proc("R=\nD=/proc", root);
	test_policy writable_file("R=\nD=/proc\nW=@/real", root);
	test_policy open_policy("R=", root);
	const int outside = 0x7ffffff0; // a pid that cannot exist

	// Opened before the child exists: the child's own open would be trapped.
	int fd = open(at("@/real/file").c_str(), O_RDONLY | O_CLOEXEC);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(0, child.start([fd]() {
		if (dup2(fd, 3) != 3)
			_exit(104);
		(void)openat_path(AT_FDCWD, "/proc/self/fd/3");
		(void)openat_path(AT_FDCWD, "/proc/./self/fd/3");
		(void)openat_path(AT_FDCWD, "/proc/sys/../self/fd/3");
	}));
	for (int i = 0; i < 2; i++) {
		SCOPED_TRACE(i);
		ASSERT_EQ(0, child.next());
		EXPECT_EQ(1, child.check(&deny_proc.p, ACCESS_READ, 0));
		// Descriptor 3 is open for reading only: writing through its
		// entry reopens the file, which is judged for the write.
		EXPECT_EQ(0, child.check(&deny_proc.p, ACCESS_WRITE, 1));
		EXPECT_EQ(1, child.check(&writable_file.p, ACCESS_WRITE, 1));
		EXPECT_EQ(0, child.check(&open_policy.p, ACCESS_READ, 0, 0, outside));
		child.refuse(child.req.id);
	}
	ASSERT_EQ(0, child.next());
	EXPECT_EQ(0, child.check(&open_policy.p, ACCESS_READ, 0));
	EXPECT_EQ(0, child.check(&deny_proc.p, ACCESS_READ, 0));
	child.refuse(child.req.id);
	close(fd);
	expect_clean_exit();
}

// Existence is asked of the path as the caller named it, after a
// metadata check: a dangling link exists, a hidden directory does not show.
TEST_F(path_check, tracee_path_exists_visible)
{
	test_policy open_policy("R=", root);
	test_policy hiding("R=@", root);
	static const struct {
		const char *path;
		int open_want;
		int hidden_want;
	} rows[] = {
	    {"@/real", 1, 0},
	    {"@/missing", 0, 0},
	    {"@/dangling", 1, 0},
	};
	std::vector<std::string> paths;

	for (const auto &row : rows)
		paths.push_back(at(row.path));
	start_opening(paths);
	for (const auto &row : rows) {
		SCOPED_TRACE(row.path);
		ASSERT_EQ(0, child.next());
		const seccomp_notif &r = child.req;
		const waiting_call open = child.waiting(&open_policy.p);
		const waiting_call hidden = child.waiting(&hiding.p);
		EXPECT_EQ(row.open_want, tracee_path_exists_visible(&open, (int)r.data.args[0],
								    (unsigned long)r.data.args[1]));
		EXPECT_EQ(row.hidden_want,
			  tracee_path_exists_visible(&hidden, (int)r.data.args[0],
						     (unsigned long)r.data.args[1]));
		child.refuse(r.id);
	}
	expect_clean_exit();
}

namespace
{

// Links @/c0 -> ... -> @/c<count-1> -> @/real/end, a file not yet created.
void make_chain(const std::string &root, const char *prefix, int count)
{
	for (int i = 0; i < count; i++) {
		std::string name = root + "/" + prefix + std::to_string(i);
		std::string target = i + 1 < count ? root + "/" + prefix + std::to_string(i + 1)
						   : root + "/real/end";
		ASSERT_EQ(0, symlink(target.c_str(), name.c_str()));
	}
}

// A real directory below `root` whose path is about `len` bytes long.
std::string make_deep_dir(const std::string &root, size_t len)
{
	std::string p = root + "/deep";

	EXPECT_EQ(0, mkdir(p.c_str(), 0755));
	while (p.size() + 201 < len) {
		p += "/" + std::string(200, 'd');
		EXPECT_EQ(0, mkdir(p.c_str(), 0755));
	}
	return p;
}

} // namespace

// Paths whose canonical form cannot be given whole are refused, each beside
// a control that fits: a chain of links the kernel would follow (36 of its
// 40) but that goes past the depth bound, a short name below a link to a
// deep directory, and a /proc/thread-self path that grows past 4095 bytes.
TEST_F(path_check, refuses_what_cannot_be_shown_canonical)
{
	test_policy policy("R=\nW=@", root);
	std::string deep = make_deep_dir(root, 3900);
	const std::string thread_head = "/proc/thread-self/";
	std::vector<std::string> paths;

	make_chain(root, "long", 36);
	make_chain(root, "short", 5);
	link(deep, "@/deeplink");
	paths = {at("@/long0"), at("@/short0"), at("@/deeplink/") + std::string(250, 'n'),
		 at("@/deeplink/n")};
	ASSERT_EQ(0, child.start([&paths, &thread_head]() {
		// thread-self grows by the digits of two pids, "/task/" and less
		// the eleven bytes of its own name.
		size_t digits = std::to_string(getpid()).size();
		size_t growth = 2 * digits + 6 - 11;
		std::string over =
		    thread_head + std::string(PATH_MAX_LEN - thread_head.size(), 'p');
		std::string fits = over.substr(0, PATH_MAX_LEN - growth);
		for (const std::string &p : paths)
			(void)openat_path(AT_FDCWD, p.c_str());
		(void)openat_path(AT_FDCWD, over.c_str());
		(void)openat_path(AT_FDCWD, fits.c_str());
	}));
	// Each path's checks, in the order the child opens them.
	static const struct {
		int path;
		const char *what;
		int mode;
		int follow;
		int want;
	} rows[] = {
	    {0, "36 links, followed", ACCESS_READ, 1, 0},
	    {0, "36 links, written", ACCESS_WRITE, 0, 0},
	    {0, "36 links, the link itself", ACCESS_READ, 0, 1},
	    {1, "5 links, followed", ACCESS_READ, 1, 1},
	    {1, "5 links, written", ACCESS_WRITE, 0, 1},
	    {2, "name too long below the deep link", ACCESS_STAT, 0, 0},
	    {3, "short name below the deep link", ACCESS_STAT, 0, 1},
	    {4, "thread-self grown past 4095 bytes", ACCESS_READ, 0, 0},
	    {5, "thread-self grown to 4095 bytes", ACCESS_READ, 0, 1},
	};
	for (int i = 0; i < 6; i++) {
		SCOPED_TRACE(i);
		ASSERT_EQ(0, child.next());
		for (const auto &row : rows) {
			if (row.path != i)
				continue;
			SCOPED_TRACE(row.what);
			EXPECT_EQ(row.want, child.check(&policy.p, row.mode, row.follow));
		}
		child.refuse(child.req.id);
	}
	expect_clean_exit();
}

// Judging a call allocates nothing, also for paths longer than the 1 KiB
// the C library's realpath handles without the heap (shown as the control).
TEST_F(path_check, allocates_nothing)
{
#if COUNTS_ALLOCATIONS
	test_policy policy("R=\nW=@", root);
	std::string deep = make_deep_dir(root, 3000);
	std::string file = deep + "/file";
	char out[PATH_BUF_SIZE];
	int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);

	ASSERT_GE(fd, 0);
	close(fd);
	link(file, "@/tofile");
	link(deep, "@/deeplink");
	make_chain(root, "c", 40);
	// Inherited by the child: a path through the directory behind it, and
	// the empty path judged at the file behind the current directory.
	int deep_fd = open(deep.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	ASSERT_GE(deep_fd, 0);
	std::vector<std::string> paths = {at("@/deeplink/file"),
					  at("@/tofile"),
					  at("@/c0"),
					  deep + "/new",
					  at("@/w/link"),
					  "/proc/self/fd/" + std::to_string(deep_fd) + "/new",
					  ""};
	start_opening(paths);
	close(deep_fd);

	g_allocations = 0;
	g_counting = 1;
	char *r = realpath(file.c_str(), out);
	g_counting = 0;
	ASSERT_NE(nullptr, r);
	EXPECT_GT(g_allocations, 0) << "the control: realpath allocates on such a path";

	for (size_t i = 0; i < paths.size(); i++) {
		SCOPED_TRACE(paths[i]);
		ASSERT_EQ(0, child.next());
		g_allocations = 0;
		g_counting = 1;
		(void)child.check(&policy.p, ACCESS_WRITE, 1);
		(void)child.check(&policy.p, ACCESS_READ, 0);
		(void)child.check(&policy.p, ACCESS_WRITE, 0, 1);
		(void)canonicalize_path(paths[i].c_str(), 1, out, 0);
		g_counting = 0;
		EXPECT_EQ(0, g_allocations);
		child.refuse(child.req.id);
	}
	expect_clean_exit();
#else
	GTEST_SKIP() << "the allocation count needs the C library's allocator";
#endif
}

// The kernel resolves ".." after a link from the link's target, and follows
// a final link when "/" or "." comes after it. Judged on the text alone,
// these paths would name a place inside the writable area; each row's
// control shows the same call allowed where the place really is writable.
//
//   @/w/outlink -> @/other        (@/other is not writable)
//   @/w/hidlink -> @/hidden       (@/hidden is hidden)
TEST_F(path_check, dot_dot_and_trailing_slash_after_links)
{
	test_policy policy("R=@/hidden\nW=@/w", root);
	test_policy everywhere("R=\nW=@", root);
	ASSERT_EQ(0, mkdir(at("@/hidden").c_str(), 0755));
	link("@/other", "@/w/outlink");
	link("@/hidden", "@/w/hidlink");
	// Opened before the child exists: the child's own open would be trapped.
	int dir = open(at("@/other").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	ASSERT_GE(dir, 0);
	start_opening({"w/outlink/../x", "w/outlink/../w/x", "w/hidlink/", "w/hidlink/.",
		       "w/hidlink", "w/hidlink/../hidden",
		       "/dev/fd/" + std::to_string(dir) + "/../x"});
	ASSERT_EQ(0, child.next());
	(void)dir;
	// clang-format off
	static const struct {
		int path;
		const char *what;
		int mode;
		int follow;
		int want_strict;
		int want_open;
	} rows[] = {
		{0, "write through .. after a link: @/x", ACCESS_WRITE, 0, 0, 1},
		{1, "write through .. back into @/w/x", ACCESS_WRITE, 0, 1, 1},
		{2, "trailing slash follows the link", ACCESS_READ, 0, 0, 1},
		{3, "trailing dot follows the link", ACCESS_STAT, 0, 0, 1},
		{4, "the link itself", ACCESS_READ, 0, 1, 1},
		{5, "through .. back to @/hidden", ACCESS_STAT, 0, 0, 1},
	};
	// clang-format on
	for (int i = 0; i < 6; i++) {
		SCOPED_TRACE(i);
		if (i > 0) {
			ASSERT_EQ(0, child.next());
		}
		for (const auto &row : rows) {
			if (row.path != i)
				continue;
			SCOPED_TRACE(row.what);
			EXPECT_EQ(row.want_strict, child.check(&policy.p, row.mode, row.follow));
			EXPECT_EQ(row.want_open, child.check(&everywhere.p, row.mode, row.follow));
		}
		child.refuse(child.req.id);
	}
	// /dev/fd/<dir> is the caller's descriptor on @/other: ".." after it leads
	// to @, where the write is judged.
	ASSERT_EQ(0, child.next());
	EXPECT_EQ(0, child.check(&policy.p, ACCESS_WRITE, 0));
	EXPECT_EQ(1, child.check(&everywhere.p, ACCESS_WRITE, 0));
	child.refuse(child.req.id);
	close(dir);
	expect_clean_exit();
}

// A link's target through /proc/self names the caller's entries to the
// kernel but the supervisor's here: judged on its text it would escape the
// read-only rule by way of a write pattern. Refused, as is the direct path.
TEST_F(path_check, link_through_proc_self)
{
	test_policy policy("R=\nW=@/w\nX=@/other\nP=\\.log$", root);
	link("/proc/self/root@/other/new.log", "@/w/selflink");
	start_opening({"w/selflink", "other/new.log", "w/new.log"});
	static const int want[] = {0, 0, 1};

	for (int i = 0; i < 3; i++) {
		SCOPED_TRACE(i);
		ASSERT_EQ(0, child.next());
		EXPECT_EQ(want[i], child.check(&policy.p, ACCESS_WRITE, 0));
		child.refuse(child.req.id);
	}
	expect_clean_exit();
}

// The sandbox's own failure statuses, reached without touching the code:
// a seccomp filter installed before the launcher starts makes one system
// call fail (or kills the caller), or a process limit stops a fork.
#include <errno.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "spawn.h"
#include "base64.h"

// Make `nr` fail: with `action` when no argument is named, or only when
// argument `arg` has `value` in its low 32 bits.
struct fault {
	long nr;
	int arg;
	unsigned value;
	unsigned action;
};

static void inject(void *p)
{
	const fault *f = static_cast<const fault *>(p);
	struct sock_filter with_arg[] = {
	    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
	    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (unsigned)f->nr, 0, 3),
	    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, (unsigned)(offsetof(struct seccomp_data, args) +
							  8 * (f->arg < 0 ? 0 : f->arg))),
	    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, f->value, 0, 1),
	    BPF_STMT(BPF_RET | BPF_K, f->action),
	    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
	};
	struct sock_filter any_arg[] = {
	    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
	    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (unsigned)f->nr, 0, 1),
	    BPF_STMT(BPF_RET | BPF_K, f->action),
	    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
	};
	struct sock_fprog prog;
	if (f->arg >= 0)
		prog = {(unsigned short)(sizeof(with_arg) / sizeof(with_arg[0])), with_arg};
	else
		prog = {(unsigned short)(sizeof(any_arg) / sizeof(any_arg[0])), any_arg};
	// prctl rather than the seccomp call, which some rows make fail.
	if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
	    prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
		_exit(98);
}

static const unsigned KILL = SECCOMP_RET_KILL_PROCESS;
static unsigned fail_with(int err)
{
	return SECCOMP_RET_ERRNO | (unsigned)err;
}

TEST(failure_status, each_set_up_failure_has_its_status)
{
	const struct {
		const char *what;
		fault f;
		int want;
	} rows[] = {
	    {"launcher: pipe2", {SYS_pipe2, -1, 0, fail_with(EMFILE)}, 119},
	    {"launcher: first fork", {SYS_clone, -1, 0, fail_with(EAGAIN)}, 120},
	    {"supervisor: blocking SIGCHLD", {SYS_rt_sigprocmask, -1, 0, fail_with(EINVAL)}, 119},
	    {"supervisor: socketpair", {SYS_socketpair, -1, 0, fail_with(EMFILE)}, 113},
	    {"supervisor: writing the pid", {SYS_write, 2, 4, fail_with(EPIPE)}, 121},
	    {"supervisor: killed before the pid", {SYS_write, 2, 4, KILL}, 124},
	    {"supervisor: receiving the listener", {SYS_recvmsg, -1, 0, fail_with(EBADF)}, 118},
	    {"supervisor: signalfd", {SYS_signalfd4, -1, 0, fail_with(EMFILE)}, 122},
	    {"supervisor: writing the acknowledgement", {SYS_write, 2, 1, fail_with(EPIPE)}, 123},
	    {"child: no user notification (115 seen as 118)",
	     {SYS_seccomp, -1, 0, fail_with(ENOSYS)},
	     118},
	    {"child: sending the listener (116 seen as 118)",
	     {SYS_sendmsg, -1, 0, fail_with(EPERM)},
	     118},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.what);
		fault f = row.f;
		spawned s =
		    spawn(sandbox_argv(OPEN_POLICY, {fixture("probe"), "exit", "0"}), inject, &f);
		close(s.in);
		int status = wait_status(s.pid);
		ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
		EXPECT_EQ(row.want, WEXITSTATUS(status));
	}
}

TEST(failure_status, bad_write_pattern_gives_112_before_any_fork)
{
	// A fork would kill the launcher; the pattern "(" must end it first.
	fault no_fork = {SYS_clone, -1, 0, KILL};
	spawned s =
	    spawn(sandbox_argv("UAAoAA==", {fixture("probe"), "exit", "0"}), inject, &no_fork);
	close(s.in);
	int status = wait_status(s.pid);
	ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
	EXPECT_EQ(112, WEXITSTATUS(status));
	EXPECT_EQ("", read_all(s.err));
}

// A kernel before 5.19 refuses SECCOMP_FILTER_FLAG_WAIT_KILLABLE_RECV with
// EINVAL: the command still runs, under the plain listener, and its
// trapped calls are judged as ever.
TEST(failure_status, a_kernel_without_killable_waits_still_runs_the_command)
{
	const unsigned killable_listener = SECCOMP_FILTER_FLAG_NEW_LISTENER | (1u << 5);
	const struct {
		const char *what;
		std::vector<std::string> args;
		int want;
	} rows[] = {
	    {"untrapped", {fixture("probe"), "exit", "0"}, 0},
	    {"trapped, allowed", {fixture("probe"), "call", "kill", "self", "0"}, 0},
	    {"trapped, refused", {fixture("probe"), "call", "kill", "1", "0"}, EPERM},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.what);
		fault no_flag = {SYS_seccomp, 1, killable_listener, fail_with(EINVAL)};
		spawned s = spawn(sandbox_argv(OPEN_POLICY, row.args), inject, &no_flag);
		close(s.in);
		int status = wait_status(s.pid);
		ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
		EXPECT_EQ(row.want, WEXITSTATUS(status));
	}
}

// An unprivileged user with a process limit: `limit` processes may exist.
struct nproc_limit {
	rlim_t limit;
};

static const uid_t limited_uid = 54321;

static void limit_processes(void *p)
{
	const nproc_limit *l = static_cast<const nproc_limit *>(p);
	struct rlimit rl = {l->limit, l->limit};
	if (setgroups(0, nullptr) != 0 || setgid(limited_uid) != 0 ||
	    setrlimit(RLIMIT_NPROC, &rl) != 0 || setuid(limited_uid) != 0)
		_exit(98);
}

TEST(failure_status, fork_failures_give_120_and_114)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to switch to an unprivileged user";
	const struct {
		const char *what;
		rlim_t limit;
		int want;
	} rows[] = {
	    {"launcher alone may exist", 1, 120},
	    {"launcher and supervisor may exist", 2, 114},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.what);
		nproc_limit l = {row.limit};
		spawned s = spawn(sandbox_argv(OPEN_POLICY, {fixture("probe"), "exit", "0"}),
				  limit_processes, &l);
		close(s.in);
		int got = wait_exit(s.pid);
		if (got == 99 || got == 98)
			GTEST_SKIP() << "the sandbox cannot be run as uid " << limited_uid
				     << " from this build directory";
		EXPECT_EQ(row.want, got);
	}
}

static void limit_data(void *)
{
	struct rlimit rl = {512 << 10, 512 << 10};
	setrlimit(RLIMIT_DATA, &rl);
}

TEST(failure_status, memory_exhausted_while_decoding_gives_111)
{
	// 20000 writable entries: about a megabyte of list and copies, twice
	// what the launcher is given.
	std::string raw;
	for (int i = 0; i < 20000; i++)
		raw += std::string("W\0/", 3) + std::string(1, '\0');
	std::string text = base64(raw);
	ASSERT_LT(text.size(), 131072u) << "one argument may not exceed 128 KiB";
	spawned s = spawn(sandbox_argv(text, {fixture("probe"), "exit", "0"}), limit_data);
	close(s.in);
	EXPECT_EQ(111, wait_exit(s.pid));

	// The control: a small policy under the same limit runs.
	s = spawn(sandbox_argv(OPEN_POLICY, {fixture("probe"), "exit", "0"}), limit_data);
	close(s.in);
	EXPECT_EQ(0, wait_exit(s.pid));
}

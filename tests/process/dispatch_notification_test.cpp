// dispatch_notification on calls that only a test can make.
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "inspect/dispatch.h"
#include "trap_harness.h"

#include <sys/resource.h>

namespace
{

// A call with its arguments, made by the tracee of the harness, and the
// answer the dispatcher must give: the tracee is the command, the judging
// process the supervisor, so pid 1 lies outside the tree.
struct process_row {
	const char *what;
	long nr;
	long args[6];
	int error; // 0: continue
};

void make_row_call(const void *arg)
{
	const process_row *r = static_cast<const process_row *>(arg);
	(void)syscall(r->nr, r->args[0], r->args[1], r->args[2], r->args[3], r->args[4],
		      r->args[5]);
}

int answered_as_row_says(int listener, const struct seccomp_notif *req, const void *arg)
{
	const process_row *r = static_cast<const process_row *>(arg);
	sandbox_policy policy;
	struct seccomp_notif_resp resp;

	memset(&policy, 0, sizeof(policy));
	dispatch_notification(&policy, listener, req, (int)req->pid, getpid(), &resp);
	if (r->error == 0)
		return resp.error == 0 && resp.flags == SECCOMP_USER_NOTIF_FLAG_CONTINUE;
	return resp.flags == 0 && resp.error == -r->error;
}

// In report-only mode (T 1) the same call goes on, and the answer the
// rules gave is kept for the report. (The harness answers every call with
// ENOTSUP itself: nothing is done to pid 1.)
int reported_and_let_go_on(int listener, const struct seccomp_notif *req, const void *arg)
{
	const process_row *r = static_cast<const process_row *>(arg);
	sandbox_policy policy;
	struct seccomp_notif_resp resp;
	call_judgement j;

	memset(&policy, 0, sizeof(policy));
	policy.report_only = 1;
	j.names[0].trace = NULL;
	j.names[1].trace = NULL;
	dispatch_judged(&policy, listener, req, (int)req->pid, getpid(), &resp, &j);
	return resp.error == 0 && resp.flags == SECCOMP_USER_NOTIF_FLAG_CONTINUE &&
	       j.answer == r->error;
}

struct rlimit some_limit = {16, 16};

} // namespace

// The judges of the calls that change a process, on the call as the
// kernel hands it over.
TEST(dispatch_notification, calls_that_change_a_process)
{
	const long self = 0, outside = 1;
	const process_row rows[] = {
	    {"setpriority outside", SYS_setpriority, {PRIO_PROCESS, outside, 0}, EPERM},
	    {"setpriority self", SYS_setpriority, {PRIO_PROCESS, self, 0}, 0},
	    {"setpriority group 1", SYS_setpriority, {PRIO_PGRP, outside, 0}, EPERM},
	    {"setpriority user", SYS_setpriority, {PRIO_USER, 0, 0}, EPERM},
	    {"setpriority bad which", SYS_setpriority, {9, outside, 0}, 0},
	    {"ioprio_set outside", SYS_ioprio_set, {1, outside, 0}, EPERM},
	    {"ioprio_set user", SYS_ioprio_set, {3, 0, 0}, EPERM},
	    {"prlimit64 query", SYS_prlimit64, {outside, RLIMIT_NOFILE, 0, 0}, 0},
	    {"prlimit64 set", SYS_prlimit64, {outside, RLIMIT_NOFILE, (long)&some_limit, 0}, EPERM},
	    {"sched_setaffinity", SYS_sched_setaffinity, {outside, 0, 0}, EPERM},
	    {"kcmp second", SYS_kcmp, {self, outside, 0, 0, 0}, EPERM},
	    {"kcmp negative", SYS_kcmp, {-5, -5, 0, 0, 0}, 0},
	    {"perf every process", SYS_perf_event_open, {0, -1, 0, -1, 0}, EPERM},
	    {"perf cgroup", SYS_perf_event_open, {0, self, 0, -1, 4}, EPERM},
	    {"perf self", SYS_perf_event_open, {0, self, -1, -1, 0}, 0},
	};
	// ioctl cannot be tried here: the harness's own ioctl on the listener
	// would be trapped too. The case table has TIOCSPGRP.
	for (const process_row &r : rows) {
		EXPECT_EQ(1, judge_one_trapped_call(r.nr, make_row_call, answered_as_row_says, &r))
		    << r.what;
		EXPECT_EQ(1,
			  judge_one_trapped_call(r.nr, make_row_call, reported_and_let_go_on, &r))
		    << r.what << ", report-only";
	}
}

#if defined(__x86_64__)
namespace
{

// i386 pipe (42) through int 0x80: on x86-64, 42 is connect, whose rule
// would let a null "address" through.
const long I386_PIPE = 42;

long i386_call(long nr, long a)
{
	long r;
	__asm__ volatile("int $0x80" : "=a"(r) : "a"(nr), "b"(a) : "memory");
	return r;
}

void i386_pipe(const void *)
{
	(void)i386_call(I386_PIPE, 0);
}

// 1 when int 0x80 reaches the kernel here (ia32 emulation enabled).
int has_i386_entry(void)
{
	pid_t pid = fork();
	int status = 0;

	if (pid == 0)
		_exit(i386_call(20, 0) > 0 ? 0 : 1); // i386 getpid
	waitpid(pid, &status, 0);
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int refused_by_dispatcher(int listener, const struct seccomp_notif *req, const void *)
{
	sandbox_policy policy;
	struct seccomp_notif_resp resp;

	memset(&policy, 0, sizeof(policy));
	dispatch_notification(&policy, listener, req, 1, 1, &resp);
	return resp.flags == 0 && resp.error == -EACCES;
}

} // namespace

TEST(dispatch_notification, refuses_another_calling_convention)
{
	if (!has_i386_entry())
		GTEST_SKIP() << "this kernel does not take int 0x80 calls";
	EXPECT_EQ(1, judge_one_trapped_call(SYS_connect, i386_pipe, refused_by_dispatcher, NULL));
}
#endif

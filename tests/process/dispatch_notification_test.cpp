// dispatch_notification on calls that only a test can make.
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "inspect/dispatch.h"
#include "trap_harness.h"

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

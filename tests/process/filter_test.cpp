// The filter judged by what it traps: every call of the table reaches the
// listener whatever its arguments, in table order, and nothing else does.
#include <errno.h>
#include <gtest/gtest.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "inspect/trapped_calls.h"
#include "supervision/filter.h"

// In the child: install the filter, hand the listener's number over, then
// make every trapped call (answered with an error, so none runs) with
// an untrapped getppid between each two.
[[noreturn]] static void make_every_call(int report)
{
	struct sock_fprog prog;
	if (build_filter(&prog) != 0 || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
		_exit(2);
	int listener = (int)syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
				    SECCOMP_FILTER_FLAG_NEW_LISTENER, &prog);
	free_filter(&prog);
	if (listener < 0)
		_exit(3);
	if (write(report, &listener, sizeof(listener)) != sizeof(listener))
		_exit(4);
	for (int i = 0; i < SYSCALLS_COUNT; i++) {
		(void)getppid();
		errno = 0;
		long r = syscall(syscalls[i], -1L, -1L, -1L, -1L, -1L, -1L);
		if (r != -1 || errno != ENOTSUP)
			_exit(10);
	}
	_exit(0);
}

// In a child: install the filter (unless `bare`), then make one call
// through `call`.
static int status_after(long (*call)(void), bool bare = false)
{
	pid_t pid = fork();
	if (pid == 0) {
		struct sock_fprog prog;
		// A sanitizer's own SIGSEGV handler would turn a fault into exit 1.
		signal(SIGSEGV, SIG_DFL);
		if (!bare &&
		    (build_filter(&prog) != 0 || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
		     syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &prog) != 0))
			_exit(2);
		if (!bare)
			free_filter(&prog);
		_exit(call() > 0 ? 0 : 1);
	}
	int status = 0;
	waitpid(pid, &status, 0);
	return status;
}

static long native_getpid(void)
{
	return syscall(SYS_getpid);
}

TEST(build_filter, lets_untrapped_native_calls_through)
{
	int status = status_after(native_getpid);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(0, WEXITSTATUS(status));
}

#if defined(__x86_64__)
// getpid through the 32-bit convention (number 20 there) and through x32.
static long compat_getpid(void)
{
	long ret = 20;
	asm volatile("int $0x80" : "+a"(ret) : : "memory");
	return ret;
}

static long x32_getpid(void)
{
	return syscall(__X32_SYSCALL_BIT | SYS_getpid);
}

TEST(build_filter, ends_a_process_calling_through_another_convention)
{
	static const struct {
		const char *what;
		long (*call)(void);
		bool needs_entry; // only testable where the kernel offers it
	} rows[] = {
		{"int 0x80", compat_getpid, true},
		{"x32", x32_getpid, false},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.what);
		// Some kernels turn the 32-bit entry off at boot: the call then
		// faults before any filter sees it.
		int bare = status_after(row.call, true);
		if (row.needs_entry && !(WIFEXITED(bare) && WEXITSTATUS(bare) == 0)) {
			printf("note: %s is disabled on this kernel, not tested\n", row.what);
			continue;
		}
		int status = status_after(row.call);
		ASSERT_TRUE(WIFSIGNALED(status));
		EXPECT_EQ(SIGSYS, WTERMSIG(status));
	}
}
#endif

TEST(build_filter, traps_exactly_the_table_in_its_order)
{
	int p[2];
	ASSERT_EQ(0, pipe(p));
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0)
		make_every_call(p[1]);
	close(p[1]);
	int remote = -1;
	ASSERT_EQ((ssize_t)sizeof(remote), read(p[0], &remote, sizeof(remote)));
	close(p[0]);
	int pidfd = (int)syscall(SYS_pidfd_open, child, 0);
	ASSERT_GE(pidfd, 0);
	int listener = (int)syscall(SYS_pidfd_getfd, pidfd, remote, 0);
	ASSERT_GE(listener, 0);

	for (int i = 0; i < SYSCALLS_COUNT; i++) {
		struct seccomp_notif req;
		memset(&req, 0, sizeof(req));
		ASSERT_EQ(0, ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &req)) << i;
		EXPECT_EQ(syscalls[i], req.data.nr) << "position " << i;
		EXPECT_EQ(child, (pid_t)req.pid);
		struct seccomp_notif_resp resp = {};
		resp.id = req.id;
		resp.error = -ENOTSUP;
		ASSERT_EQ(0, ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &resp));
	}
	int status = 0;
	ASSERT_EQ(child, waitpid(child, &status, 0));
	ASSERT_TRUE(WIFEXITED(status));
	// getppid never arrived: it would have come before a trapped call and
	// broken the order above. The child saw every answer.
	EXPECT_EQ(0, WEXITSTATUS(status));
	close(listener);
	close(pidfd);
}

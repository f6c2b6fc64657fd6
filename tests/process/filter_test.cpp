// The filter judged by what it traps: every call of the table reaches the
// listener whatever its arguments, in table order, and nothing else does.
#include <errno.h>
#include <gtest/gtest.h>
#include <linux/seccomp.h>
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

TEST(build_filter, program_has_one_comparison_per_call)
{
	struct sock_fprog prog;
	ASSERT_EQ(0, build_filter(&prog));
	EXPECT_EQ(SYSCALLS_COUNT + 3, prog.len);
	free_filter(&prog);
}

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

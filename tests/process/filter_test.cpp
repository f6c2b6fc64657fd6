// The filter judged by what it traps: every notified row of the table
// reaches the listener in table order, every refused row gets its errno at
// once, and nothing else reaches either.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "inspect/trapped_calls.h"
#include "supervision/filter.h"
#include "supervision/handover.h"

// The arguments that make row i take its action: every argument -1 (so no
// call that slips through does anything), but the tested ones (-1 is not
// the value a test of absence names).
static void arguments_of(int i, long args[6])
{
	const trapped_call &row = trapped_calls[i];
	for (int k = 0; k < 6; k++)
		args[k] = -1L;
	if (row.test != ARG_ANY && row.test != ARG_NOT_EQUALS)
		args[row.arg] = (long)row.value;
	if (row.also_mask != 0)
		args[row.also_arg] = (long)row.also_value;
}

// Calls of trapped numbers that no row catches, harmless if carried out:
// each must reach the kernel (its own answer comes back), never the listener.
struct passing_call {
	long nr;
	long args[6];
	int want; // the kernel's errno, 0 for success
};

static const passing_call passing[] = {
    {SYS_ioctl, {-1, FIONREAD, 0, 0, 0, 0}, EBADF},
    {SYS_fcntl, {-1, F_GETOWN, 0, 0, 0, 0}, EBADF},
    {SYS_unshare, {CLONE_FS, 0, 0, 0, 0, 0}, 0},
    // CLONE_SIGHAND without CLONE_VM: refused by the kernel, not by us.
    {SYS_clone, {CLONE_SIGHAND, 0, 0, 0, 0, 0}, EINVAL},
    // Ordinary sockets; TIOCSCTTY without stealing; prlimit64 on the caller.
    {SYS_socket, {AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, 0, 0, 0}, 0},
    {SYS_socket, {AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0, 0, 0, 0}, 0},
    {SYS_ioctl, {-1, TIOCSCTTY, 0, 0, 0, 0}, EBADF},
    {SYS_prlimit64, {0, RLIMIT_NOFILE, 0, -1, 0, 0}, EFAULT},
};

// In the child: install the filter, hand the listener's number over, then
// make every trapped call (the notified ones are answered with an error, so
// none runs) with an untrapped getppid between each two. Calls the filter
// answers itself, and calls no row catches, must not reach the listener.
[[noreturn]] static void make_every_call(int report)
{
	struct sock_fprog prog;
	if (build_filter(&prog, -1, EVERY_TRAP_CASE) != 0 ||
	    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
		_exit(2);
	int listener = (int)syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
				    SECCOMP_FILTER_FLAG_NEW_LISTENER, &prog);
	free_filter(&prog);
	if (listener < 0)
		_exit(3);
	if (write(report, &listener, sizeof(listener)) != sizeof(listener))
		_exit(4);
	for (int i = 0; i < TRAPPED_CALLS_COUNT; i++) {
		long a[6];
		(void)getppid();
		arguments_of(i, a);
		errno = 0;
		long r = syscall(trapped_calls[i].nr, a[0], a[1], a[2], a[3], a[4], a[5]);
		int want =
		    trapped_calls[i].action == TRAP_REFUSE ? trapped_calls[i].error : ENOTSUP;
		if (r != -1 || errno != want)
			_exit(10 + i);
	}
	for (const passing_call &c : passing) {
		errno = 0;
		long r =
		    syscall(c.nr, c.args[0], c.args[1], c.args[2], c.args[3], c.args[4], c.args[5]);
		if (c.want ? (r != -1 || errno != c.want) : r < 0)
			_exit(5);
	}
	// Beyond the highest known number: ENOSYS from the filter.
	for (int nr = HIGHEST_KNOWN_NR + 1; nr < HIGHEST_KNOWN_NR + 40; nr++)
		if (syscall(nr, 0L, 0L, 0L, 0L, 0L, 0L) != -1 || errno != ENOSYS)
			_exit(6);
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
		if (!bare && (build_filter(&prog, -1, EVERY_TRAP_CASE) != 0 ||
			      prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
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

	for (int i = 0; i < TRAPPED_CALLS_COUNT; i++) {
		if (trapped_calls[i].action != TRAP_NOTIFY)
			continue;
		long a[6];
		arguments_of(i, a);
		struct seccomp_notif req;
		memset(&req, 0, sizeof(req));
		ASSERT_EQ(0, ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &req)) << i;
		EXPECT_EQ(trapped_calls[i].nr, req.data.nr) << "position " << i;
		EXPECT_EQ((uint64_t)a[1], req.data.args[1]) << "position " << i;
		EXPECT_EQ(child, (pid_t)req.pid);
		struct seccomp_notif_resp resp = {};
		resp.id = req.id;
		resp.error = -ENOTSUP;
		ASSERT_EQ(0, ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &resp));
	}
	int status = 0;
	ASSERT_EQ(child, waitpid(child, &status, 0));
	ASSERT_TRUE(WIFEXITED(status));
	// getppid, the refused calls and the passing ones never arrived: they
	// would have come before a notified call and broken the order above.
	// The child saw every answer.
	EXPECT_EQ(0, WEXITSTATUS(status));
	close(listener);
	close(pidfd);
}

// The hand-over: with the filter built for its socket, the child's one
// sendmsg goes through untrapped; once sealed, the same sendmsg is refused
// and any other goes to the supervisor. Exit 0 when all held.
[[noreturn]] static void hand_over_and_seal(int sock, int report)
{
	struct sock_fprog prog;
	char byte = 'F';
	struct iovec iov = {&byte, 1};
	struct msghdr msg;

	memset(&msg, 0, sizeof(msg));
	msg.msg_iov = &iov;
	msg.msg_iovlen = 1;
	if (build_filter(&prog, sock, EVERY_TRAP_CASE) != 0 ||
	    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
		_exit(2);
	int listener = (int)syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
				    SECCOMP_FILTER_FLAG_NEW_LISTENER, &prog);
	free_filter(&prog);
	if (listener < 0 || write(report, &listener, sizeof(listener)) != sizeof(listener))
		_exit(3);
	// Nobody reads the listener yet: a notified call would hang here.
	if (sendmsg(sock, &msg, HANDOVER_SEND_FLAGS) != 1)
		_exit(4);
	if (install_handover_seal(sock) != 0)
		_exit(5);
	errno = 0;
	if (sendmsg(sock, &msg, HANDOVER_SEND_FLAGS) != -1 || errno != EACCES)
		_exit(6);
	// Any other sendmsg, on that socket too, waits for the test's answer.
	if (sendmsg(sock, &msg, MSG_NOSIGNAL) != -1 || errno != ENOTSUP)
		_exit(7);
	_exit(0);
}

TEST(build_filter, handover_sendmsg_passes_once_then_the_seal_refuses_it)
{
	int sv[2], p[2];
	ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv));
	ASSERT_EQ(0, pipe(p));
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0)
		hand_over_and_seal(sv[1], p[1]);
	close(p[1]);
	close(sv[1]);
	int remote = -1;
	ASSERT_EQ((ssize_t)sizeof(remote), read(p[0], &remote, sizeof(remote)));
	close(p[0]);
	int pidfd = (int)syscall(SYS_pidfd_open, child, 0);
	ASSERT_GE(pidfd, 0);
	int listener = (int)syscall(SYS_pidfd_getfd, pidfd, remote, 0);
	ASSERT_GE(listener, 0);

	struct seccomp_notif req;
	memset(&req, 0, sizeof(req));
	ASSERT_EQ(0, ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &req));
	EXPECT_EQ(SYS_sendmsg, req.data.nr);
	EXPECT_EQ((unsigned)MSG_NOSIGNAL, (unsigned)req.data.args[2]);
	struct seccomp_notif_resp resp = {};
	resp.id = req.id;
	resp.error = -ENOTSUP;
	ASSERT_EQ(0, ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &resp));

	int status = 0;
	ASSERT_EQ(child, waitpid(child, &status, 0));
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(0, WEXITSTATUS(status));
	// Exactly the one hand-over record arrived, then the end of the stream.
	char got[2];
	EXPECT_EQ(1, recv(sv[0], got, sizeof(got), MSG_DONTWAIT));
	EXPECT_EQ(0, recv(sv[0], got, sizeof(got), MSG_DONTWAIT));
	close(sv[0]);
	close(listener);
	close(pidfd);
}

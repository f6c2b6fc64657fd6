/*
 * The work is split over three processes: the caller forks an owner, the owner installs the filter
 * and forks the tracee, and the verdict comes back to the caller as one int through a pipe. The
 * filter must be in place before the second fork, because the tracee gets it by inheritance. Since
 * a filter cannot be removed, the separate owner keeps it off the caller.
 */
#include "trap_harness.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <linux/filter.h>

// Enough for a tracee that is already running; a wrong filter would
// otherwise leave the test waiting for ever.
enum { NOTIFICATION_BOUND_MS = 20000 };

// The filter covers the calling process too, so the owner must not make call `nr` itself
// afterwards: it would wait on its own listener.
static int install_listener(long nr)
{
	// Jump offsets count skipped instructions: a match skips 0 and reaches USER_NOTIF, any other
	// number skips 1 and reaches ALLOW.
	struct sock_filter insns[] = {
	    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
	    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (unsigned)nr, 0, 1),
	    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
	    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
	};
	struct sock_fprog prog = {(unsigned short)(sizeof(insns) / sizeof(insns[0])), insns};

	if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
		return -1;
	return (int)syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER,
			    &prog);
}

// Runs in the filter's owner; returns the verdict or -1.
static int serve_one(long nr, tracee_call call, notification_judge judge, const void *arg)
{
	struct seccomp_notif req;
	struct seccomp_notif_resp resp;
	struct pollfd pfd;
	int listener = install_listener(nr);
	int verdict = -1;

	if (listener < 0)
		return -1;
	pid_t tracee = fork();
	if (tracee < 0)
		return -1;
	if (tracee == 0) {
		call(arg);
		_exit(0);
	}
	pfd.fd = listener;
	pfd.events = POLLIN;
	pfd.revents = 0;
	// The kernel refuses the receive with EINVAL unless this struct is zeroed.
	memset(&req, 0, sizeof(req));
	if (poll(&pfd, 1, NOTIFICATION_BOUND_MS) == 1 &&
	    ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &req) == 0) {
		verdict = judge(listener, &req, arg);
		memset(&resp, 0, sizeof(resp));
		resp.id = req.id;
		resp.error = -ENOTSUP;
		(void)ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &resp);
	}
	// A tracee whose call was interrupted may be waiting again.
	(void)kill(tracee, SIGKILL);
	while (waitpid(tracee, NULL, 0) < 0 && errno == EINTR)
		;
	(void)close(listener);
	return verdict;
}

int judge_one_trapped_call(long nr, tracee_call call, notification_judge judge, const void *arg)
{
	int fds[2];
	int verdict = -1;

	if (pipe(fds) < 0)
		return -1;
	pid_t owner = fork();
	if (owner < 0) {
		(void)close(fds[0]);
		(void)close(fds[1]);
		return -1;
	}
	if (owner == 0) {
		(void)close(fds[0]);
		int v = serve_one(nr, call, judge, arg);
		_exit(write(fds[1], &v, sizeof(v)) == (ssize_t)sizeof(v) ? 0 : 1);
	}
	(void)close(fds[1]);
	// Had the write end stayed open here, an owner that died without writing would leave this read
	// blocked.
	if (read(fds[0], &verdict, sizeof(verdict)) != (ssize_t)sizeof(verdict))
		verdict = -1;
	(void)close(fds[0]);
	while (waitpid(owner, NULL, 0) < 0 && errno == EINTR)
		;
	return verdict;
}

// How often a trapped call fails with EINTR when a signal whose handler was
// installed without SA_RESTART arrives while the call waits for its
// supervisor, with and without SECCOMP_FILTER_FLAG_WAIT_KILLABLE_RECV.
//
//   eintr [iterations] [rounds]     (defaults: 20000 and 4)
//
// Each round runs two children, one after the other and in alternating
// order, under the same filter as sandbox's: one installed with the flag,
// one without. A child takes SIGALRM every 200 microseconds (a handler
// without SA_RESTART) and makes `iterations` times open+close, stat, mkdir
// and rmdir of local files: four trapped calls each. The supervisor (this
// process) answers each notification as sandbox does its cheapest ones:
// it receives, copies the path out of the caller, looks it up, checks the
// notification is still valid and lets the call continue. Printed: the
// EINTRs counted by each child, per round and summed. A kernel that refuses
// the flag (before 5.19) says so and only the plain runs are made.
#include <errno.h>
#include <fcntl.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include "inspect/trapped_calls.h"
#include "supervision/filter.h"
#include "supervision/handover.h"

#ifndef SECCOMP_FILTER_FLAG_WAIT_KILLABLE_RECV
#define SECCOMP_FILTER_FLAG_WAIT_KILLABLE_RECV (1UL << 5)
#endif
#ifndef SECCOMP_IOCTL_NOTIF_SET_FLAGS
#define SECCOMP_IOCTL_NOTIF_SET_FLAGS SECCOMP_IOW(4, __u64)
#endif

static volatile sig_atomic_t g_signals;

static void on_alarm(int)
{
	g_signals = g_signals + 1;
}

// The child's part: the calls under a stream of signals. Writes the EINTR
// count, the signals taken and the calls made to `out`.
static void run_calls(const char *dir, long iterations, int out)
{
	char file[256], sub[256];
	long counts[3] = {0, 0, 0};
	struct sigaction sa;
	struct itimerval every = {{0, 200}, {0, 200}};
	struct stat st;

	snprintf(file, sizeof(file), "%s/file", dir);
	snprintf(sub, sizeof(sub), "%s/sub", dir);
	memset(&sa, 0, sizeof(sa));
	sa.sa_handler = on_alarm; // no SA_RESTART
	if (sigaction(SIGALRM, &sa, NULL) != 0 || setitimer(ITIMER_REAL, &every, NULL) != 0)
		_exit(3);
	for (long i = 0; i < iterations; i++) {
		int fd = open(file, O_RDONLY);
		counts[0] += fd < 0 && errno == EINTR;
		if (fd >= 0)
			close(fd);
		counts[0] += stat(file, &st) != 0 && errno == EINTR;
		counts[0] += mkdir(sub, 0755) != 0 && errno == EINTR;
		counts[0] += rmdir(sub) != 0 && errno == EINTR;
		counts[2] += 4;
	}
	struct itimerval off = {{0, 0}, {0, 0}};
	(void)setitimer(ITIMER_REAL, &off, NULL);
	counts[1] = g_signals;
	if (write(out, counts, sizeof(counts)) != (ssize_t)sizeof(counts))
		_exit(4);
	_exit(0);
}

// Copies the path argument out of the caller and looks it up, as the
// supervisor does for an absolute path.
static void judge(const struct seccomp_notif *req)
{
	char path[4096];
	struct stat st;
	// open, stat, mkdir and rmdir name their path first, their *at forms
	// second.
	unsigned long addr =
	    (long)req->data.args[0] == AT_FDCWD || (int)req->data.args[0] == AT_FDCWD
		? req->data.args[1]
		: req->data.args[0];
	struct iovec local = {path, 255};
	struct iovec remote = {(void *)addr, 255};
	ssize_t n = process_vm_readv(req->pid, &local, 1, &remote, 1, 0);
	path[n > 0 ? n : 0] = 0;
	if (path[0] == '/')
		(void)lstat(path, &st);
}

// One child under the filter installed with `flags`; its counts in `counts`.
// 0, or -1 when the kernel refuses the flags.
static int run_child(const char *dir, long iterations, unsigned long flags, long counts[3])
{
	int sv[2], report[2];

	if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) < 0 || pipe(report) < 0)
		exit(2);
	pid_t child = fork();
	if (child < 0)
		exit(2);
	if (child == 0) {
		struct sock_fprog prog;
		char ack;
		close(sv[0]);
		close(report[0]);
		if (build_filter(&prog, sv[1], EVERY_TRAP_CASE) < 0 ||
		    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
			_exit(5);
		int listener = (int)syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
					    SECCOMP_FILTER_FLAG_NEW_LISTENER | flags, &prog);
		if (listener < 0)
			_exit(errno == EINVAL ? 6 : 5);
		if (send_listener(sv[1], listener) < 0 || install_handover_seal(sv[1]) < 0)
			_exit(5);
		close(listener);
		if (read(sv[1], &ack, 1) != 1)
			_exit(5);
		close(sv[1]);
		run_calls(dir, iterations, report[1]);
	}
	close(sv[1]);
	close(report[1]);
	int status = 0, ended = 0;
	int listener = receive_listener(sv[0]);
	if (listener >= 0 && write(sv[0], "A", 1) == 1) {
		(void)ioctl(listener, SECCOMP_IOCTL_NOTIF_SET_FLAGS, 1UL);
		// As sandbox's worker: it waits in the receive itself.
		for (;;) {
			struct seccomp_notif req;
			struct seccomp_notif_resp resp;
			memset(&req, 0, sizeof(req));
			if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &req) < 0) {
				// ENOENT at once when the filter has no user left, or
				// for a caller that went away before it was received.
				if (errno == ENOENT && waitpid(child, &status, WNOHANG) == child) {
					ended = 1;
					break;
				}
				continue;
			}
			judge(&req);
			memset(&resp, 0, sizeof(resp));
			resp.id = req.id;
			resp.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
			if (ioctl(listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &req.id) == 0)
				(void)ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &resp);
		}
		close(listener);
	}
	close(sv[0]);
	while (!ended && waitpid(child, &status, 0) < 0 && errno == EINTR)
		;
	ssize_t got = read(report[0], counts, 3 * sizeof(long));
	close(report[0]);
	if (WIFEXITED(status) && WEXITSTATUS(status) == 6)
		return -1;
	if (got != (ssize_t)(3 * sizeof(long)) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
		exit(7);
	return 0;
}

int main(int argc, char **argv)
{
	long iterations = argc > 1 ? atol(argv[1]) : 20000;
	int rounds = argc > 2 ? atoi(argv[2]) : 4;
	char dir[] = "/tmp/eintr.XXXXXX";
	char file[64];
	long sums[2][3] = {};
	int has_flag = 1;

	if (mkdtemp(dir) == NULL)
		return 2;
	snprintf(file, sizeof(file), "%s/file", dir);
	int fd = open(file, O_WRONLY | O_CREAT, 0644);
	if (fd < 0)
		return 2;
	close(fd);
	for (int r = 0; r < rounds; r++) {
		long counts[2][3] = {};
		for (int k = 0; k < 2; k++) {
			int killable = (r + k) % 2; // alternate which runs first
			if (killable && !has_flag)
				continue;
			if (run_child(dir, iterations,
				      killable ? SECCOMP_FILTER_FLAG_WAIT_KILLABLE_RECV : 0,
				      counts[killable]) < 0) {
				printf(
				    "the kernel refuses SECCOMP_FILTER_FLAG_WAIT_KILLABLE_RECV\n");
				has_flag = 0;
				continue;
			}
		}
		printf("round %d: EINTR plain %ld of %ld calls (%ld signals), killable %ld of %ld "
		       "calls (%ld signals)\n",
		       r + 1, counts[0][0], counts[0][2], counts[0][1], counts[1][0], counts[1][2],
		       counts[1][1]);
		for (int k = 0; k < 2; k++)
			for (int i = 0; i < 3; i++)
				sums[k][i] += counts[k][i];
	}
	printf("total: EINTR plain %ld of %ld calls (%ld signals), killable %ld of %ld calls "
	       "(%ld signals)\n",
	       sums[0][0], sums[0][2], sums[0][1], sums[1][0], sums[1][2], sums[1][1]);
	(void)unlink(file);
	(void)rmdir(dir);
	return 0;
}

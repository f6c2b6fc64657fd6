#include "supervisor.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../inspect/carry_out.h"
#include "../inspect/carry_waits.h"
#include "../inspect/dispatch.h"
#include "child.h"
#include "exit_status.h"
#include "handover.h"
#include "io_full.h"
#include "kernel_objects.h"
#include "landlock.h"
#include "landlock_abi.h"
#include "report_lines.h"
#include "tree_kill.h"

// Linux 6.6 and later; older headers lack the names.
#ifndef SECCOMP_IOCTL_NOTIF_SET_FLAGS
#define SECCOMP_IOCTL_NOTIF_SET_FLAGS SECCOMP_IOW(4, __u64)
#endif
#ifndef SECCOMP_USER_NOTIF_FD_SYNC_WAKE_UP
#define SECCOMP_USER_NOTIF_FD_SYNC_WAKE_UP (1UL << 0)
#endif

// Everything the loop needs, fixed after set-up.
struct supervisor_state {
	const sandbox_policy *policy;
	int status_write;
	int child_pid;
	int listener;
	int sigfd;
	int supervisor_pid;
	int status_sent;
	report_state report;
	int launcher_gone; // ended before it had the status (policy key B)
	int tree_killed;   // the tree has been killed: nothing of it is left
	// The child's pid as membership counts it, -1 once the child has
	// exited: from then on the pid may be freed and given to anyone.
	int judged_child;
	int workers;	   // threads of their own that receive the notifications
	int worker_failed; // a worker's listener failed: the loop must end
	// The workers start while the child sets itself up and wait here
	// until the rest of the state is in place.
	pthread_mutex_t start_lock;
	pthread_cond_t start_cond;
	int started;
};

[[noreturn]] static void kill_child_and_exit(int child, int status)
{
	(void)kill(child, SIGKILL);
	_exit(status);
}

// Judging one path can nest canonicalizations about a megabyte deep. The
// user's stack limit was meant for the command, which keeps it; the
// supervisor lets its own stack grow to 8 MiB when the hard limit allows.
static const rlim_t SUPERVISOR_STACK = 8 << 20;

static void ensure_stack_room(void)
{
	struct rlimit rl;

	if (getrlimit(RLIMIT_STACK, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY ||
	    rl.rlim_cur >= SUPERVISOR_STACK)
		return;
	rl.rlim_cur = rl.rlim_max == RLIM_INFINITY || rl.rlim_max > SUPERVISOR_STACK
			  ? SUPERVISOR_STACK
			  : rl.rlim_max;
	(void)setrlimit(RLIMIT_STACK, &rl);
}

static void detach_streams(void)
{
	int fd = open("/dev/null", O_RDWR);

	if (fd < 0)
		return;
	(void)dup2(fd, 0);
	(void)dup2(fd, 1);
	(void)dup2(fd, 2);
	if (fd > 2)
		(void)close(fd);
}

// The child stays in the launcher's session and process group. The
// supervisor leaves the group, so that the keys and the shell's job control
// (^C, ^Z, kill %1) that reach the command's group do not reach it, and
// ignores what the terminal could still send it. It stays in the session:
// a session of its own would also be a scheduling group of its own
// (autogroup), which on a busy machine gets one share of the CPUs against
// the user's whole session, and every judged call would wait for it.
static void detach_from_terminal(void)
{
	static const int terminal_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU};

	(void)setpgid(0, 0);
	for (int sig : terminal_signals)
		(void)signal(sig, SIG_IGN);
}

// The child has been reaped: its pid is free for anyone, and the rest of
// the tree hangs below the supervisor. With B 2 nothing of it may outlive
// the command, so it is killed before the launcher learns the status.
static void send_status(supervisor_state *st, int status)
{
	if (st->policy->tree_binding == 2 && !st->tree_killed)
		(void)kill_sandbox_tree(-1, st->supervisor_pid);
	// A launcher that ended before its status could be written is no
	// normal exit: with B it takes the tree with it.
	if (write_full(st->status_write, &status, sizeof(status)) < 0 &&
	    st->policy->tree_binding != 0)
		st->launcher_gone = 1;
	(void)close(st->status_write);
	st->status_sent = 1;
}

// Several SIGCHLD merge into one readable event, so every ended child is
// reaped per turn; the child's status goes to the launcher exactly once.
static void reap_children(supervisor_state *st)
{
	struct signalfd_siginfo info;
	int status = 0;
	pid_t pid;

	while (read(st->sigfd, &info, sizeof(info)) == (ssize_t)sizeof(info))
		;
	// An ended child still holds its pid until it is reaped: it stops
	// counting as a member first, so that no judgment can give its pid,
	// once free, to an outsider that took it.
	if (__atomic_load_n(&st->judged_child, __ATOMIC_RELAXED) > 0) {
		siginfo_t ended;
		memset(&ended, 0, sizeof(ended));
		if (waitid(P_PID, (id_t)st->child_pid, &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
		    ended.si_pid == st->child_pid)
			__atomic_store_n(&st->judged_child, -1, __ATOMIC_RELEASE);
	}
	while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
		if (pid == st->child_pid && !st->status_sent)
			send_status(st, status);
	}
}

// 0 when a call was answered, 1 when none was received, -1 when the
// listener failed and the loop must end. Receiving blocks until a call
// waits, unless the listener has hung up.
static int serve_notification(supervisor_state *st)
{
	struct seccomp_notif req;
	struct seccomp_notif_resp resp;

	memset(&req, 0, sizeof(req));
	if (ioctl(st->listener, SECCOMP_IOCTL_NOTIF_RECV, &req) < 0) {
		// ENOENT: the caller went away before we could receive it.
		if (errno == ENOENT || errno == EINTR)
			return 1;
		return -1;
	}
	memset(&resp, 0, sizeof(resp));
	int child = __atomic_load_n(&st->judged_child, __ATOMIC_ACQUIRE);
	int send;
	if (st->report.fd >= 0)
		send = dispatch_and_report(&st->report, st->policy, st->listener, &req, child,
					   st->supervisor_pid, &resp);
	else
		send = dispatch_notification(st->policy, st->listener, &req, child,
					     st->supervisor_pid, &resp);
	// Fails when the caller died meanwhile; nothing to do about it.
	if (send)
		(void)ioctl(st->listener, SECCOMP_IOCTL_NOTIF_SEND, &resp);
	// What the judging kept open goes now that the caller runs again.
	close_answered();
	return 0;
}

// A worker: receives, judges and answers, and nothing else. Waiting in the
// receive itself rather than in poll saves a system call on every trapped
// call; the main thread keeps the signals, the launcher and the end of the
// tree. Several workers wait in the same receive, and the kernel hands each
// waiting call to exactly one of them, so callers on different CPUs are
// judged at the same time. Everything a worker reads of the state is fixed
// before it starts; judging takes no lock and shares nothing that changes,
// and each report line goes out in one write of its own.
static void *serve_notifications(void *arg)
{
	supervisor_state *st = (supervisor_state *)arg;

	(void)pthread_mutex_lock(&st->start_lock);
	while (!st->started)
		(void)pthread_cond_wait(&st->start_cond, &st->start_lock);
	(void)pthread_mutex_unlock(&st->start_lock);
	// A file-system context of the worker's own: a call carried out
	// under a caller's umask sets it for this thread alone.
	(void)unshare(CLONE_FS);

	struct pollfd p = {st->listener, POLLIN, 0};
	for (;;) {
		int served = serve_notification(st);
		if (served < 0)
			break;
		// A receive that found nothing: a caller gone before it was
		// received, or (Linux 6.6 and later) no process left using
		// the filter, which it then reports at once every time. poll
		// tells which without spinning.
		if (served == 1) {
			p.revents = 0;
			if (poll(&p, 1, -1) < 0 && errno != EINTR)
				break;
			if (!(p.revents & POLLIN) && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
				goto idle;
		}
	}
	// The main loop ends as it would on its own failure; the signal,
	// blocked everywhere, wakes its signalfd.
	__atomic_store_n(&st->worker_failed, 1, __ATOMIC_RELEASE);
	(void)kill(st->supervisor_pid, SIGCHLD);
idle:
	// The main thread ends the process. A thread that returned would
	// first hand its stack back, page by page, delaying that end.
	for (;;)
		(void)poll(NULL, 0, -1);
	return NULL;
}

// Judging one path can nest canonicalizations about a megabyte deep: the
// workers get the stack the main thread is given below.
static const size_t WORKER_STACK = 8 << 20;

// More receivers than CPUs only take turns; past a few, callers are rarely
// all waiting at once.
enum { MAX_WORKERS = 16 };

// The CPUs this process may run on (a cpuset or taskset narrows them).
static int usable_cpus(void)
{
	cpu_set_t set;

	CPU_ZERO(&set);
	if (sched_getaffinity(0, sizeof(set), &set) != 0)
		return 1;
	int n = CPU_COUNT(&set);
	return n > 0 ? n : 1;
}

// The number of workers running, one per usable CPU up to MAX_WORKERS; 0
// leaves the notifications to the main loop, as slow as before but as
// correct. Started early, so that making the threads overlaps the child's
// set-up; they wait for let_worker_go.
static int start_workers(supervisor_state *st)
{
	pthread_attr_t attr;
	pthread_t thread;
	int wanted = usable_cpus(), started = 0;

	if (wanted > MAX_WORKERS)
		wanted = MAX_WORKERS;
	if (pthread_attr_init(&attr) != 0)
		return 0;
	if (pthread_attr_setstacksize(&attr, WORKER_STACK) == 0 &&
	    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0)
		while (started < wanted &&
		       pthread_create(&thread, &attr, serve_notifications, st) == 0)
			started++;
	(void)pthread_attr_destroy(&attr);
	return started;
}

// Everything the workers read is in place: they may begin.
static void let_worker_go(supervisor_state *st)
{
	(void)pthread_mutex_lock(&st->start_lock);
	st->started = 1;
	(void)pthread_cond_broadcast(&st->start_cond);
	(void)pthread_mutex_unlock(&st->start_lock);
}

// The launcher gone before it had the status: with B the tree ends with
// it. Membership counts from the child until the child has been reaped.
// What was killed is reaped by the loop as usual; the listener hangs up
// once the last member is gone, and the supervisor exits.
static void end_tree_with_launcher(supervisor_state *st)
{
	(void)kill_sandbox_tree(st->status_sent ? -1 : st->child_pid, st->supervisor_pid);
	st->tree_killed = 1;
}

static void serve(supervisor_state *st)
{
	struct pollfd fds[3];
	// With B the status pipe watches the launcher: the write end reports
	// POLLERR once the launcher's read end is closed, which before the
	// status is sent happens only when the launcher was killed. No
	// descriptor more, no cost per notification.
	nfds_t nfds = st->policy->tree_binding != 0 ? 3 : 2;

	fds[0].fd = st->listener;
	// With workers, only the hang-up is watched here: a waiting call
	// wakes a worker alone.
	fds[0].events = st->workers ? 0 : POLLIN;
	fds[1].fd = st->sigfd;
	fds[1].events = POLLIN;
	fds[2].fd = st->status_write;
	fds[2].events = 0;

	for (;;) {
		fds[0].revents = 0;
		fds[1].revents = 0;
		fds[2].revents = 0;
		if (poll(fds, nfds, -1) < 0) {
			if (errno == EINTR)
				continue;
			return;
		}
		if (fds[2].revents & (POLLERR | POLLHUP | POLLNVAL))
			st->launcher_gone = 1;
		if (fds[1].revents & POLLIN)
			reap_children(st);
		if (__atomic_load_n(&st->worker_failed, __ATOMIC_ACQUIRE))
			return;
		// Sent means closed: the number must not be polled again.
		if (st->status_sent)
			fds[2].fd = -1;
		if (st->launcher_gone && !st->tree_killed) {
			end_tree_with_launcher(st);
			fds[2].fd = -1;
		}
		// A readable listener is served even when it also reports
		// hang-up: the last caller's notification must get its answer.
		// The hang-up with workers running: no caller can be
		// waiting, since a waiting caller still uses the filter.
		if (fds[0].revents & POLLIN) {
			if (serve_notification(st) < 0)
				return;
		} else if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
			// No process using the filter is left.
			return;
		}
	}
}

[[noreturn]] static void shut_down(supervisor_state *st)
{
	int status = 0;

	(void)close(st->listener);
	if (!st->status_sent) {
		while (waitpid(st->child_pid, &status, 0) < 0 && errno == EINTR)
			;
		if (st->policy->tree_binding == 2 && !st->tree_killed)
			(void)kill_sandbox_tree(-1, st->supervisor_pid);
		(void)write_full(st->status_write, &status, sizeof(status));
	}
	// After the status: the last line may wait a moment for its reader.
	report_end(&st->report);
	while (waitpid(-1, NULL, WNOHANG) > 0)
		;
	_exit(EXIT_SUPERVISOR_DONE);
}

void run_supervisor(const sandbox_policy *policy, char **argv, int status_read, int status_write)
{
	supervisor_state st;
	sigset_t chld, saved;
	int sock[2];

	memset(&st, 0, sizeof(st));
	st.policy = policy;
	st.status_write = status_write;
	st.listener = -1;
	(void)pthread_mutex_init(&st.start_lock, NULL);
	(void)pthread_cond_init(&st.start_cond, NULL);

	(void)close(status_read);
	// Orphans of the sandbox tree come to us, so we reap them and the
	// tree walk meets us as a wall.
	(void)prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);

	// Blocked before the child exists: an early SIGCHLD stays pending and
	// the signalfd reports it later.
	sigemptyset(&chld);
	sigaddset(&chld, SIGCHLD);
	if (sigprocmask(SIG_BLOCK, &chld, &saved) < 0)
		_exit(EXIT_SIGMASK_FAILED);

	if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sock) < 0)
		_exit(EXIT_SOCKETPAIR_FAILED);

	pid_t child = fork();
	if (child < 0)
		_exit(EXIT_CHILD_FORK_FAILED);
	if (child == 0)
		run_child(policy, argv, &saved, sock[1], sock[0], status_write);
	st.child_pid = child;
	st.judged_child = child;
	// The child starts in our process group, the launcher's, before we
	// leave it below; it forces its core limit to 0 where cores go to
	// files, as we find here too.
	dispatch_set_start(getpgrp(), cores_go_to_files());
	st.workers = start_workers(&st);

	(void)close(sock[1]);
	if (write_full(status_write, &st.child_pid, sizeof(st.child_pid)) < 0)
		kill_child_and_exit(child, EXIT_PID_WRITE_FAILED);

	st.listener = receive_listener(sock[0]);
	if (st.listener < 0)
		kill_child_and_exit(child, EXIT_HANDOVER_RECV_FAILED);
	// The caller waits while we judge: the kernel wakes us on the CPU it
	// leaves rather than on another. Older kernels refuse; nothing
	// changes then but the speed.
	(void)ioctl(st.listener, SECCOMP_IOCTL_NOTIF_SET_FLAGS, SECCOMP_USER_NOTIF_FD_SYNC_WAKE_UP);
	// Before the command runs (it waits for our acknowledgement): C 2
	// asks for calls carried out or no start at all.
	if (carry_out_set_start(policy, carry_features(st.listener),
				landlock_abi() >= LAYER_MIN_ABI))
		(void)start_openers();
	else if (policy->carry_out >= 2)
		kill_child_and_exit(child, EXIT_CANNOT_CARRY_OUT);

	detach_from_terminal();
	(void)signal(SIGPIPE, SIG_IGN);
	detach_streams();
	ensure_stack_room();

	st.sigfd = signalfd(-1, &chld, SFD_NONBLOCK | SFD_CLOEXEC);
	if (st.sigfd < 0)
		kill_child_and_exit(child, EXIT_SIGNALFD_FAILED);
	st.supervisor_pid = getpid();
	// The first line goes out before the command can run.
	report_begin(&st.report, policy, argv[2]);
	if (st.workers)
		let_worker_go(&st);

	char ack = ACK_BYTE;
	if (write(sock[0], &ack, 1) != 1)
		kill_child_and_exit(child, EXIT_ACK_WRITE_FAILED);
	(void)close(sock[0]);

	serve(&st);
	shut_down(&st);
}

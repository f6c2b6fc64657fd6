#include "tree_kill.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "../kernel/process_tree.h"

enum {
	// Each pass kills every member alive when it lists /proc; only those
	// not yet signalled can fork, so a few passes empty any tree. The
	// bound holds against members the kernel cannot end at once.
	KILL_PASSES = 32,
	DIRENT_BUF_SIZE = 4096,
	// Members whose end a pass waits for before the next one looks
	// again; the others are just signalled.
	WAIT_FDS = 128,
	WAIT_MS = 100,
};

// A /proc entry that names a process: decimal digits only, no overflow.
static int pid_of_entry(const char *name)
{
	int pid = 0;

	if (*name == 0)
		return -1;
	for (; *name; name++) {
		if (*name < '0' || *name > '9' || pid > (0x7fffffff - 9) / 10)
			return -1;
		pid = pid * 10 + (*name - '0');
	}
	return pid;
}

// The process behind a pidfd has ended: a zombie, or reaped already. A
// thread-group leader that has exited while other threads run has not.
static int has_ended(int pidfd)
{
	struct pollfd p = {pidfd, POLLIN, 0};

	return poll(&p, 1, 0) > 0;
}

// Signals every live member once. The pidfd is opened before the member
// check and the signal goes through it: while its process lives the pid and
// /proc/<pid> are that process's, so the check was about it; once it has
// been reaped the signal fails, and a newcomer that reused the pid is never
// hit. Keeps up to WAIT_FDS pidfds of signalled members in `waits`.
static int kill_pass(int child_pid, int supervisor_pid, int *waits, int *nwaits)
{
	alignas(struct dirent64) char buf[DIRENT_BUF_SIZE];
	int dir = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	int live = 0;
	ssize_t got;

	if (dir < 0)
		return -1;
	while ((got = getdents64(dir, buf, sizeof(buf))) > 0) {
		for (ssize_t off = 0; off < got;) {
			const struct dirent64 *entry = (const struct dirent64 *)(buf + off);
			int pid = pid_of_entry(entry->d_name);
			off += entry->d_reclen;
			if (pid <= 0 || pid == supervisor_pid)
				continue;
			int pidfd = (int)syscall(SYS_pidfd_open, pid, 0);
			if (pidfd < 0)
				continue;
			if (is_in_sandbox_tree(pid, child_pid, supervisor_pid) &&
			    !has_ended(pidfd) &&
			    syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, NULL, 0) == 0) {
				live++;
				if (*nwaits < WAIT_FDS) {
					waits[(*nwaits)++] = pidfd;
					continue;
				}
			}
			(void)close(pidfd);
		}
	}
	(void)close(dir);
	return live;
}

static long long now_ms(void)
{
	struct timespec ts;

	(void)clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// Waits, at most WAIT_MS, until every process in `waits` has ended, so the
// next pass sees their children handed to the supervisor; then closes them.
static void wait_for_ends(const int *waits, int n)
{
	struct pollfd fds[WAIT_FDS];
	long long deadline = now_ms() + WAIT_MS;
	int left = n;

	for (int i = 0; i < n; i++) {
		fds[i].fd = waits[i];
		fds[i].events = POLLIN;
		fds[i].revents = 0;
	}
	while (left > 0) {
		long long ms = deadline - now_ms();
		if (ms <= 0 || poll(fds, (nfds_t)n, (int)ms) <= 0)
			break;
		for (int i = 0; i < n; i++) {
			if (fds[i].fd >= 0 && fds[i].revents != 0) {
				fds[i].fd = -1;
				left--;
			}
			fds[i].revents = 0;
		}
	}
	for (int i = 0; i < n; i++)
		(void)close(waits[i]);
}

int kill_sandbox_tree(int child_pid, int supervisor_pid)
{
	int live = 0;

	for (int pass = 0; pass < KILL_PASSES; pass++) {
		int waits[WAIT_FDS];
		int nwaits = 0;

		live = kill_pass(child_pid, supervisor_pid, waits, &nwaits);
		wait_for_ends(waits, nwaits);
		if (live <= 0)
			break;
	}
	return live;
}

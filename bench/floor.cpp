// The floor of the mechanism: the same filter as sandbox's, with a
// supervisor that answers every notification with continue without reading
// anything, with as many receiving threads as sandbox has. What the
// benchmark measures above this is the cost of judging.
//
// FLOOR_READ=1 makes it do, for every call that names a path, the least
// that any judge of a path must: read each name out of the caller's memory,
// name the caller's working directory (or the directory of its descriptor)
// for a relative one, and look the name up once (as sandbox does, without
// following links). The distance from there to sandbox is what judging adds
// beyond those calls.
//
//   floor <program> [args...]
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <linux/seccomp.h>
#include <stdio.h>
#include <sys/uio.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "inspect/trapped_calls.h"
#include "supervision/filter.h"
#include "supervision/handover.h"

static int read_names; // FLOOR_READ=1

// Reads the name at `addr` of caller `pid` and looks it up once, from the
// caller's working directory or from `dirfd` when it is relative.
static void look_up_one(pid_t pid, unsigned long addr, int dirfd)
{
	char path[4096], base[4096], link[64], whole[8192];
	const char *name = path;

	// Up to the end of the page the name starts in, as sandbox reads.
	size_t len = 4096 - (addr & 4095);
	struct iovec local = {path, len}, remote = {(void *)addr, len};
	if (addr == 0 || process_vm_readv(pid, &local, 1, &remote, 1, 0) <= 0)
		return;
	path[len - 1] = '\0';
	if (path[0] == '\0')
		return; // a descriptor's own name: nothing to look up
	if (path[0] != '/') {
		if (dirfd == AT_FDCWD)
			snprintf(link, sizeof(link), "/proc/%d/cwd", pid);
		else
			snprintf(link, sizeof(link), "/proc/%d/fd/%d", pid, dirfd);
		ssize_t n = readlink(link, base, sizeof(base) - 1);
		if (n < 0)
			return;
		base[n] = '\0';
		snprintf(whole, sizeof(whole), "%s/%s", base, path);
		name = whole;
	}
	struct open_how how = {};
	how.flags = O_PATH | O_CLOEXEC | O_DIRECTORY;
	how.resolve = RESOLVE_NO_SYMLINKS;
	int fd = (int)syscall(__NR_openat2, AT_FDCWD, name, &how, sizeof(how));
	if (fd >= 0)
		close(fd);
}

static int dirfd_of(const struct seccomp_notif *req, int arg)
{
	return arg == DIRFD_CWD ? AT_FDCWD : (int)req->data.args[arg];
}

// The least a judge of the paths of `req` does (FLOOR_READ): each name the
// call's row names is read and looked up once. Calls without a name (the
// socket, signal and process rows) are answered as by the plain floor.
static void read_and_look_up(const struct seccomp_notif *req)
{
	const trapped_call *row = notified_row((long)req->data.nr, req->data.args);
	if (row == NULL)
		return;
	const call_rule &r = row->rule;
	if (r.shape != SHAPE_NAME && r.shape != SHAPE_NAME_OR_NULL && r.shape != SHAPE_MKDIR &&
	    r.shape != SHAPE_TWO_NAMES)
		return;
	if (r.path >= 0)
		look_up_one((pid_t)req->pid, (unsigned long)req->data.args[r.path],
			    dirfd_of(req, r.dirfd));
	if (r.shape == SHAPE_TWO_NAMES && r.path2 >= 0)
		look_up_one((pid_t)req->pid, (unsigned long)req->data.args[r.path2],
			    dirfd_of(req, r.dirfd2));
}

// Answers continue to every call until no process uses the filter.
static void *serve(void *arg)
{
	int listener = *(int *)arg;
	struct pollfd pfd = {listener, POLLIN, 0};

	for (;;) {
		struct seccomp_notif req;
		struct seccomp_notif_resp resp;
		memset(&req, 0, sizeof(req));
		if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &req) == 0) {
			if (read_names)
				read_and_look_up(&req);
			memset(&resp, 0, sizeof(resp));
			resp.id = req.id;
			resp.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
			(void)ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &resp);
			continue;
		}
		if (errno != ENOENT && errno != EINTR)
			break;
		// Nothing received: a caller gone, or no caller left at all.
		pfd.revents = 0;
		if (poll(&pfd, 1, -1) < 0 && errno != EINTR)
			break;
		if (!(pfd.revents & POLLIN) && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)))
			break;
	}
	return NULL;
}

int main(int argc, char **argv)
{
	int sv[2];

	if (argc < 2 || socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) < 0)
		return 2;
	pid_t child = fork();
	if (child < 0)
		return 3;
	if (child == 0) {
		struct sock_fprog prog;
		char ack;
		close(sv[0]);
		// Every conditional row: the floor's filter is never smaller.
		if (build_filter(&prog, sv[1], EVERY_TRAP_CASE) < 0 ||
		    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
			_exit(115);
		int listener = (int)syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
					    SECCOMP_FILTER_FLAG_NEW_LISTENER, &prog);
		free_filter(&prog);
		if (listener < 0 || send_listener(sv[1], listener) < 0 ||
		    install_handover_seal(sv[1]) < 0)
			_exit(116);
		close(listener);
		if (read(sv[1], &ack, 1) != 1)
			_exit(117);
		close(sv[1]);
		execvp(argv[1], argv + 1);
		_exit(127);
	}
	close(sv[1]);
	int listener = receive_listener(sv[0]);
	if (listener < 0 || write(sv[0], "A", 1) != 1)
		return 4;
	close(sv[0]);
	// FLOOR_SYNC=1: the kernel wakes the receiver on the caller's CPU
	// (Linux 6.6 and later). It helps one caller and can hurt a queue, so
	// the benchmark runs the floor both ways and compares with the better.
#ifndef SECCOMP_IOCTL_NOTIF_SET_FLAGS
#define SECCOMP_IOCTL_NOTIF_SET_FLAGS SECCOMP_IOW(4, __u64)
#endif
	const char *read = getenv("FLOOR_READ");
	read_names = read != NULL && strcmp(read, "1") == 0;
	const char *sync = getenv("FLOOR_SYNC");
	if (sync != NULL && strcmp(sync, "1") == 0)
		(void)ioctl(listener, SECCOMP_IOCTL_NOTIF_SET_FLAGS, 1UL);

	// As many receivers as sandbox has: one per usable CPU.
	cpu_set_t set;
	CPU_ZERO(&set);
	int workers = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
	if (workers > 16)
		workers = 16;
	for (int i = 1; i < workers; i++) {
		pthread_t t;
		(void)pthread_create(&t, NULL, serve, &listener);
	}
	serve(&listener);
	int status = 0;
	while (waitpid(child, &status, 0) < 0 && errno == EINTR)
		;
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

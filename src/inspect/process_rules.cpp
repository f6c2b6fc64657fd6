#include "process_rules.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "../kernel/process_tree.h"
#include "../kernel/proc_names.h"
#include "../kernel/tracee_mem.h"

// pidfd_send_signal's flags (Linux 6.9), absent from older headers.
enum {
	PIDFD_SIGNAL_THREAD_FLAG = 1,
	PIDFD_SIGNAL_THREAD_GROUP_FLAG = 2,
	PIDFD_SIGNAL_PROCESS_GROUP_FLAG = 4,
	PIDFD_SIGNAL_KNOWN_FLAGS = 7,
};

static int in_tree(const waiting_call *w, int pid)
{
	return is_in_sandbox_tree(pid, w->child_pid, w->supervisor_pid);
}

int process_behind_fd(int pid, int fd)
{
	char name[64];
	char text[512];

	(void)snprintf(name, sizeof(name), "/proc/%d/fdinfo/%d", pid, fd);
	if (read_proc_text(name, text, sizeof(text)) != 0)
		return 0;
	const char *line = strstr(text, "\nPid:");
	if (line != NULL) {
		char *end;
		long v = strtol(line + 5, &end, 10);
		if (end == line + 5)
			return 0;
		if (v == -1)
			return -1;
		return v > 0 && v <= INT_MAX ? (int)v : 0;
	}
	// A /proc/<pid> directory serves as a pidfd too.
	(void)snprintf(name, sizeof(name), "/proc/%d/fd/%d", pid, fd);
	ssize_t n = readlink(name, text, sizeof(text) - 1);
	if (n <= 0)
		return 0;
	text[n] = '\0';
	if (strncmp(text, "/proc/", 6) != 0 || !is_decimal(text + 6) || n > 6 + 10)
		return 0;
	long v = strtol(text + 6, NULL, 10);
	return v > 0 && v <= INT_MAX ? (int)v : 0;
}

int judge_pidfd_open(const waiting_call *w, uint64_t pid_arg)
{
	int target = (int)(uint32_t)pid_arg;

	if (target <= 0)
		return 0; // the kernel fails it with EINVAL
	return in_tree(w, target) ? 0 : EPERM;
}

// The process behind a pidfd argument, for the two pidfd judges: the pid,
// -1 when it has ended, 0 when unknown; *err set when the answer is decided.
static int pidfd_target(const waiting_call *w, uint64_t pidfd_arg, int *err)
{
	int fd = (int)(uint32_t)pidfd_arg;

	*err = 0;
	if (fd < 0)
		return -1; // the kernel fails it with EBADF
	int target = process_behind_fd((int)w->req->pid, fd);
	if (!call_still_waits(w))
		*err = EPERM;
	else if (target == 0)
		*err = EBADF; // not open, or no pidfd: the kernel's answer
	return target;
}

int judge_pidfd_signal(const waiting_call *w, uint64_t pidfd_arg, uint64_t flags_arg)
{
	unsigned flags = (unsigned)flags_arg;
	int err;

	// A flag of a later kernel might widen the target: refuse what is not
	// understood (today's kernel fails it with EINVAL).
	if (flags & ~(unsigned)PIDFD_SIGNAL_KNOWN_FLAGS)
		return EPERM;
	int target = pidfd_target(w, pidfd_arg, &err);
	if (err)
		return err;
	if (target < 0)
		return 0; // no process left: the kernel answers ESRCH
	if (flags & PIDFD_SIGNAL_PROCESS_GROUP_FLAG) {
		int group = process_group_of(target);
		return group > 0 && in_tree(w, group) ? 0 : EPERM;
	}
	return in_tree(w, target) ? 0 : EPERM;
}

int judge_pidfd_getfd(const waiting_call *w, uint64_t pidfd_arg)
{
	int err;
	int target = pidfd_target(w, pidfd_arg, &err);

	if (err)
		return err;
	if (target < 0)
		return 0;
	return in_tree(w, target) ? 0 : EPERM;
}

// The owner rule: who > 0 names a process (or thread), a process group for
// F_OWNER_PGRP; 0 takes the owner away.
static int judge_owner(const waiting_call *w, int type, int who)
{
	if (who == 0)
		return 0;
	if (who < 0)
		return EPERM; // names nobody; the kernel would fail it
	if (type != F_OWNER_TID && type != F_OWNER_PID && type != F_OWNER_PGRP)
		return EPERM;
	return in_tree(w, who) ? 0 : EPERM;
}

// F_SETOWN's number: a pid, or minus a process group.
static int judge_owner_number(const waiting_call *w, int who)
{
	if (who == INT_MIN)
		return EPERM; // -INT_MIN names no group
	if (who < 0)
		return judge_owner(w, F_OWNER_PGRP, -who);
	return judge_owner(w, F_OWNER_PID, who);
}

int judge_fcntl_owner(const waiting_call *w, uint64_t cmd_arg, uint64_t arg)
{
	unsigned cmd = (unsigned)cmd_arg;

	if (cmd == F_SETOWN)
		return judge_owner_number(w, (int)(uint32_t)arg);
	if (cmd != F_SETOWN_EX)
		return 0;
	struct f_owner_ex owner;
	if (read_tracee_mem((int)w->req->pid, (unsigned long)arg, &owner, sizeof(owner)) < 0 ||
	    !call_still_waits(w))
		return EPERM;
	return judge_owner(w, owner.type, owner.pid);
}

int judge_ioctl_owner(const waiting_call *w, uint64_t cmd_arg, uint64_t arg)
{
	unsigned cmd = (unsigned)cmd_arg;
	int who;

	if (cmd != FIOSETOWN && cmd != SIOCSPGRP)
		return 0;
	if (read_tracee_mem((int)w->req->pid, (unsigned long)arg, &who, sizeof(who)) < 0 ||
	    !call_still_waits(w))
		return EPERM;
	return judge_owner_number(w, who);
}

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "process_tree.h"

enum {
	PROC_NAME_SIZE = 64,
	STAT_TEXT_SIZE = 512,
	// Ancestors read per question. A walk costs one read of
	// /proc/<pid>/stat per level (a few microseconds), so even a process
	// this deep is answered in tens of milliseconds, while no honest tree
	// comes near it: each level is a live process. Deeper than this, a
	// process counts as outside (its calls that need membership are
	// refused). The bound also ends a walk whose chain keeps changing.
	WALK_LIMIT = 4096,
};

// Reads /proc/<pid>/stat into `text` and returns the fields after the
// command name (the state first), or NULL. The name may itself hold ")"
// and blanks, so only the last ")" ends it.
static const char *read_stat_fields(int pid, char *text)
{
	char name[PROC_NAME_SIZE];
	const char *close_paren;

	(void)snprintf(name, sizeof(name), "/proc/%d/stat", pid);
	if (read_proc_text(name, text, STAT_TEXT_SIZE) != 0)
		return NULL;
	close_paren = strrchr(text, ')');
	if (close_paren == NULL || close_paren[1] == 0 || close_paren[2] == 0)
		return NULL;
	return close_paren + 2;
}

// Parent and start time (in clock ticks since boot) of pid; 0 when /proc
// cannot tell. The start time tells a process from a later one that was
// given the same pid.
static int read_parent(int pid, int *ppid, unsigned long long *start)
{
	char text[STAT_TEXT_SIZE];
	const char *fields;
	char state;

	fields = read_stat_fields(pid, text);
	if (fields == NULL)
		return 0;
	// state ppid pgrp session tty_nr tpgid flags minflt cminflt majflt
	// cmajflt utime stime cutime cstime priority nice num_threads
	// itrealvalue starttime
	return sscanf(fields,
		      "%c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d "
		      "%*d %*d %llu",
		      &state, ppid, start) == 3;
}

int is_in_sandbox_tree(int pid, int child_pid, int supervisor_pid)
{
	unsigned long long start, parent_start;
	int cur, parent, grandparent, steps;

	if (pid <= 0 || pid == supervisor_pid)
		return 0;
	// The child's own pid needs no /proc. The supervisor passes -1 here
	// once the child has ended, before its pid is freed.
	if (pid == child_pid)
		return 1;
	cur = thread_group_of(pid);
	if (cur == supervisor_pid || cur <= 1)
		return 0;
	if (cur == child_pid)
		return 1;
	if (!read_parent(cur, &parent, &start))
		return 0;
	for (steps = 0; steps < WALK_LIMIT; steps++) {
		// The supervisor's only children are the child and the orphans
		// of its tree, which the kernel hands to the supervisor as the
		// subreaper: an orphan stays a member.
		if (parent == child_pid || parent == supervisor_pid)
			return 1;
		// Nothing above init (or a kernel thread) leads back to the child.
		if (parent <= 1)
			return 0;
		if (!read_parent(parent, &grandparent, &parent_start))
			return 0;
		if (parent_start > start) {
			// Started after its child: the parent ended while we
			// walked and its pid went to another process. Read the
			// child again: if it is the same process, it has been
			// re-parented since and the walk goes on from its new
			// parent; if it too has gone, nothing can be told.
			unsigned long long again;
			if (!read_parent(cur, &parent, &again) || again != start)
				return 0;
			continue;
		}
		cur = parent;
		start = parent_start;
		parent = grandparent;
	}
	return 0;
}

long long controlling_terminal_of(int pid)
{
	char text[STAT_TEXT_SIZE];
	const char *fields = read_stat_fields(pid, text);
	char state;
	int ppid, pgid, session, tty;

	if (fields == NULL ||
	    sscanf(fields, "%c %d %d %d %d", &state, &ppid, &pgid, &session, &tty) != 5)
		return -1;
	return (long long)(unsigned)tty;
}

int process_group_of(int pid)
{
	char text[STAT_TEXT_SIZE];
	const char *fields;
	char state;
	int ppid, pgid;

	fields = read_stat_fields(pid, text);
	if (fields == NULL)
		return -1;
	if (sscanf(fields, "%c %d %d", &state, &ppid, &pgid) != 3 || pgid <= 0)
		return -1;
	return pgid;
}

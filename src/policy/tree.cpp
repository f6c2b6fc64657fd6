#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "tree.h"

enum {
	PROC_NAME_SIZE = 64,
	STAT_TEXT_SIZE = 512,
	// Ancestors read per question: bounds the cost of a call that
	// waits in the kernel while we walk, whatever the tree's depth.
	WALK_LIMIT = 48,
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

int is_in_sandbox_tree(int pid, int child_pid, int supervisor_pid)
{
	char text[STAT_TEXT_SIZE];
	const char *fields;
	int cur, steps = 0;
	int ppid;
	char state;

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
	for (;;) {
		fields = read_stat_fields(cur, text);
		if (fields == NULL)
			return 0;
		if (sscanf(fields, "%c %d", &state, &ppid) != 2)
			return 0;
		// The supervisor's only children are the child and the orphans
		// of its tree, which the kernel hands to the supervisor as the
		// subreaper: an orphan stays a member.
		if (ppid == child_pid || ppid == supervisor_pid)
			return 1;
		if (++steps == WALK_LIMIT)
			return 0;
		// Nothing above init (or a kernel thread) leads back to the child.
		if (ppid <= 1)
			return 0;
		cur = ppid;
	}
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

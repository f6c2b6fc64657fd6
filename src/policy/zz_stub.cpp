// THROWAWAY STUB, never committed.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include "path_rules.h"
#include "tree.h"

// Falls back to tid itself when the status file cannot be read or holds no usable Tgid, so callers
// get no error value.
int thread_group_of(int tid)
{
	char name[64], buf[1024];
	snprintf(name, sizeof(name), "/proc/%d/status", tid);
	int fd = open(name, O_RDONLY | O_CLOEXEC);
	if (fd < 0) return tid;
	ssize_t n = read(fd, buf, sizeof(buf) - 1);
	close(fd);
	if (n <= 0) return tid;
	buf[n] = 0;
	// The leading newline ties the match to the start of a line, so a process name holding "Tgid:"
	// is not taken for the field. t + 6 skips the newline and those five characters.
	char *t = strstr(buf, "\nTgid:");
	int v = 0;
	if (!t || sscanf(t + 6, "%d", &v) != 1 || v <= 0) return tid;
	return v;
}

int is_in_sandbox_tree(int pid, int child, int supervisor)
{
	if (pid <= 0 || pid == supervisor) return 0;
	if (pid == child) return 1;
	int cur = thread_group_of(pid);
	if (cur == supervisor || cur <= 1) return 0;
	for (int steps = 0;;) {
		if (cur == child) return 1;
		if (cur == supervisor) return 0;
		char name[64], buf[512];
		snprintf(name, sizeof(name), "/proc/%d/stat", cur);
		int fd = open(name, O_RDONLY | O_CLOEXEC);
		if (fd < 0) return 0;
		ssize_t n = read(fd, buf, sizeof(buf) - 1);
		close(fd);
		if (n <= 0) return 0;
		buf[n] = 0;
		char *r = strrchr(buf, ')');
		if (!r || !r[1] || !r[2]) return 0;
		char st; int pp;
		if (sscanf(r + 2, "%c %d", &st, &pp) != 2) return 0;
		if (pp == child) return 1;
		if (++steps == 48) return 0;
		if (pp <= 1) return 0;
		cur = pp;
	}
}

int is_subpath(const char *path, const char *prefix)
{
	// An empty prefix matches nothing, so an empty hidden_root hides no path.
	if (!prefix || !*prefix) return 0;
	// The root needs its own case: in the general test /usr would fail, because the character
	// after the prefix is u, neither a slash nor the end.
	if (!strcmp(prefix, "/")) return path[0] == '/';
	size_t m = strlen(prefix);
	// The prefix /p/a covers /p/a and /p/a/b but not /p/ab.
	return !strncmp(path, prefix, m) && (path[m] == 0 || path[m] == '/');
}

int list_has_subpath(const str_list *l, const char *path)
{
	for (uint64_t i = 0; i < l->count; i++)
		if (l->items[i] && *l->items[i] && is_subpath(path, l->items[i])) return 1;
	return 0;
}

static int exact(const str_list *l, const char *p)
{
	for (uint64_t i = 0; i < l->count; i++)
		if (!strcmp(l->items[i], p)) return 1;
	return 0;
}

int is_single_path_allowed(const sandbox_policy *policy, const char *path, int mode,
			   int child_pid, int supervisor_pid, int canonical)
{
	if (!strncmp(path, "/proc/", 6) && path[6] >= '0' && path[6] <= '9') {
		int pid = (int)strtol(path + 6, NULL, 10);
		if (!is_in_sandbox_tree(pid, child_pid, supervisor_pid)) return 0;
		if (mode != ACCESS_WRITE && mode != ACCESS_DELETE) return 1;
		const char *s = path + 6;
		while (*s >= '0' && *s <= '9') s++;
		// For a change, /proc/42/fd/3 passes, while /proc/42/fd without a further slash and
		// /proc/42/mem are refused.
		return !strncmp(s, "/fd/", 4);
	}
	int hidden = canonical && is_subpath(path, policy->hidden_root) && !list_has_subpath(&policy->exposed, path);
	int de = exact(&policy->denied_exact, path);
	if (policy->denied_single[0] && !strcmp(path, policy->denied_single)) return 0;
	int ds = list_has_subpath(&policy->denied_subtrees, path);
	// A hidden path may still be statted if metadata_only names it exactly; a match in
	// denied_exact or denied_subtrees has no such exception.
	if (hidden || de || ds)
		return mode == ACCESS_STAT && !de && !ds && exact(&policy->metadata_only, path);
	if (mode != ACCESS_WRITE && mode != ACCESS_DELETE) return 1;
	if (list_has_subpath(&policy->read_only, path)) return 0;
	if (mode == ACCESS_DELETE && exact(&policy->undeletable, path)) return 0;
	// Without canonical, neither hidden_root nor writable has been consulted, so this 1 means only
	// that no denial matched.
	if (!canonical) return 1;
	if (!strcmp(path, "/dev/null") || is_subpath(path, "/dev/fd") || list_has_subpath(&policy->writable, path)) return 1;
	return 0;
}

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "path_rules.h"
#include "tree.h"

// Windows programs and scripts that a WSL host would run natively,
// outside anything this sandbox can see.
static const char *const windows_suffixes[] = {".exe", ".cmd", ".bat", ".ps1", ".com"};

int is_subpath(const char *path, const char *prefix)
{
	size_t len;

	if (prefix == NULL || prefix[0] == 0)
		return 0;
	if (prefix[0] == '/' && prefix[1] == 0)
		return path[0] == '/';
	len = strlen(prefix);
	// "/home" covers "/home" and "/home/a", never "/homework".
	return strncmp(path, prefix, len) == 0 && (path[len] == 0 || path[len] == '/');
}

int list_has_subpath(const str_list *list, const char *path)
{
	for (uint64_t i = 0; i < list->count; i++) {
		if (is_subpath(path, list->items[i]))
			return 1;
	}
	return 0;
}

// 1 when path is byte for byte one of the entries.
static int list_has_exact(const str_list *list, const char *path)
{
	for (uint64_t i = 0; i < list->count; i++) {
		if (list->items[i] != NULL && strcmp(list->items[i], path) == 0)
			return 1;
	}
	return 0;
}

static int is_digit(char c)
{
	return c >= '0' && c <= '9';
}

static int is_change(int mode)
{
	return mode == ACCESS_WRITE || mode == ACCESS_DELETE;
}

// /proc/<pid>/...: only processes of the tree may be looked at, and of
// theirs only the descriptor entries may be written, which is how
// programs reopen their own descriptors. Nothing else of the policy applies.
static int judge_proc_pid(const char *path, int mode, int child_pid, int supervisor_pid)
{
	const char *digits = path + 6;
	long value = strtol(digits, NULL, 10);
	// A number past the pid range names no process; narrowing it to int
	// could alias a member's pid.
	int pid = value > INT_MAX ? -1 : (int)value;
	const char *rest = digits;

	if (!is_in_sandbox_tree(pid, child_pid, supervisor_pid))
		return 0;
	if (!is_change(mode))
		return 1;
	while (is_digit(*rest))
		rest++;
	return strncmp(rest, "/fd/", 4) == 0;
}

static int is_host_side(const char *path)
{
	return is_subpath(path, "/mnt") || is_subpath(path, "/run/WSL") ||
	       strcmp(path, "/init") == 0;
}

// 1 when the host would run this path itself: the WSL entry points, or a
// name ending like a Windows program or script. The last four bytes of the
// whole path count, whatever its last component looks like.
static int is_host_program(const char *path)
{
	size_t len = strlen(path);

	if (strcmp(path, "/init") == 0 || is_subpath(path, "/run/WSL"))
		return 1;
	if (len < 4)
		return 0;
	for (size_t i = 0; i < sizeof(windows_suffixes) / sizeof(windows_suffixes[0]); i++) {
		if (strcasecmp(path + len - 4, windows_suffixes[i]) == 0)
			return 1;
	}
	return 0;
}

// 1 when a component is .git in any case (".gitignore" is not): a
// repository's hooks and config run code on the next git command.
static int has_git_component(const char *path)
{
	for (const char *p = strchr(path, '/'); p != NULL; p = strchr(p + 1, '/')) {
		if (strncasecmp(p + 1, ".git", 4) == 0 && (p[5] == 0 || p[5] == '/'))
			return 1;
	}
	return 0;
}

static int matches_write_pattern(const sandbox_policy *policy, const char *path)
{
	if (policy->write_regexes == NULL)
		return 0;
	for (uint64_t i = 0; i < policy->write_patterns.count; i++) {
		if (regexec(&policy->write_regexes[i], path, 0, NULL, 0) == 0)
			return 1;
	}
	return 0;
}

int is_single_path_allowed(const sandbox_policy *policy, const char *path, int mode, int child_pid,
			   int supervisor_pid, int canonical)
{
	int hidden, denied_exact, denied_subtree;

	if (strncmp(path, "/proc/", 6) == 0 && is_digit(path[6]))
		return judge_proc_pid(path, mode, child_pid, supervisor_pid);

	if (is_host_side(path)) {
		if (mode == ACCESS_EXEC && is_host_program(path))
			return 0;
		// The Windows side is reached only where the policy names it.
		if (canonical && !list_has_subpath(&policy->exposed, path) &&
		    !list_has_subpath(&policy->writable, path) &&
		    !(mode == ACCESS_STAT && list_has_exact(&policy->metadata_only, path)))
			return 0;
	}

	// Hiding is judged on where a path really leads, so only on canonical
	// checks; the lexical form could name a hidden place by a detour.
	hidden = canonical && is_subpath(path, policy->hidden_root) &&
		 !list_has_subpath(&policy->exposed, path);

	denied_exact = list_has_exact(&policy->denied_exact, path);
	if (policy->denied_single != NULL && policy->denied_single[0] != 0 &&
	    strcmp(path, policy->denied_single) == 0)
		return 0;
	denied_subtree = list_has_subpath(&policy->denied_subtrees, path);

	// A merely hidden path may still show its metadata when listed
	// exactly; a denied one shows nothing.
	if (hidden || denied_exact || denied_subtree)
		return mode == ACCESS_STAT && !denied_exact && !denied_subtree &&
		       list_has_exact(&policy->metadata_only, path);

	if (!is_change(mode))
		return 1;

	if (has_git_component(path) && !list_has_subpath(&policy->git_writable, path))
		return 0;
	if (list_has_subpath(&policy->read_only, path))
		return 0;
	if (mode == ACCESS_DELETE && list_has_exact(&policy->undeletable, path))
		return 0;

	// The lexical check only refuses; permission to change is earned on
	// the canonical path, which is what the kernel will touch.
	if (!canonical)
		return 1;

	if (strcmp(path, "/dev/null") == 0 || is_subpath(path, "/dev/fd") ||
	    list_has_subpath(&policy->writable, path))
		return 1;
	return matches_write_pattern(policy, path);
}

// 1 when any entry of the list lies at or below `path`.
static int list_has_entry_below(const str_list *list, const char *path)
{
	for (uint64_t i = 0; i < list->count; i++) {
		if (list->items[i] != NULL && is_subpath(list->items[i], path))
			return 1;
	}
	return 0;
}

int holds_protected_entry(const sandbox_policy *policy, const char *path)
{
	const char *single = policy->denied_single;

	// The names the rules protect would come out under another name, one
	// that no rule matches. The hidden root counts: moving one of its
	// ancestors would show what it hides.
	return list_has_entry_below(&policy->read_only, path) ||
	       list_has_entry_below(&policy->undeletable, path) ||
	       list_has_entry_below(&policy->denied_subtrees, path) ||
	       list_has_entry_below(&policy->denied_exact, path) ||
	       (single != NULL && single[0] != 0 && is_subpath(single, path)) ||
	       (policy->hidden_root != NULL && policy->hidden_root[0] != 0 &&
		is_subpath(policy->hidden_root, path));
}

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "path_rules.h"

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

// The first entry of the subtree list that matches `path`, or NULL.
static const char *list_find_subpath(const str_list *list, const char *path)
{
	for (uint64_t i = 0; i < list->count; i++) {
		if (is_subpath(path, list->items[i]))
			return list->items[i];
	}
	return NULL;
}

int list_has_subpath(const str_list *list, const char *path)
{
	return list_find_subpath(list, path) != NULL;
}

// The entry that is byte for byte `path`, or NULL.
static const char *list_find_exact(const str_list *list, const char *path)
{
	for (uint64_t i = 0; i < list->count; i++) {
		if (list->items[i] != NULL && strcmp(list->items[i], path) == 0)
			return list->items[i];
	}
	return NULL;
}

static int is_digit(char c)
{
	return c >= '0' && c <= '9';
}

static int is_change(int mode)
{
	return mode == ACCESS_WRITE || mode == ACCESS_DELETE;
}

long proc_pid_of(const char *path)
{
	if (strncmp(path, "/proc/", 6) != 0 || !is_digit(path[6]))
		return -1;
	return strtol(path + 6, NULL, 10);
}

// /proc/<pid>/...: only processes of the tree may be looked at, and of
// theirs only the descriptor entries may be written, which is how
// programs reopen their own descriptors. Nothing else of the policy applies.
static int judge_proc_pid(const char *path, int mode, int tree_member, rule_reason *why)
{
	long value = proc_pid_of(path);
	const char *rest = path + 6;

	if (!tree_member)
		return note_rule(why, 0, RULE_PROC_OUTSIDE, NULL, value);
	if (!is_change(mode))
		return note_rule(why, 1, RULE_PROC_MEMBER, NULL, value);
	while (is_digit(*rest))
		rest++;
	if (strncmp(rest, "/fd/", 4) == 0)
		return note_rule(why, 1, RULE_PROC_FD, NULL, value);
	return note_rule(why, 0, RULE_PROC_NOT_FD, NULL, value);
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

// A component .git in any case (".gitignore" is not one): a repository's
// hooks and config run code on the next git command.
const char *find_git_component(const char *path)
{
	for (const char *p = strchr(path, '/'); p != NULL; p = strchr(p + 1, '/')) {
		if (strncasecmp(p + 1, ".git", 4) == 0 && (p[5] == 0 || p[5] == '/'))
			return p;
	}
	return NULL;
}

// The first write pattern that matches `path`, or NULL.
static const char *find_write_pattern(const sandbox_policy *policy, const char *path)
{
	if (policy->write_regexes == NULL)
		return NULL;
	for (uint64_t i = 0; i < policy->write_patterns.count; i++) {
		if (regexec(&policy->write_regexes[i], path, 0, NULL, 0) == 0)
			return policy->write_patterns.items[i];
	}
	return NULL;
}

int judge_path_rules(const sandbox_policy *policy, const char *path, int mode, int tree_member,
		     int canonical, rule_reason *why)
{
	const char *exposed, *denied_exact, *denied_subtree, *entry;
	int host_side, under_root, hidden;

	if (proc_pid_of(path) >= 0)
		return judge_proc_pid(path, mode, tree_member, why);

	// `exposed` is looked up only where a canonical check needs it.
	host_side = is_host_side(path);
	under_root = canonical && is_subpath(path, policy->hidden_root);
	exposed = canonical && (host_side || under_root) ? list_find_subpath(&policy->exposed, path)
							 : NULL;
	if (host_side) {
		if (mode == ACCESS_EXEC && is_host_program(path))
			return note_rule(why, 0, RULE_HOST_PROGRAM);
		// The Windows side is reached only where the policy names it.
		if (canonical && exposed == NULL && !list_has_subpath(&policy->writable, path) &&
		    !(mode == ACCESS_STAT && list_find_exact(&policy->metadata_only, path)))
			return note_rule(why, 0, RULE_HOST_UNNAMED);
	}

	// Hiding is judged on where a path really leads, so only on canonical
	// checks; the lexical form could name a hidden place by a detour.
	hidden = under_root && exposed == NULL;

	// The report is out of the tree's reach by every name the rules see:
	// a line the command could write would be read as the sandbox's own.
	if (policy->report_place != NULL && strcmp(path, policy->report_place) == 0)
		return note_rule(why, 0, RULE_REPORT, policy->report_place);

	denied_exact = list_find_exact(&policy->denied_exact, path);
	if (policy->denied_single != NULL && policy->denied_single[0] != 0 &&
	    strcmp(path, policy->denied_single) == 0)
		return note_rule(why, 0, RULE_DENIED_SINGLE, policy->denied_single);
	denied_subtree = list_find_subpath(&policy->denied_subtrees, path);

	// A merely hidden path may still show its metadata when listed
	// exactly; a denied one shows nothing.
	if (denied_exact)
		return note_rule(why, 0, RULE_DENIED_EXACT, denied_exact);
	if (denied_subtree)
		return note_rule(why, 0, RULE_DENIED_SUBTREE, denied_subtree);
	if (hidden) {
		entry = mode == ACCESS_STAT ? list_find_exact(&policy->metadata_only, path) : NULL;
		if (entry != NULL)
			return note_rule(why, 1, RULE_METADATA, entry);
		return note_rule(why, 0, RULE_HIDDEN, policy->hidden_root);
	}

	if (!is_change(mode)) {
		if (!canonical)
			return note_rule(why, 1, RULE_LEXICAL);
		// On the host side, E is what named the path.
		if (under_root || exposed != NULL)
			return note_rule(why, 1, RULE_EXPOSED, exposed);
		return note_rule(why, 1, RULE_NOT_HIDDEN, policy->hidden_root);
	}

	if (find_git_component(path) != NULL && !list_has_subpath(&policy->git_writable, path))
		return note_rule(why, 0, RULE_GIT);
	if ((entry = list_find_subpath(&policy->read_only, path)) != NULL)
		return note_rule(why, 0, RULE_READ_ONLY, entry);
	if (mode == ACCESS_DELETE && (entry = list_find_exact(&policy->undeletable, path)) != NULL)
		return note_rule(why, 0, RULE_UNDELETABLE, entry);

	// The lexical check only refuses; permission to change is earned on
	// the canonical path, which is what the kernel will touch.
	if (!canonical)
		return note_rule(why, 1, RULE_LEXICAL);

	if (strcmp(path, "/dev/null") == 0)
		return note_rule(why, 1, RULE_DEV_NULL);
	if (is_subpath(path, "/dev/fd"))
		return note_rule(why, 1, RULE_DEV_FD);
	if ((entry = list_find_subpath(&policy->writable, path)) != NULL)
		return note_rule(why, 1, RULE_WRITABLE, entry);
	if ((entry = find_write_pattern(policy, path)) != NULL)
		return note_rule(why, 1, RULE_WRITE_PATTERN, entry);
	return note_rule(why, 0, RULE_NOT_WRITABLE);
}

// The first entry of the list that lies at or below `path`, or NULL.
static const char *list_entry_below(const str_list *list, const char *path)
{
	for (uint64_t i = 0; i < list->count; i++) {
		if (list->items[i] != NULL && is_subpath(list->items[i], path))
			return list->items[i];
	}
	return NULL;
}

int holds_protected_entry(const sandbox_policy *policy, const char *path)
{
	return judge_protected_entry(policy, path, NULL);
}

int judge_protected_entry(const sandbox_policy *policy, const char *path, rule_reason *why)
{
	const char *single = policy->denied_single;
	const char *entry;

	// The names the rules protect would come out under another name, one
	// that no rule matches. The hidden root counts: moving one of its
	// ancestors would show what it hides.
	if ((entry = list_entry_below(&policy->read_only, path)) != NULL)
		return !note_rule(why, 0, RULE_RENAME_READ_ONLY, entry);
	if ((entry = list_entry_below(&policy->undeletable, path)) != NULL)
		return !note_rule(why, 0, RULE_RENAME_UNDELETABLE, entry);
	if ((entry = list_entry_below(&policy->denied_subtrees, path)) != NULL)
		return !note_rule(why, 0, RULE_RENAME_DENIED_SUBTREE, entry);
	if ((entry = list_entry_below(&policy->denied_exact, path)) != NULL)
		return !note_rule(why, 0, RULE_RENAME_DENIED_EXACT, entry);
	if (single != NULL && single[0] != 0 && is_subpath(single, path))
		return !note_rule(why, 0, RULE_RENAME_DENIED_SINGLE, single);
	if (policy->hidden_root != NULL && policy->hidden_root[0] != 0 &&
	    is_subpath(policy->hidden_root, path))
		return !note_rule(why, 0, RULE_RENAME_HIDDEN, policy->hidden_root);
	if (policy->report_place != NULL && is_subpath(policy->report_place, path))
		return !note_rule(why, 0, RULE_RENAME_REPORT, policy->report_place);
	return 0;
}

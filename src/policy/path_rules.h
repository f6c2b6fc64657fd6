// May a process of the sandbox tree use one path in one way.
#pragma once

#include "policy.h"

// 1 when `path` equals `prefix` or lies below it; an empty prefix matches nothing.
int is_subpath(const char *path, const char *prefix);

// 1 when any entry of the subtree list matches `path`.
int list_has_subpath(const str_list *list, const char *path);

// The whole rule set for one absolute, normalized path: 1 allow, 0 refuse.
// `canonical` is 0 for the lexical check, 1 for a canonical one.
int is_single_path_allowed(const sandbox_policy *policy, const char *path, int mode,
			   int child_pid, int supervisor_pid, int canonical);

// 1 when a read_only, undeletable or denied entry, or the hidden root, lies
// at or below `path`: a rename of `path` would move it out of the rule's
// reach. Compares the strings only; nothing of the file system is read.
int holds_protected_entry(const sandbox_policy *policy, const char *path);

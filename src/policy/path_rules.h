// May a process of the sandbox tree use one path in one way.
#pragma once

#include "policy.h"
#include "reason.h"

// 1 when `path` equals `prefix` or lies below it; an empty prefix matches nothing.
int is_subpath(const char *path, const char *prefix);

// The "/" before the first component of `path` named .git in any letter
// case, or NULL: the component the G rule looks at.
const char *find_git_component(const char *path);

// 1 when any entry of the subtree list matches `path`.
int list_has_subpath(const str_list *list, const char *path);

// The number after /proc/ when `path` starts with /proc/<digit> (LONG_MAX
// when it is past the range), or -1: the paths judged by the process they
// name, and nothing else of the policy.
long proc_pid_of(const char *path);

// The whole rule set for one absolute, normalized path: 1 allow, 0 refuse;
// when `why` is not null it also records the rule that decided, in the
// policy's terms (reason.h). `canonical` is 0 for the lexical check, 1 for
// a canonical one. `tree_member` counts only for a /proc/<pid> path: 1 when
// that pid is a process of the sandbox tree (asked of the kernel by the
// caller, judge_single_path in inspect/path_verdict.h).
int judge_path_rules(const sandbox_policy *policy, const char *path, int mode, int tree_member,
		     int canonical, rule_reason *why);

// 1 when a read_only, undeletable or denied entry, or the hidden root, lies
// at or below `path`: a rename of `path` would move it out of the rule's
// reach. Compares the strings only; nothing of the file system is read.
int holds_protected_entry(const sandbox_policy *policy, const char *path);
// The same; when `why` is not null and an entry is held, it also records
// which entry (a refusal of the rename).
int judge_protected_entry(const sandbox_policy *policy, const char *path, rule_reason *why);

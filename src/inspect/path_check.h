// One path argument of one trapped call, judged from its address to the answer.
#pragma once

#include <stdint.h>

#include "../policy/policy.h"
#include "../policy/reason.h"

// A name of a rename: judged as a deletion, and refused when the policy
// protects an entry at or below it, which the rename would carry along.
enum { ACCESS_RENAME = 6 };

// The path rules (policy/path_rules.h) for a caller of the sandbox tree,
// delimited by the child and supervisor pids: a /proc/<pid> path is judged
// by whether /proc shows that pid in the tree. 1 allow, 0 refuse; the rule
// that decided goes into `why` when it is not null.
int judge_single_path(const sandbox_policy *policy, const char *path, int mode, int child_pid,
		      int supervisor_pid, int canonical, rule_reason *why);
// The same without the rule.
int is_single_path_allowed(const sandbox_policy *policy, const char *path, int mode,
			   int child_pid, int supervisor_pid, int canonical);

// 1 let through, 0 refuse (EACCES), or minus the errno the kernel itself
// would answer where that tells nothing the policy hides (see
// judge_absolute_path) or no file is involved: -EFAULT for a path at a null or
// unmapped address, -ENOENT for an empty path where the call takes none,
// -EBADF for an empty path on a descriptor that is not open. An empty path
// (or a null one) that `empty_path` lets act on dirfd is judged at the file
// behind dirfd, except for ACCESS_STAT.
int check_tracee_path(const sandbox_policy *policy, int listener, uint64_t id, int pid,
		      int dirfd, unsigned long path_addr, int mode, int follow,
		      int empty_path, int child_pid, int supervisor_pid);

// The same for a path the caller handed over inside a record that the
// supervisor has already copied (at most PATH_MAX_LEN bytes): the kernel uses
// those bytes, not a string that might run on in the caller's memory.
// 1 let through, 0 refuse; an empty string gives `empty_path` as is.
int check_copied_path(const sandbox_policy *policy, int listener, uint64_t id, int pid,
		      int dirfd, const char *path, int mode, int follow, int empty_path,
		      int child_pid, int supervisor_pid);

// 1 when the path passes an ACCESS_STAT check and exists (lstat).
int tracee_path_exists_visible(const sandbox_policy *policy, int listener, uint64_t id,
			       int pid, int dirfd, unsigned long path_addr, int child_pid,
			       int supervisor_pid);

// The forms of one path that the rules judge, in the order they are judged.
enum path_form {
	FORM_NONE,	 // refused before any form could be made
	FORM_LEXICAL,	 // absolute and normalized on its text
	FORM_CANONICAL,	 // links resolved but the last
	FORM_RESOLVED,	 // every link resolved
	FORM_DESCRIPTOR, // the file behind a descriptor entry
};

enum { PATH_TRACE_FORMS = 6 };

struct form_record {
	int form;
	int allowed;
	rule_reason why;
	char path[PATH_BUF_SIZE];
};

// Every form judged for one name, allowed or not (the policy tool's explain).
struct path_trace {
	int count;
	form_record forms[PATH_TRACE_FORMS];
};

// What decided one path argument. `judged` is copied only for a refusal, so
// recording costs an allowed call nothing but a few stores.
struct name_verdict {
	unsigned long addr;	    // where the caller keeps the name (set by the dispatcher)
	int allowed;
	int form;		    // the form the deciding rule judged
	rule_reason why;	    // that rule
	char judged[PATH_BUF_SIZE]; // that form, for a refusal
	path_trace *trace;	    // when set, every form is recorded there too
};

// check_copied_path, recording in `v` (when not null) the rule that decided.
int judge_copied_path(const sandbox_policy *policy, int listener, uint64_t id, int pid,
		      int dirfd, const char *path, int mode, int follow, int empty_path,
		      int child_pid, int supervisor_pid, name_verdict *v);

// check_tracee_path, recording in `v` (when not null) the rule that decided.
int judge_tracee_path(const sandbox_policy *policy, int listener, uint64_t id, int pid,
		      int dirfd, unsigned long path_addr, int mode, int follow,
		      int empty_path, int child_pid, int supervisor_pid, name_verdict *v);

// The judging part of check_tracee_path for a path already made absolute
// (steps after the string was read and the call confirmed): the lexical,
// canonical and resolved forms, as seen by thread `pid`. 1 allow, 0 refuse,
// or minus the errno the kernel's own lookup gives where it tells nothing
// the policy hides (ELOOP; with I, ENOENT for a hidden name on the way).
int judge_absolute_path(const sandbox_policy *policy, const char *absolute, int pid, int mode,
			int follow, int child_pid, int supervisor_pid, name_verdict *v);

// One path argument of one trapped call, judged from its address to the answer.
#pragma once

#include <stdint.h>

#include "../policy/policy.h"
#include "../policy/reason.h"
#include "path_verdict.h"
#include "waiting_call.h"

// Judges the path at `path_addr` in the caller's memory, relative to its
// descriptor `dirfd`, for a call of access mode `mode` (ACCESS_*) that
// follows a last symbolic link when `follow` is set. Returns 1 to let the
// call through, 0 to refuse it (EACCES, or the errno name_refusal_errno
// gives for the verdict), or minus the errno the kernel itself would answer
// where that tells nothing the policy hides (see judge_absolute_path) or no
// file is involved: -EFAULT for a path at a null or unmapped address,
// -ENOENT for an empty path where the call takes none, -EBADF for an empty
// path on a descriptor that is not open. An empty path (or a null one) that
// `empty_path` lets act on dirfd is judged at the file behind dirfd, except
// for ACCESS_STAT. A refusal made after reading the caller is confirmed
// with call_still_waits (RULE_CALL_GONE when the call has gone). The rule
// that decided, and where an allowed call acts, go into `v` when it is not
// null.
int judge_tracee_path(const waiting_call *w, int dirfd, unsigned long path_addr, int mode,
		      int follow, int empty_path, name_verdict *v);

// The same for a path the caller handed over inside a record that the
// supervisor has already copied (at most PATH_MAX_LEN bytes): the kernel uses
// those bytes, not a string that might run on in the caller's memory.
// Returns 1 let through, 0 refuse, or minus the kernel's errno as
// judge_absolute_path gives it; an empty string returns `empty_path` as is.
int judge_copied_path(const waiting_call *w, int dirfd, const char *path, int mode, int follow,
		      int empty_path, name_verdict *v);

// 1 when the path at `path_addr` (relative to `dirfd`) passes an
// ACCESS_STAT judgement and exists (lstat), else 0.
int tracee_path_exists_visible(const waiting_call *w, int dirfd, unsigned long path_addr);

// The judging part of judge_tracee_path for a path already made absolute
// (steps after the string was read and the call confirmed): the lexical,
// canonical and resolved forms, as seen by thread `pid`. 1 allow, 0 refuse,
// or minus the errno the kernel's own lookup gives where it tells nothing
// the policy hides (ELOOP; with I, ENOENT for a hidden name on the way).
int judge_absolute_path(const sandbox_policy *policy, const char *absolute, int pid, int mode,
			int follow, int child_pid, int supervisor_pid, name_verdict *v);

// The verdict on the file behind the supervisor's own descriptor `pin` (a
// copy of a caller's descriptor, or its working directory pinned), judged
// as a caller's descriptor is for a call that acts on it: the object
// judged is then the one a call carried out uses, whatever the caller's
// table holds meanwhile. 1 allow, 0 refuse; ACCESS_STAT is not judged.
int judge_pinned_file(const sandbox_policy *policy, int pin, int mode, int child_pid,
		      int supervisor_pid, name_verdict *v);

// Which error a refused path gets. A refusal says EACCES, but where the
// supervisor's own lookups already know what the kernel would answer, and
// that answer tells the command nothing the policy hides, it gets the
// kernel's answer; and with I a hidden path answers as one that does not
// exist. Every answer here is taken from the policy, the text of the path
// and the parts of the file system the command may see, never from whether
// a hidden file exists.
#pragma once

#include "../policy/policy.h"
#include "../policy/reason.h"
#include "path_verdict.h"

enum walk_result {
	WALK_CLEAR,   // nothing met that decides: the forms are judged as usual
	WALK_REFUSED, // a name the lookup passes through is refused: `met`, `why`
	WALK_LOOP,    // more symbolic links than the kernel follows, all visible
	WALK_UNKNOWN, // not walked (/proc, /dev/fd, too long): nothing proved
};

// Walks the absolute path `path` (".." kept) name by name as the kernel's
// lookup does, following every symbolic link but a last one when `follow`
// is 0. Every link met is judged as a name looked at; with `whole`, so is
// every directory a ".." climbs out of and a name where the lookup stops
// before the end (missing, or a file with names below it): each must be
// one the command may see, or hold an entry of E, W or M below it. The name
// refused goes into `met` (PATH_BUF_SIZE bytes) and its rule into `why`.
// Returns a walk_result: WALK_REFUSED only with `met` and `why` filled.
int walk_lookup(const sandbox_policy *policy, const char *path, int follow, int whole,
		int child_pid, int supervisor_pid, char *met, rule_reason *why);

// The errno for one refused name, from its verdict `v` (the form and rule
// that refused it): `mode` as judged, `follow` whether a last link is
// followed, `creates` whether the call makes the name (open with O_CREAT,
// mkdir, mknod, the new name of symlink, link and rename). EACCES unless:
// - with I, a hidden name that the command may not even look at: ENOENT,
//   or EACCES when the call creates it directly in a directory that may be
//   seen (as a directory that is not writable answers);
// - a visible name refused a change: the kernel's ENOENT when it is
//   missing and the call does not create it, or when its directory is
//   missing; ENOTDIR below a file; ENAMETOOLONG for a name too long.
int name_refusal_errno(const sandbox_policy *policy, const name_verdict *v, int mode, int follow,
		       int creates, int child_pid, int supervisor_pid);

// 1 when the absolute path may be looked at (an ACCESS_STAT judgement of
// its canonical form), else 0.
int may_see_path(const sandbox_policy *policy, const char *path, int child_pid, int supervisor_pid);

// The name of an answer for the report and the policy tool ("ENOENT"):
// one of the answers the rules give, or "EIO" for any other number.
const char *answer_name(int err);

// The answer to a signal whose target (a pid, or minus a process group) is
// outside the sandbox tree: ESRCH when no such process or group exists,
// as the kernel says to anyone, EPERM otherwise.
int outside_signal_errno(int target);

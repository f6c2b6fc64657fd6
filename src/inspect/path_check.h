// One path argument of one trapped call, judged from its address to the answer.
#pragma once

#include <stdint.h>

#include "../policy/policy.h"

// 1 let through, 0 refuse; for an empty string `empty_path` is returned as is.
int check_tracee_path(const sandbox_policy *policy, int listener, uint64_t id, int pid,
		      int dirfd, unsigned long path_addr, int mode, int follow,
		      int empty_path, int child_pid, int supervisor_pid);

// The same for a path the caller handed over inside a record that the
// supervisor has already copied (at most PATH_MAX_LEN bytes): the kernel uses
// those bytes, not a string that might run on in the caller's memory.
int check_copied_path(const sandbox_policy *policy, int listener, uint64_t id, int pid,
		      int dirfd, const char *path, int mode, int follow, int empty_path,
		      int child_pid, int supervisor_pid);

// 1 when the path passes an ACCESS_STAT check and exists (lstat).
int tracee_path_exists_visible(const sandbox_policy *policy, int listener, uint64_t id,
			       int pid, int dirfd, unsigned long path_addr, int child_pid,
			       int supervisor_pid);

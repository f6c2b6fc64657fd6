// The call being judged: what every judge of one notification reads about
// it, and the one question whether it is still waiting.
#pragma once

#include <linux/seccomp.h>

#include "../policy/policy.h"

// The call as the supervisor received it. Every judge reads it; nothing
// changes it.
struct waiting_call {
	const sandbox_policy *policy;
	int listener;			 // the seccomp listener the call came on
	const struct seccomp_notif *req; // its id, calling thread and arguments
	int child_pid;			 // the command: with the supervisor, delimits the tree
	int supervisor_pid;		 // this process
};

// 1 while the call still waits for its answer, 0 once it has gone (its
// caller was interrupted or ended). What was read from the caller's memory
// or its /proc entries belonged to the caller only if it still waits
// afterwards: a freed pid may name another process since.
int call_still_waits(const waiting_call *w);

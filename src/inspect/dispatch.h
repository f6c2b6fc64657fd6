// The supervisor's decision point for one notification.
#pragma once

#include <linux/seccomp.h>

#include "../policy/policy.h"

// Fills `resp` for `req`: continue, or a refusal with EACCES, EPERM or EEXIST.
void dispatch_notification(const sandbox_policy *policy, int listener,
			   const struct seccomp_notif *req, int child_pid,
			   int supervisor_pid, struct seccomp_notif_resp *resp);

// 1 when the dispatcher has a rule for system call `nr` of this build.
int is_judged_call(long nr);

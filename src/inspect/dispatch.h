// The supervisor's decision point for one notification.
#pragma once

#include <linux/seccomp.h>

#include "../policy/policy.h"
#include "call_judgement.h"

// Fills `resp` for `req`: continue (flags SECCOMP_USER_NOTIF_FLAG_CONTINUE,
// error 0), or a refusal (error -EACCES, -EPERM, -EEXIST, or the errno the
// kernel itself would give, as src/inspect/answers.h tells). In report-only
// mode (T 1) every refusal is turned into continue, but one of the
// refusal report's own path.
// Returns 1 when `resp` is to be sent, 0 when the call was answered
// already (a call carried out whose descriptor went with its answer).
int dispatch_notification(const sandbox_policy *policy, int listener,
			  const struct seccomp_notif *req, int child_pid, int supervisor_pid,
			  struct seccomp_notif_resp *resp);

// dispatch_notification, recording in `j` (when not null) what decided. In
// report-only mode a refused first name does not stop the second from being
// judged, so that the report names every refusal.
int dispatch_judged(const sandbox_policy *policy, int listener, const struct seccomp_notif *req,
		    int child_pid, int supervisor_pid, struct seccomp_notif_resp *resp,
		    call_judgement *j);

// What the supervisor learns once at start, before the first notification:
// the process group the command was started in (the launcher's), to which
// the command may hand the terminal's foreground back; and whether the
// command's core limit was forced to 0 (cores go to files), which no
// member may raise again.
void dispatch_set_start(int pgid, int cores_limited);

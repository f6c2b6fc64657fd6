// The supervisor's decision point for one notification.
#pragma once

#include <linux/seccomp.h>

#include "../policy/net_rules.h"
#include "../policy/policy.h"
#include "path_check.h"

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

// What a call was judged on, as far as the rules looked.
enum judged_kind {
	JUDGED_NOTHING, // no rule: continued unjudged
	JUDGED_PATHS,	// names[0 .. name_count - 1]
	JUDGED_ADDRESS, // address
	JUDGED_SIGNAL,	// why, target
	JUDGED_FIXED,	// why: a refusal that needs no argument judged
};

// The rules that decided one call, for the refusal report. Everything but
// the names' `trace` is set by dispatch_judged.
struct call_judgement {
	int kind; // JUDGED_*
	int mode; // access mode of the names
	int name_count;
	name_verdict names[2];
	address_verdict address;
	rule_reason why;
	int answer; // the errno the rules gave, 0 when they let the call go on;
		    // in report-only mode `resp` may say continue all the same
};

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

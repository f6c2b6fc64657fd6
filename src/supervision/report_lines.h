// The lines of the refusal report (policy keys V and T), written by the
// supervisor: a first line with the mode and the policy, one JSON line for
// every refused call, and a last line when lines were lost. A line is
// written in one write that never blocks, so that reporting never holds up
// the judging of calls. Opening the report is report_file.h's; building a
// line, report_json.h's; whether a refusal holds, the dispatcher's.
#pragma once

#include <linux/seccomp.h>
#include <stdint.h>

#include "../policy/policy.h"

// A line never passes this size: one write of it to a pipe is atomic, so
// lines are never interleaved or cut by a reader that takes them in parts.
enum { REPORT_LINE_SIZE = 4096 };

struct report_state {
	int fd;		  // -1: no report
	int is_socket;	  // written with send(MSG_DONTWAIT)
	int report_only;  // T 1: refusals are reported, then allowed
	int torn;	  // the last write was cut: begin the next on a fresh line
	uint64_t lines;	  // lines written whole
	uint64_t dropped; // lines lost to a full disk, a full pipe or a gone reader
};

// Supervisor, before the command runs: takes over the launcher's descriptor
// and writes the first line, which names the mode and carries the policy
// text. Without a report (report_fd -1) it only sets r->fd to -1.
void report_begin(report_state *r, const sandbox_policy *policy, const char *policy_text);

// dispatch_judged, then one line for each refused name or call the rules
// answered with an error (none for a caller that is gone), marked
// "enforced":false where report-only mode let the call go on. Allocates
// nothing; a line that cannot be written at once is dropped and counted.
// Returns what dispatch_judged returns: 1 when `resp` is to be sent.
int dispatch_and_report(report_state *r, const sandbox_policy *policy, int listener,
			const struct seccomp_notif *req, int child_pid, int supervisor_pid,
			struct seccomp_notif_resp *resp);

// Supervisor, at the end: a last line with the number of lines dropped,
// when there were any.
void report_end(report_state *r);

// The refusal report (policy keys V and T): one JSON line for every refused
// call, written without ever holding up the judging of calls.
#pragma once

#include <linux/seccomp.h>
#include <stddef.h>
#include <stdint.h>

#include "../policy/policy.h"

// A line never passes this size: one write of it to a pipe is atomic, so
// lines are never interleaved or cut by a reader that takes them in parts.
enum { REPORT_LINE_SIZE = 4096 };

struct report_state {
	int fd;		 // -1: no report
	int is_socket;	 // written with send(MSG_DONTWAIT)
	int report_only; // T 1: refusals are reported, then allowed
	int torn;	 // the last write was cut: begin the next on a fresh line
	uint64_t lines;	 // lines written whole
	uint64_t dropped; // lines lost to a full disk, a full pipe or a gone reader
};

// Launcher, before anything starts: opens the report that V names (an
// absolute path, opened for appending and created with mode 0600, or the
// number of a descriptor passed open) into policy->report_fd, a descriptor
// above 2 that is closed on exec and never blocks. Without V, report_fd
// stays -1. 0 on success; -1 with a one-line reason in `why` when V cannot
// be used or T is given without V.
int open_report(sandbox_policy *policy, char *why, size_t size);

// Supervisor, before the command runs: takes over the launcher's descriptor
// and writes the first line, which names the mode and carries the policy
// text.
void report_begin(report_state *r, const sandbox_policy *policy, const char *policy_text);

// dispatch_notification, plus one line for each refused name or call; in
// report-only mode a refusal is then turned into continue. Allocates
// nothing; a line that cannot be written at once is dropped and counted.
void dispatch_and_report(report_state *r, const sandbox_policy *policy, int listener,
			 const struct seccomp_notif *req, int child_pid, int supervisor_pid,
			 struct seccomp_notif_resp *resp);

// Supervisor, at the end: a last line with the number of lines dropped,
// when there were any.
void report_end(report_state *r);

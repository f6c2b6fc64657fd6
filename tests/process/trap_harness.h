// One trapped call, judged by the test's own code: a forked child installs
// a filter that sends system call `nr` to a listener, forks a tracee that
// makes the call, and hands the notification to `judge`. The tracee never
// gets a continue: the call always fails with ENOTSUP, so nothing a row
// describes (an outside address, say) is ever carried out.
#pragma once

#include <linux/seccomp.h>

// Makes the trapped call in the tracee.
typedef void (*tracee_call)(const void *arg);
// Judges the notification in the filter's owner; returns a verdict >= 0.
typedef int (*notification_judge)(int listener, const struct seccomp_notif *req, const void *arg);

// The judge's verdict, or -1 when the harness itself failed (no
// notification within the bound, a failed fork or filter).
int judge_one_trapped_call(long nr, tracee_call call, notification_judge judge, const void *arg);

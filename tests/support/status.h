// Names for the numbers a failed test would otherwise print bare: errno
// values and signals.
#pragma once

#include <stddef.h>

// "EACCES" for EACCES; NULL for a number that is no errno value.
const char *errno_name(int err);

// "EACCES (13)", "0 (success)", or the number alone when it has no name.
// Writes into `out` and returns it.
const char *describe_errno(int err, char *out, size_t size);

// "SIGKILL" for SIGKILL; NULL for a number that is no signal.
const char *signal_name(int sig);

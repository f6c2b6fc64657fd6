// Opening the refusal report (policy key V) in the launcher, and keeping it
// out of the command's reach: a line the command could write, or a link it
// planted in the report's place, would be taken for the sandbox's own.
#pragma once

#include <stddef.h>

#include "../policy/policy.h"

// Launcher, before anything starts: opens the report that V names (an
// absolute path, opened for appending and created with mode 0600, or the
// number of a descriptor passed open) into policy->report_fd, a descriptor
// above 2 that is closed on exec and never blocks, and sets
// policy->report_place to the report's canonical path when it is a file
// with a name (the rules then refuse that name to the command). Without V,
// report_fd stays -1 and report_place NULL.
// Returns 0 on success (with or without V); -1 with a one-line reason in
// `why` (at most `size` bytes) when V cannot be used, the report lies
// within the command's reach, or T is given without V.
int open_report(sandbox_policy *policy, char *why, size_t size);

// The process that holds the listener, judges every trapped call and reaps
// the sandbox tree.
#pragma once

#include "../policy/policy.h"

// Never returns. `status_read`/`status_write` are the status pipe's ends.
[[noreturn]] void run_supervisor(const sandbox_policy *policy, char **argv, int status_read,
				 int status_write);

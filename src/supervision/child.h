// The process that confines itself and becomes the command.
#pragma once

#include <signal.h>

#include "../policy/policy.h"

// Never returns: ends in execvp or _exit. `own_sock` is the child's end of
// the hand-over socket, `peer_sock` the supervisor's.
[[noreturn]] void run_child(const sandbox_policy *policy, char **argv, const sigset_t *saved_mask,
			    int own_sock, int peer_sock, int status_pipe_write);

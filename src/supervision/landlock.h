// The kernel-enforced layer under the supervisor: a Landlock domain that the
// command's process puts on itself from the policy, before its seccomp
// filter. The supervisor answers "continue" and the kernel then reads the
// path again; whatever the path names by then, the layer still bounds what
// the kernel lets the call reach.
#pragma once

#include "../policy/policy.h"

// The running kernel's Landlock ABI, or 0 when it has none (or has it
// turned off).
int landlock_abi(void);

// Confines the calling process with the layer built from `policy`, its rules
// on the places the policy lets be read, written or executed and on the
// files behind the descriptors the command will inherit. Needs
// PR_SET_NO_NEW_PRIVS and a single thread. Returns 1 when the layer is in
// place, 0 when the kernel cannot give it and the policy does not require
// it (K), -1 when the process must not go on.
int apply_landlock_layer(const sandbox_policy *policy);

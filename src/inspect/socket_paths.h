// bind of a Unix-domain socket to a path makes a file there.
#pragma once

#include <stdint.h>

#include "../policy/net_rules.h"
#include "../policy/policy.h"
#include "waiting_call.h"

// bind(fd, addr, len): an AF_UNIX address with a path is judged as a write
// of that path, relative to the caller's working directory as the kernel
// reads it. Unnamed and abstract addresses, other families and lengths the
// kernel rejects are left to it. Returns 1 to let the call through, 0 to
// refuse it (EACCES: a loop of links or a hidden name on the way included,
// and an address that cannot be read). The rule that decided goes into `a`
// when it is not null, with the address for a refusal.
int judge_unix_bind(const waiting_call *w, uint64_t addr, uint64_t len, address_verdict *a);

// The errno for a connect or sendto to a Unix path that the network rules
// refused (`a` holds the refused address): EACCES, but with O, where the
// path may be seen, what the kernel answers when nothing could be reached
// there anyway: ENOENT (or ENOTDIR) for a missing name, ECONNREFUSED for a
// file that is no socket or one no socket is bound to any more. A hidden
// path answers as the path rules answer a lookup (ENOENT with I). Returns
// that errno, never 0.
int unix_connect_errno(const waiting_call *w, const address_verdict *a);

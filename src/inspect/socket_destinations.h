// Where a socket call sends: the destination address read out of the
// caller's memory and judged by the network rules (policy/net_rules.h),
// with the kernel asked whether an address is this machine's and, under
// O, whether a process of the tree holds the socket it reaches.
#pragma once

#include <stdint.h>

#include "../policy/net_rules.h"
#include "../policy/policy.h"
#include "waiting_call.h"

// Judges the destination at `addr` (`len` bytes as passed) in the caller's
// memory. Returns 1 to allow, 0 to refuse (EACCES; an unreadable address,
// or a call no longer waiting once it was read, included). The child and
// supervisor pids of `w` delimit the sandbox tree, whose own sockets O lets
// it reach. The rule that decided goes into `v` when it is not null, with
// the bytes judged (those of a call carried out, or those reported).
int judge_sockaddr(const waiting_call *w, uint64_t addr, uint64_t len, address_verdict *v);

// The destination of a sendmsg: the msghdr at `msghdr_addr` in the caller's
// memory is copied, and a named destination judged like connect's. Returns
// 1 to allow (a msghdr without a name too: it goes to the connected peer),
// 0 to refuse (an unreadable msghdr included). The rule that decided goes
// into `v` when it is not null, with the address for a refusal.
int judge_msghdr_destination(const waiting_call *w, uint64_t msghdr_addr, address_verdict *v);

// The destinations of a sendmmsg: each of the first `vlen` headers of the
// mmsghdr vector at `vec_addr`, judged as judge_msghdr_destination does.
// Returns 1 to allow, 0 to refuse (one refused or unreadable header refuses
// all, and is the one recorded in `v` when it is not null).
int judge_mmsghdr_destinations(const waiting_call *w, uint64_t vec_addr, uint64_t vlen,
			       address_verdict *v);

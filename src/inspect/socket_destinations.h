// Where a socket call sends: the destination address read out of the
// caller's memory and judged by the network rules (policy/net_rules.h),
// with the kernel asked whether an address is this machine's and, under
// O, whether a process of the tree holds the socket it reaches.
#pragma once

#include <stdint.h>

#include "../policy/net_rules.h"
#include "../policy/policy.h"

// Judges the destination at `addr` (`len` bytes as passed) in the caller's
// memory: 1 allow, 0 refuse. The child and supervisor pids delimit the
// sandbox tree, whose own sockets O lets it reach.
int check_sockaddr(const sandbox_policy *policy, int listener, uint64_t id, int pid, uint64_t addr,
		   uint64_t len, int child_pid, int supervisor_pid);

// check_sockaddr, recording the rule that decided in `v` when it is not null.
int judge_sockaddr(const sandbox_policy *policy, int listener, uint64_t id, int pid, uint64_t addr,
		   uint64_t len, int child_pid, int supervisor_pid, address_verdict *v);

// The destination of a sendmsg: the msghdr at `msghdr_addr` in the caller's
// memory is copied, and a named destination judged like connect's. 1 allow,
// 0 refuse (an unreadable msghdr included).
int check_msghdr_destination(const sandbox_policy *policy, int listener, uint64_t id, int pid,
			     uint64_t msghdr_addr, int child_pid, int supervisor_pid);

// check_msghdr_destination, recording in `v` (when not null) the rule that
// decided and, for a refusal, the address.
int judge_msghdr_destination(const sandbox_policy *policy, int listener, uint64_t id, int pid,
			     uint64_t msghdr_addr, int child_pid, int supervisor_pid,
			     address_verdict *v);

// The destinations of a sendmmsg: each of the first `vlen` headers of the
// mmsghdr vector at `vec_addr`, judged as check_msghdr_destination does.
// 1 allow, 0 refuse (one refused or unreadable header refuses all, and is
// the one recorded in `v` when it is not null).
int judge_mmsghdr_destinations(const sandbox_policy *policy, int listener, uint64_t id, int pid,
			       uint64_t vec_addr, uint64_t vlen, int child_pid, int supervisor_pid,
			       address_verdict *v);

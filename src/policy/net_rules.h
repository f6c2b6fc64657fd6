// May a process of the sandbox tree reach a socket address.
#pragma once

#include <stdint.h>

#include "policy.h"

// Judges the destination at `addr` (`len` bytes as passed) in the caller's
// memory: 1 allow, 0 refuse.
int check_sockaddr(const sandbox_policy *policy, int listener, uint64_t id, int pid, uint64_t addr,
		   uint64_t len);

// The port rule for loopback and unspecified destinations: 1 allow, 0 refuse.
int is_port_allowed(const sandbox_policy *policy, int port);

// The destination of a sendmsg: the msghdr at `msghdr_addr` in the caller's
// memory is copied, and a named destination judged like connect's. 1 allow,
// 0 refuse (an unreadable msghdr included).
int check_msghdr_destination(const sandbox_policy *policy, int listener, uint64_t id, int pid,
			     uint64_t msghdr_addr);

// The destinations of a sendmmsg: each of the first `vlen` headers of the
// mmsghdr vector at `vec_addr`, judged as check_msghdr_destination does.
// 1 allow, 0 refuse (one refused or unreadable header refuses all).
int check_mmsghdr_destinations(const sandbox_policy *policy, int listener, uint64_t id, int pid,
			       uint64_t vec_addr, uint64_t vlen);

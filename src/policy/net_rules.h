// May a process of the sandbox tree reach a socket address.
#pragma once

#include <stdint.h>

#include "policy.h"
#include "reason.h"

// Judges the destination at `addr` (`len` bytes as passed) in the caller's
// memory: 1 allow, 0 refuse. The child and supervisor pids delimit the
// sandbox tree, whose own sockets O lets it reach.
int check_sockaddr(const sandbox_policy *policy, int listener, uint64_t id, int pid, uint64_t addr,
		   uint64_t len, int child_pid, int supervisor_pid);

// Addresses known to be this machine's without asking the kernel, in
// network order: 127.0.0.0/8 and 0.0.0.0/8 (4 bytes); ::, ::1 and those
// IPv4 ones mapped into IPv6 (16 bytes). Every other destination is asked
// of the kernel's routing (local_address.h) when a call is judged.
int is_loopback_inet(const unsigned char *addr4);
int is_loopback_inet6(const unsigned char *addr16);
// 1 for an IPv4-mapped IPv6 address (::ffff:a.b.c.d).
int is_mapped_inet(const unsigned char *addr16);

// The port rule for this machine's own destinations (loopback, unspecified
// and every address of its interfaces): 1 allow, 0 refuse.
int is_port_allowed(const sandbox_policy *policy, int port);

// The destination of a sendmsg: the msghdr at `msghdr_addr` in the caller's
// memory is copied, and a named destination judged like connect's. 1 allow,
// 0 refuse (an unreadable msghdr included).
int check_msghdr_destination(const sandbox_policy *policy, int listener, uint64_t id, int pid,
			     uint64_t msghdr_addr, int child_pid, int supervisor_pid);

// What decided one destination, for the refusal report.
struct address_verdict {
	rule_reason why;
	uint64_t length;     // the length argument as passed
	uint32_t size;	     // bytes kept in `bytes`: only for a refusal, else 0
	unsigned char bytes[128];
};

// check_sockaddr, recording the rule that decided in `v` when it is not null.
int judge_sockaddr(const sandbox_policy *policy, int listener, uint64_t id, int pid, uint64_t addr,
		   uint64_t len, int child_pid, int supervisor_pid, address_verdict *v);

// is_port_allowed, recording the rule in `why` when it is not null.
int judge_port(const sandbox_policy *policy, int port, rule_reason *why);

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

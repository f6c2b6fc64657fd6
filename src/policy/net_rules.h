// May a process of the sandbox tree reach a socket address: the rules on
// the address's bytes alone. Reading the address out of the caller and
// asking the kernel whose it is are socket_destinations' (src/inspect).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "policy.h"
#include "reason.h"

// Addresses known to be this machine's without asking the kernel, in
// network order: 127.0.0.0/8 and 0.0.0.0/8 (4 bytes); ::, ::1 and those
// IPv4 ones mapped into IPv6 (16 bytes). Every other destination is asked
// of the kernel's routing (kernel/local_address.h) when a call is judged.
int is_loopback_inet(const unsigned char *addr4);
int is_loopback_inet6(const unsigned char *addr16);
// 1 for an IPv4-mapped IPv6 address (::ffff:a.b.c.d).
int is_mapped_inet(const unsigned char *addr16);

// The port rule for this machine's own destinations (loopback, unspecified
// and every address of its interfaces): 1 allow, 0 refuse.
int is_port_allowed(const sandbox_policy *policy, int port);

// What decided one destination, for the refusal report.
struct address_verdict {
	rule_reason why;
	uint64_t length; // the length argument as passed
	uint32_t size;	 // bytes kept in `bytes`: only for a refusal, else 0
	unsigned char bytes[128];
};

// is_port_allowed, recording the rule in `why` when it is not null.
int judge_port(const sandbox_policy *policy, int port, rule_reason *why);

// Byte offsets inside the kernel's socket address records.
enum {
	FAMILY_SIZE = 2,
	UNIX_PATH_OFFSET = 2,
	UNIX_PATH_MAX = 108,
	IN_PORT_OFFSET = 2,
	IN_ADDR_OFFSET = 4,
	IN_SIZE = 16,
	IN6_PORT_OFFSET = 2,
	IN6_ADDR_OFFSET = 8,
	IN6_SCOPE_OFFSET = 24,
	IN6_SIZE = 28,
};

// The port in network order at `offset` of an address.
int port_at(const unsigned char *buf, int offset);

// The path of a pathname socket address of `n` bytes: the bytes after the
// family, at most UNIX_PATH_MAX, cut at the first NUL. `path` holds
// UNIX_PATH_MAX + 1 bytes.
void unix_path_of(const unsigned char *buf, size_t n, char *path);

// The rule for a Unix destination (`len` as passed, the first `n` bytes in
// `buf`): unnamed ones are the kernel's to judge; of the abstract and
// pathname ones only the name-service cache and the resolver are reached.
// 1 allow, 0 refuse; the rule that decided in `why` when it is not null.
int judge_unix_destination(const unsigned char *buf, uint64_t len, size_t n, rule_reason *why);

// Is a destination one of this machine's own addresses? Asked of the
// kernel's routing when a call is judged, never remembered: addresses come
// and go while the command runs.
#pragma once

#include <stdint.h>

// 1 when a route of this kind delivers to this machine's own sockets: a
// local address, a broadcast, or a multicast group (looped back to the
// machine's own members). A pure decision on the kernel's route type.
int is_route_to_this_machine(int route_type);

// 1 when the kernel routes `addr` (4 bytes for AF_INET, 16 for AF_INET6,
// network order; `scope_id` the interface of an IPv6 link-local address,
// or 0) to this machine, or when that cannot be told; 0 when the kernel
// routes it elsewhere or has no route for it. One RTM_GETROUTE request of
// the supervisor's network namespace, which is the command's: the tree may
// make no namespace of its own. Costs four system calls (socket, send,
// receive, close).
int is_address_of_this_machine(int family, const unsigned char *addr, uint32_t scope_id);

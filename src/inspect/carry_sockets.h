// The socket calls the supervisor carries out itself (key C): connect,
// sendto, sendmsg and sendmmsg whose destinations the rules judged and
// allowed. The kernel would read the destination out of the caller's
// memory a second time, after the judgement, where another thread may have
// changed it; carried out, the call goes to the very bytes judged, on the
// caller's own socket (the same open file, copied with pidfd_getfd), and a
// Unix path to the very socket file judged.
#pragma once

#include "../policy/net_rules.h"
#include "carry_out.h"
#include "trapped_calls.h"

// Carries out the socket call `w` of shape r->shape (SHAPE_SOCKADDR,
// SHAPE_MSGHDR, SHAPE_MMSGHDR) whose destination the rules allowed (`a`,
// the verdict on it), when sockets are carried out (carry_sockets) and the
// call names a destination. Leaves `out` at CARRIED_NOT otherwise: the
// kernel goes on with it.
void carry_socket_call(const waiting_call *w, const call_rule *r, const address_verdict *a,
		       carried_call *out);

// The seccomp filter programs, built from the table of trapped calls alone.
#pragma once

#include <linux/filter.h>

// Fills `prog` with a heap array of instructions: the calling-convention
// check, ENOSYS above the highest known number, then one block per number
// of the table in table order (its rows' register tests, each answering
// notify or an errno), and allow for everything else. When `handover_fd` is
// 0 or more, sendmsg on that descriptor with the hand-over's flags is let
// through: the listener has no reader until that message has gone.
// Rows that belong to one case (trap_case) are carried only when `cases`
// has that case's bit.
// Returns 0, or -1 when the array cannot be allocated or a block is too long
// for a jump.
int build_filter(struct sock_fprog *prog, int handover_fd, unsigned cases);
void free_filter(struct sock_fprog *prog);

// Installs, on top of the filter, a second one without a listener that
// refuses exactly what build_filter let through for the hand-over. An errno
// outranks allow, so from then on no sendmsg escapes the supervisor, whatever
// a later descriptor at that number is. 0, or -1 when it cannot be installed.
int install_handover_seal(int handover_fd);

// Installs `prog` with a new listener, whose descriptor it returns (-1 on
// failure). Where the kernel has it (5.19 and later), a call the supervisor
// has received waits killably: a signal with a handler no longer ends the
// wait with EINTR. Older kernels get the plain listener.
int install_filter_with_listener(const struct sock_fprog *prog);

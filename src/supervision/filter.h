// The seccomp filter program, built from the table of trapped calls alone.
#pragma once

#include <linux/filter.h>

// Fills `prog` with a heap array of instructions: the calling-convention
// check, then one comparison per trapped call in table order, allow, notify.
// Returns 0, or -1 when the array cannot be allocated.
int build_filter(struct sock_fprog *prog);
void free_filter(struct sock_fprog *prog);

// The path calls the supervisor carries out itself (key C), on the names
// the rules judged: where each call acts is in its name verdicts
// (act_path), and nothing is read again from the caller's memory.
#pragma once

#include <linux/openat2.h>
#include <stdint.h>

#include "carry_out.h"
#include "dispatch.h"
#include "trapped_calls.h"

// What the judges read out of the caller for a path call, kept so that the
// call is carried out with the very same values.
struct call_facts {
	int mode;	     // ACCESS_* as judged
	uint64_t open_flags; // the open flags (open, openat, openat2's how.flags)
	struct open_how how; // openat2: the record as copied
	int follow;	     // the first name's last link is followed
	uint64_t flags;	     // the row's flag argument (0 without one)
};

// Carries out the path call `w` whose names `j` were all allowed, when its
// row has a way (r->carry) and its mode is one carried out (carry_mode).
// Leaves `out` at CARRIED_NOT otherwise: the kernel goes on with it.
void carry_path_call(const waiting_call *w, const call_rule *r, const call_judgement *j,
		     const call_facts *f, carried_call *out);

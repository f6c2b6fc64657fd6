// The path calls the supervisor carries out itself (key C), on the names
// the rules judged: where each call acts is in its name verdicts
// (act_path), and nothing is read again from the caller's memory.
#pragma once

#include <linux/openat2.h>
#include <stdint.h>

#include "carry_calls.h"
#include "carry_out.h"
#include "call_judgement.h"
#include "trapped_calls.h"

// Carries out the path call `w` whose names `j` were all allowed, when its
// row has a way (r->carry) and its mode is one carried out (carry_mode).
// Leaves `out` at CARRIED_NOT otherwise: the kernel goes on with it.
void carry_path_call(const waiting_call *w, const call_rule *r, const call_judgement *j,
		     const call_facts *f, carried_call *out);

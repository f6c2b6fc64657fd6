// The path calls other than opens that the supervisor carries out itself
// (key C): metadata read and changed, and directory entries made, removed,
// renamed and linked. Each acts on the place its names were judged at
// (act_path), pinned with no symbolic link on the way: the object itself
// for a call that looks a name up, or the directory that holds the entry
// for a call on an entry. What the call takes from the caller's memory
// besides its names (times, attribute names and values, a link's target
// text) is copied once and used as copied; what it gives back (a stat
// record, a link's text) is written into the caller's buffer.
#pragma once

#include "carry_out.h"
#include "carry_paths.h"
#include "dispatch.h"
#include "trapped_calls.h"

// Carries out the call `w` of row `r` (a way other than the opens), whose
// names in `j` were allowed and act on paths. Leaves `out` at CARRIED_NOT
// where the call acts on a descriptor rather than a path.
void carry_meta_call(const waiting_call *w, const call_rule *r, const call_judgement *j,
		     const call_facts *f, carried_call *out);

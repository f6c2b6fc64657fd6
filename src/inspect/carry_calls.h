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

#include <linux/openat2.h>
#include <stdint.h>

#include "carry_out.h"
#include "call_judgement.h"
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

// Carries out the call `w` of row `r` (a way other than the opens), whose
// names in `j` were allowed and act on paths. Leaves `out` at CARRIED_NOT
// where the call acts on a descriptor rather than a path.
void carry_meta_call(const waiting_call *w, const call_rule *r, const call_judgement *j,
		     const call_facts *f, carried_call *out);

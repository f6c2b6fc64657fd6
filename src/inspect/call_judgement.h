// What decided one trapped call: the record the dispatcher fills, the
// refusal report reads and a call carried out acts on.
#pragma once

#include "../policy/net_rules.h"
#include "path_check.h"

// What a call was judged on, as far as the rules looked.
enum judged_kind {
	JUDGED_NOTHING, // no rule: continued unjudged
	JUDGED_PATHS,	// names[0 .. name_count - 1]
	JUDGED_ADDRESS, // address
	JUDGED_SIGNAL,	// why, target
	JUDGED_FIXED,	// why: a refusal that needs no argument judged
};

// The rules that decided one call, for the refusal report. Everything but
// the names' `trace` is set by dispatch_judged.
struct call_judgement {
	int kind; // JUDGED_*
	int mode; // access mode of the names
	int name_count;
	name_verdict names[2];
	address_verdict address;
	rule_reason why;
	int answer; // the errno the rules gave, 0 when they let the call go on;
		    // in report-only mode `resp` may say continue all the same
};

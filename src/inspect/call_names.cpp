#include "call_names.h"

#include <stddef.h>

#include "trapped_calls.h"

// The names come from the rows of the trapped calls: the report names only
// calls the supervisor was sent, and every one of them has a row.
const char *call_name(long nr)
{
	for (int i = 0; i < TRAPPED_CALLS_COUNT; i++)
		if (trapped_calls[i].nr == nr)
			return trapped_calls[i].name;
	return NULL;
}

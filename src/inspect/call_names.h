// The names of system calls, for the refusal report.
#pragma once

// The kernel's name of a trapped call (trapped_calls.h), or NULL for a
// number no row has; the report gives such a number by its value.
const char *call_name(long nr);

// The names of system calls, for the refusal report.
#pragma once

// The call's name, or NULL when this table does not know the number.
const char *call_name(long nr);

/*
 * Turns errno values and signal numbers into their symbolic names through glibc, for use in
 * messages.
 */
#include "status.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>

const char *errno_name(int err)
{
	return err > 0 ? strerrorname_np(err) : NULL;
}

const char *describe_errno(int err, char *out, size_t size)
{
	const char *name = errno_name(err);

	if (err == 0)
		snprintf(out, size, "0 (success)");
	else if (name)
		snprintf(out, size, "%s (%d)", name, err);
	else
		snprintf(out, size, "%d", err);
	return out;
}

const char *signal_name(int sig)
{
	const char *abbrev = sig > 0 ? sigabbrev_np(sig) : NULL;
	// Shared by all calls: the next one overwrites the name, so copy it to keep two.
	static char name[32];

	if (abbrev == NULL)
		return NULL;
	snprintf(name, sizeof(name), "SIG%s", abbrev);
	return name;
}

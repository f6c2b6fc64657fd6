/*
 * Asks the kernel by notification id; any ioctl failure counts as gone.
 */
#include "waiting_call.h"

#include <stdint.h>
#include <sys/ioctl.h>

int call_still_waits(const waiting_call *w)
{
	uint64_t id = w->req->id;

	return ioctl(w->listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &id) == 0;
}

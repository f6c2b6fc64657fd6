#include "dispatch.h"

#include <string.h>

void dispatch_notification(const sandbox_policy *policy, int listener,
			   const struct seccomp_notif *req, int child_pid,
			   int supervisor_pid, struct seccomp_notif_resp *resp)
{
	(void)policy;
	(void)listener;
	(void)child_pid;
	(void)supervisor_pid;
	memset(resp, 0, sizeof(*resp));
	resp->id = req->id;
	resp->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
}

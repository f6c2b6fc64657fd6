#include "path_check.h"

#include <linux/seccomp.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include "../policy/path_rules.h"
#include "canonicalize.h"
#include "normalize.h"
#include "tracee_mem.h"

// 1 when the path ends in "/", "." or "..": the kernel then looks up the
// last name as a directory and follows a final link even for calls that
// otherwise do not.
static int ends_as_directory(const char *p)
{
	size_t len = strlen(p);
	const char *last = strrchr(p, '/');

	if (len > 0 && p[len - 1] == '/')
		return 1;
	last = last != NULL ? last + 1 : p;
	return strcmp(last, ".") == 0 || strcmp(last, "..") == 0;
}

int check_tracee_path(const sandbox_policy *policy, int listener, uint64_t id, int pid, int dirfd,
		      unsigned long path_addr, int mode, int follow, int empty_path, int child_pid,
		      int supervisor_pid)
{
	char absolute[PATH_BUF_SIZE];
	char rewritten[PATH_BUF_SIZE];
	char work[PATH_BUF_SIZE];
	char lexical[PATH_BUF_SIZE];
	char physical[PATH_BUF_SIZE];
	char unresolved[PATH_BUF_SIZE];
	char resolved[PATH_BUF_SIZE];
	int got = tracee_combined_path(pid, dirfd, path_addr, absolute);

	if (got == -1)
		return empty_path;
	if (got != 1)
		return 0;
	// Asked only now: if the call is still waiting, the memory and the
	// /proc entries just read belonged to it and not to a recycled pid.
	if (ioctl(listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &id) < 0)
		return 0;

	// Rewritten again after normalizing, for /proc/./self and its kind.
	if (rewrite_proc_self(absolute, pid, rewritten) < 0)
		return 0;
	normalize_lexical(rewritten, work);
	if (rewrite_proc_self(work, pid, lexical) < 0)
		return 0;
	if (!is_single_path_allowed(policy, lexical, mode, child_pid, supervisor_pid, 0))
		return 0;

	// The canonical forms start from the path with its ".." still in it:
	// after a link, ".." leads to the parent of the link's target, which
	// the text alone cannot tell.
	normalize_keep_dotdot(rewritten, work);
	if (rewrite_proc_self(work, pid, physical) < 0)
		return 0;
	if (ends_as_directory(absolute))
		follow |= 1;

	// A call that does not follow a final link acts on the link itself.
	if (canonicalize_path(physical, 0, unresolved, 0) < 0)
		return 0;
	if (!is_single_path_allowed(policy, unresolved, mode, child_pid, supervisor_pid, 1))
		return 0;

	// Writes and executions are judged at a final link's target as well,
	// whatever flags the call carries.
	if (mode != ACCESS_WRITE && mode != ACCESS_EXEC && (follow & 1) == 0)
		return 1;
	if (canonicalize_path(physical, 1, resolved, 0) < 0)
		return 0;
	if (strcmp(resolved, unresolved) == 0)
		return 1;
	if (!is_single_path_allowed(policy, resolved, mode, child_pid, supervisor_pid, 1))
		return 0;
	return 1;
}

int tracee_path_exists_visible(const sandbox_policy *policy, int listener, uint64_t id, int pid,
			       int dirfd, unsigned long path_addr, int child_pid,
			       int supervisor_pid)
{
	char absolute[PATH_BUF_SIZE];
	struct stat st;

	if (!check_tracee_path(policy, listener, id, pid, dirfd, path_addr, ACCESS_STAT, 0, 0,
			       child_pid, supervisor_pid))
		return 0;
	if (tracee_combined_path(pid, dirfd, path_addr, absolute) != 1)
		return 0;
	// lstat: a link that exists is an existing name, wherever it points.
	return lstat(absolute, &st) == 0 ? 1 : 0;
}

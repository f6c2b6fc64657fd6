#include "path_check.h"

#include <fcntl.h>
#include <linux/seccomp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../policy/path_rules.h"
#include "../policy/tree.h"
#include "canonicalize.h"
#include "fast_resolve.h"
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

static int is_number(const char *s)
{
	if (*s == '\0')
		return 0;
	for (; *s; s++) {
		if (*s < '0' || *s > '9')
			return 0;
	}
	return 1;
}

// For a descriptor entry (/proc/<pid>/fd/<n>, the same under a task, or
// /dev/fd/<n>, the caller's own), the names of its link and of its fdinfo
// file. 1 when `path` is such an entry.
static int descriptor_names(const char *path, int pid, char *link, char *info, size_t size)
{
	if (strncmp(path, "/dev/fd/", 8) == 0 && is_number(path + 8)) {
		int tgid = thread_group_of(pid);
		snprintf(link, size, "/proc/%d/fd/%s", tgid, path + 8);
		snprintf(info, size, "/proc/%d/fdinfo/%s", tgid, path + 8);
		return 1;
	}
	if (!is_descriptor_entry(path))
		return 0;
	// ".../fd/<n>" has its fdinfo at ".../fdinfo/<n>".
	const char *number = strrchr(path, '/');
	snprintf(link, size, "%s", path);
	snprintf(info, size, "%.*sfdinfo%s", (int)(number - path - 2), path, number);
	return 1;
}

// Opening a descriptor entry reopens the descriptor's file, with whatever
// access the new open asks for: a file opened for reading, or only as a
// path, would come back writable. So a use that the descriptor does not
// already grant is judged at the file it refers to. Pipes, sockets and
// other objects without a path have nothing further to judge.
// 1 allow, 0 refuse.
static int is_descriptor_use_allowed(const sandbox_policy *policy, const char *path, int mode,
				     int pid, int child_pid, int supervisor_pid)
{
	char link[64 + PATH_BUF_SIZE];
	char info[64 + PATH_BUF_SIZE];
	char text[512];
	char target[PATH_BUF_SIZE];

	if (mode == ACCESS_STAT || mode == ACCESS_DELETE)
		return 1;
	if (!descriptor_names(path, pid, link, info, sizeof(link)))
		return 1;

	int fd = open(info, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return 0;
	ssize_t n = read(fd, text, sizeof(text) - 1);
	(void)close(fd);
	if (n <= 0)
		return 0;
	text[n] = '\0';
	const char *flags_line = strstr(text, "flags:");
	if (flags_line == NULL)
		return 0;
	long flags = strtol(flags_line + 6, NULL, 8);
	if ((flags & O_PATH) == 0) {
		int acc = (int)(flags & O_ACCMODE);
		if (mode == ACCESS_READ && (acc == O_RDONLY || acc == O_RDWR))
			return 1;
		if (mode == ACCESS_WRITE && (acc == O_WRONLY || acc == O_RDWR))
			return 1;
	}

	n = readlink(link, target, PATH_MAX_LEN);
	if (n <= 0)
		return 0;
	target[n] = '\0';
	if (target[0] != '/')
		return 1;
	return is_single_path_allowed(policy, target, mode, child_pid, supervisor_pid, 1);
}

// The path check from the absolute form on: 1 let through, 0 refuse.
static int check_absolute_path(const sandbox_policy *policy, int listener, uint64_t id, int pid,
			       const char *absolute, int mode, int follow, int child_pid,
			       int supervisor_pid)
{
	char rewritten[PATH_BUF_SIZE];
	char work[PATH_BUF_SIZE];
	char lexical[PATH_BUF_SIZE];
	char physical[PATH_BUF_SIZE];
	char unresolved[PATH_BUF_SIZE];
	char resolved[PATH_BUF_SIZE];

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

	// Writes and executions are judged at a final link's target as well,
	// whatever flags the call carries.
	int resolved_too = mode == ACCESS_WRITE || mode == ACCESS_EXEC || (follow & 1) != 0;
	// A path through no link is its own canonical form; one lookup tells.
	int plain = is_own_canonical_form(physical, resolved_too);
	// A call that does not follow a final link acts on the link itself.
	if (plain)
		memcpy(unresolved, physical, strlen(physical) + 1);
	else if (canonicalize_path(physical, 0, unresolved, 0, pid) < 0)
		return 0;
	if (!is_single_path_allowed(policy, unresolved, mode, child_pid, supervisor_pid, 1) ||
	    !is_descriptor_use_allowed(policy, unresolved, mode, pid, child_pid, supervisor_pid))
		return 0;

	if (!resolved_too || plain)
		return 1;
	if (canonicalize_path(physical, 1, resolved, 0, pid) < 0)
		return 0;
	if (strcmp(resolved, unresolved) == 0)
		return 1;
	if (!is_single_path_allowed(policy, resolved, mode, child_pid, supervisor_pid, 1) ||
	    !is_descriptor_use_allowed(policy, resolved, mode, pid, child_pid, supervisor_pid))
		return 0;
	return 1;
}

int check_tracee_path(const sandbox_policy *policy, int listener, uint64_t id, int pid, int dirfd,
		      unsigned long path_addr, int mode, int follow, int empty_path, int child_pid,
		      int supervisor_pid)
{
	char absolute[PATH_BUF_SIZE];
	int got = tracee_combined_path(pid, dirfd, path_addr, absolute);

	if (got == -1)
		return empty_path;
	if (got != 1)
		return 0;
	return check_absolute_path(policy, listener, id, pid, absolute, mode, follow, child_pid,
				   supervisor_pid);
}

int check_copied_path(const sandbox_policy *policy, int listener, uint64_t id, int pid, int dirfd,
		      const char *path, int mode, int follow, int empty_path, int child_pid,
		      int supervisor_pid)
{
	char absolute[PATH_BUF_SIZE];
	int got = combine_tracee_path(pid, dirfd, path, absolute);

	if (got == -1)
		return empty_path;
	if (got != 1)
		return 0;
	return check_absolute_path(policy, listener, id, pid, absolute, mode, follow, child_pid,
				   supervisor_pid);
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

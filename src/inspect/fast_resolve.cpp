#include "fast_resolve.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "../policy/policy.h"

// 1 when the text alone lets the kernel's lookup stand for the walk: an
// absolute path of plain names, none of them ".", ".." or empty. Paths
// under /proc (where /proc/self means the caller, not us, and descriptor
// entries are kept as named) and the device aliases are left to the walk,
// which answers most of them without a lookup.
static int is_plain_text(const char *p)
{
	size_t len = strnlen(p, PATH_BUF_SIZE);

	if (len > PATH_MAX_LEN || p[0] != '/')
		return 0;
	if (strncmp(p, "/proc", 5) == 0 && (p[5] == '/' || p[5] == '\0'))
		return 0;
	if (strncmp(p, "/dev/fd", 7) == 0 && (p[7] == '/' || p[7] == '\0'))
		return 0;
	if (strcmp(p, "/dev/null") == 0)
		return 0;
	if (len == 1)
		return 1;
	for (const char *s = p; *s; ) {
		const char *name = ++s; // after a '/'
		while (*s && *s != '/')
			s++;
		size_t n = (size_t)(s - name);
		if (n == 0 || (n == 1 && name[0] == '.') ||
		    (n == 2 && name[0] == '.' && name[1] == '.'))
			return 0;
	}
	return 1;
}

int probe_plain_path(const char *path, int last_may_be_link)
{
	struct open_how how;

	if (!is_plain_text(path))
		return PLAIN_UNKNOWN;
	memset(&how, 0, sizeof(how));
	// O_PATH opens nothing: no device is touched, no FIFO waits.
	how.flags = O_PATH | O_CLOEXEC | (last_may_be_link ? O_NOFOLLOW : 0);
	// Any symbolic link on the way stops the lookup with ELOOP before it
	// is followed; with O_NOFOLLOW a last one is opened itself.
	how.resolve = RESOLVE_NO_SYMLINKS;
	int fd = (int)syscall(__NR_openat2, AT_FDCWD, path, &how, sizeof(how));
	if (fd >= 0) {
		(void)close(fd);
		return PLAIN_EXISTS;
	}
	// The lookup goes component by component and stops at the first
	// that is missing or a link: ENOENT and ENOTDIR come from a missing
	// component, or a file with a name below it, before any link, where
	// the walk also stops.
	if (errno == ENOENT || errno == ENOTDIR)
		return PLAIN_MISSING;
	return PLAIN_UNKNOWN;
}

int is_own_canonical_form(const char *path, int resolved)
{
	char parent[PATH_BUF_SIZE];
	// Without resolution a last link stays as named.
	int found = probe_plain_path(path, !resolved);

	if (found == PLAIN_EXISTS)
		return 1;
	if (found != PLAIN_MISSING)
		return 0;
	// Only the last name missing: both forms are the parent, itself
	// canonical, joined with that name.
	const char *slash = strrchr(path, '/');
	size_t len = slash == path ? 1 : (size_t)(slash - path);
	memcpy(parent, path, len);
	parent[len] = '\0';
	return probe_plain_path(parent) == PLAIN_EXISTS;
}

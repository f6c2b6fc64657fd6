#include "fast_resolve.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "../policy/policy.h"
#include "normalize.h"

// 1 when `p` is /proc or /dev/fd or lies below one of them: places where
// the walk keeps the caller's own entries by name.
static int is_under_kept_place(const char *p)
{
	return (strncmp(p, "/proc", 5) == 0 && (p[5] == '/' || p[5] == '\0')) ||
	       (strncmp(p, "/dev/fd", 7) == 0 && (p[7] == '/' || p[7] == '\0'));
}

// One lookup of `path` as a place (O_PATH): the descriptor, or -1 with
// errno. Nothing is opened, so no device is touched and no FIFO waits.
static int lookup_place(const char *path, uint64_t flags, uint64_t resolve)
{
	struct open_how how;

	memset(&how, 0, sizeof(how));
	how.flags = O_PATH | O_CLOEXEC | flags;
	how.resolve = resolve;
	return (int)syscall(__NR_openat2, AT_FDCWD, path, &how, sizeof(how));
}

// 1 when the text alone lets the kernel's lookup stand for the walk: an
// absolute path of plain names, none of them ".", ".." or empty. Paths
// under /proc (where /proc/self means the caller, not us, and descriptor
// entries are kept as named) and the device aliases are left to the walk,
// which answers most of them without a lookup.
static int is_plain_text(const char *p)
{
	size_t len = strnlen(p, PATH_BUF_SIZE);

	if (len > PATH_MAX_LEN || p[0] != '/' || is_under_kept_place(p))
		return 0;
	if (strcmp(p, "/dev/null") == 0)
		return 0;
	if (len == 1)
		return 1;
	for (const char *s = p; *s;) {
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
	if (!is_plain_text(path))
		return PLAIN_UNKNOWN;
	// Any symbolic link on the way stops the lookup with ELOOP before it
	// is followed; with O_NOFOLLOW a last one is opened itself.
	int fd = lookup_place(path, last_may_be_link ? O_NOFOLLOW : 0, RESOLVE_NO_SYMLINKS);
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

// 1 when looking `path` up meets no symbolic link: every component exists
// and none is a link, or one is missing (or a non-directory has a name
// below it) before any link, so that nothing below it exists. Either way
// the path is its own canonical form. Asked for a directory as a place
// only: anything else answers ENOTDIR once the whole path has been looked
// up, with no descriptor to close; a directory comes back as a place,
// which is closed. Nothing is opened for reading or writing, so no file
// system sees an open and none is asked for write access. A link anywhere,
// the last component included, stops the lookup with ELOOP.
static int lookup_meets_no_link(const char *path)
{
	int fd = lookup_place(path, O_DIRECTORY, RESOLVE_NO_SYMLINKS);
	if (fd >= 0) {
		(void)close(fd);
		return 1;
	}
	return errno == ENOTDIR || errno == ENOENT;
}

// The pinning lookup of is_own_canonical_form: the whole path without
// following any link, a last one opened as itself. Where it exists the
// record tells whether its last name is a link, which a resolved form
// does not allow.
static int lookup_pins_no_link(const char *path, int resolved, int *pin, struct stat *st)
{
	*pin = -1;
	int fd = lookup_place(path, O_NOFOLLOW, RESOLVE_NO_SYMLINKS);
	if (fd < 0)
		return errno == ENOTDIR || errno == ENOENT;
	if (fstat(fd, st) != 0 || (resolved && S_ISLNK(st->st_mode))) {
		(void)close(fd);
		return 0;
	}
	*pin = fd;
	return 1;
}

int is_own_canonical_form(const char *path, int resolved, int *pin, struct stat *st)
{
	char parent[PATH_BUF_SIZE];

	if (pin != NULL)
		*pin = -1;
	if (!is_plain_text(path))
		return 0;
	if (pin != NULL)
		return lookup_pins_no_link(path, resolved, pin, st);
	if (lookup_meets_no_link(path))
		return 1;
	// Without resolution a last link stays as named: enough that the
	// lookup of its parent meets none.
	if (resolved || errno != ELOOP)
		return 0;
	const char *slash = strrchr(path, '/');
	size_t len = slash == path ? 1 : (size_t)(slash - path);
	memcpy(parent, path, len);
	parent[len] = '\0';
	return is_plain_text(parent) && lookup_meets_no_link(parent);
}

// The name the kernel gives the file behind `fd`, when it is one the walk
// would give as well: an absolute path of the file system, not one under
// /proc or /dev/fd, where the walk keeps the caller's entries by name, and
// not the name of a file deleted meanwhile, which the walk would not find.
static int name_of_descriptor(int fd, char *out)
{
	static const char DELETED[] = " (deleted)";
	char link[32];

	(void)snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
	ssize_t n = readlink(link, out, PATH_MAX_LEN + 1);
	if (n <= 0 || n > PATH_MAX_LEN || out[0] != '/')
		return -1;
	out[n] = '\0';
	if (is_under_kept_place(out))
		return -1;
	size_t d = sizeof(DELETED) - 1;
	if ((size_t)n >= d && memcmp(out + n - d, DELETED, d) == 0)
		return -1;
	return 0;
}

// Opens `path` as a place only, following links but no /proc magic link.
static int open_place(const char *path, int follow_last)
{
	return lookup_place(path, follow_last ? 0 : O_NOFOLLOW, RESOLVE_NO_MAGICLINKS);
}

int resolve_by_kernel(const char *path, int resolved_too, char *unresolved, char *resolved)
{
	char place[PATH_BUF_SIZE];
	char name[PATH_BUF_SIZE];
	char target[8];
	size_t len = strlen(path);
	size_t end = len; // the place opened is the path cut here
	size_t below;	  // where the names below that place begin
	int fd;

	if (!is_plain_text(path) || len == 1)
		return RESOLVED_NONE;
	// The nearest ancestor that exists: the walk resolves it, and keeps
	// the names below it as they are, whether the first of them is a
	// link (the last name only), a file or missing.
	for (;;) {
		below = end;
		while (path[below - 1] != '/')
			below--;
		size_t cut = below == 1 ? 1 : below - 1;
		memcpy(place, path, cut);
		place[cut] = '\0';
		fd = open_place(place, 1);
		if (fd >= 0)
			break;
		if ((errno != ENOENT && errno != ENOTDIR) || cut == 1)
			return RESOLVED_NONE;
		end = below - 1;
	}
	// The first name below it, which decides how the rest is taken.
	size_t name_len = strcspn(path + below, "/");
	memcpy(name, path + below, name_len);
	name[name_len] = '\0';

	int found = RESOLVED_NONE;
	if (name_of_descriptor(fd, place) == 0 && join_path(unresolved, place, path + below) == 0 &&
	    is_plain_text(unresolved)) {
		// A first name that is no link (missing, not a link, or below
		// a file) leads nowhere: both forms are the same. One that is
		// a link is followed by the walk, unless it is the last name,
		// which only the resolved form follows.
		ssize_t n = readlinkat(fd, name, target, sizeof(target));
		int no_link = n < 0 && (errno == ENOENT || errno == EINVAL || errno == ENOTDIR);
		if (no_link) {
			memcpy(resolved, unresolved, strlen(unresolved) + 1);
			found = RESOLVED_BOTH;
		} else if (n >= 0 && end == len) {
			found = RESOLVED_UNRESOLVED;
		}
	}
	(void)close(fd);
	if (found != RESOLVED_UNRESOLVED || !resolved_too)
		return found;
	// The last name is a link: where it leads, by the same means.
	fd = open_place(path, 1);
	if (fd < 0)
		return found;
	if (name_of_descriptor(fd, resolved) == 0)
		found = RESOLVED_BOTH;
	(void)close(fd);
	return found;
}

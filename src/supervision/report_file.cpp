#include "report_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "../inspect/normalize.h"
#include "../kernel/proc_names.h"
#include "../policy/path_rules.h"
#include "landlock_rules.h"

// Writes the reason into `why`; returns -1, the failure of every caller.
__attribute__((format(printf, 3, 4))) static int fail(char *why, size_t size, const char *fmt, ...)
{
	va_list ap;

	va_start(ap, fmt);
	(void)vsnprintf(why, size, fmt, ap);
	va_end(ap);
	return -1;
}

// Moves fd above the standard streams, which the supervisor points at
// /dev/null. The result is closed on exec: the command never inherits it.
// Returns the descriptor above 2 (fd itself when it already is), or -1
// when no descriptor is left; fd is closed whenever it is not returned.
static int above_stdio(int fd)
{
	int moved;

	if (fd > 2)
		return fd;
	moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
	(void)close(fd);
	return moved;
}

// ---------------------------------------------------------------------------
// Keeping the report out of the tree's reach. A line the command could
// write would be read as the sandbox's own, and `sandbox-policy draft`
// would turn it into an entry; a report that is a link the command planted
// would carry the sandbox's lines, and the paths the command chose to be
// refused, into a file of the link's choosing. So the report is a file of
// its own, named without links, that nothing of the policy lets the tree
// write, create or rename, and the rules refuse its name to the tree.

// The file the report is: its canonical path, for the rules.
static char g_report_place[PATH_BUF_SIZE];

// A file as the kernel tells it apart: device and inode.
struct file_id {
	dev_t dev;
	ino_t ino;
};

// The report's file and every directory above it, up to the root, by
// identity: a place of the policy that is one of them reaches the report
// by whatever name (a bind mount, say) the policy gives it.
struct report_chain {
	file_id ids[PATH_BUF_SIZE / 2 + 2];
	int count;
};

// What found the report within reach: written into `what` at most `size`.
struct reach_probe {
	const report_chain *chain;
	char *what;
	size_t size;
	int found;
};

// 1 when the file `st` describes is one of the chain, else 0.
static int in_chain(const report_chain *c, const struct stat *st)
{
	for (int i = 0; i < c->count; i++)
		if (c->ids[i].dev == st->st_dev && c->ids[i].ino == st->st_ino)
			return 1;
	return 0;
}

// The report's file (behind `fd`) and its directories, walked up with ".."
// from the directory that holds `path`. 0, or -1 when a step cannot be
// taken (the answer is then unknown, and the report is refused).
static int build_chain(int fd, const char *path, report_chain *c)
{
	char parent[PATH_BUF_SIZE];
	struct stat st;
	const char *slash = strrchr(path, '/');
	int dir;

	c->count = 0;
	if (fstat(fd, &st) < 0)
		return -1;
	c->ids[c->count++] = {st.st_dev, st.st_ino};
	memcpy(parent, path, (size_t)(slash - path));
	parent[slash == path ? 1 : slash - path] = '\0';
	dir = open(parent, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	while (dir >= 0) {
		if (fstat(dir, &st) < 0 || c->count >= (int)(sizeof(c->ids) / sizeof(c->ids[0]))) {
			(void)close(dir);
			return -1;
		}
		if (in_chain(c, &st)) { // the root: its ".." is itself
			(void)close(dir);
			return 0;
		}
		c->ids[c->count++] = {st.st_dev, st.st_ino};
		int up = openat(dir, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
		(void)close(dir);
		dir = up;
	}
	return -1;
}

// The rights of the kernel layer that make, write or bring in an entry; a
// rule with only the removal rights (the parent of a writable entry) can
// take the report away, never put anything in its place.
static const uint64_t LAYER_PUTS = LAYER_WRITE & ~(uint64_t)LAYER_REMOVE;

// One rule of the kernel layer: the report is within its reach when the
// place that gets the rule, the nearest existing directory of a path that
// does not exist yet (as landlock.cpp gives it), is the report or one of
// its directories.
static void probe_layer_rule(void *ctx, const char *path, uint64_t access)
{
	reach_probe *p = static_cast<reach_probe *>(ctx);
	char place[PATH_BUF_SIZE];
	struct stat st;

	if (p->found || (access & LAYER_PUTS) == 0)
		return;
	(void)snprintf(place, sizeof(place), "%s", path);
	while (stat(place, &st) < 0) {
		char *slash = strrchr(place, '/');
		if ((errno != ENOENT && errno != ENOTDIR) || slash == NULL || place[1] == '\0')
			return;
		slash[slash == place ? 1 : 0] = '\0';
	}
	if (in_chain(p->chain, &st)) {
		(void)snprintf(p->what, p->size, "the kernel layer lets the command write below %s",
			       place);
		p->found = 1;
	}
}

// 1, with the entry named in `what`, when the policy lets the tree write,
// create or rename the report at `path` or a directory above it: a W
// subtree, a write pattern that matches one of them, or a place where the
// kernel layer (which a command that races the supervisor meets alone)
// lets it write. `chain` may be NULL before the file is open: the names
// alone are judged then. 0 when none of them reaches the report.
static int within_reach(const sandbox_policy *policy, const char *path, const report_chain *chain,
			char *what, size_t size)
{
	char dir[PATH_BUF_SIZE];
	const char *entry;

	for (uint64_t i = 0; i < policy->writable.count; i++) {
		entry = policy->writable.items[i];
		if (is_subpath(path, entry)) {
			(void)snprintf(what, size, "W %s", entry);
			return 1;
		}
	}
	(void)snprintf(dir, sizeof(dir), "%s", path);
	for (;;) {
		for (uint64_t i = 0;
		     policy->write_regexes != NULL && i < policy->write_patterns.count; i++) {
			if (regexec(&policy->write_regexes[i], dir, 0, NULL, 0) == 0) {
				(void)snprintf(what, size, "P %s matches %s",
					       policy->write_patterns.items[i], dir);
				return 1;
			}
		}
		char *slash = strrchr(dir, '/');
		if (slash == NULL || dir[1] == '\0')
			break;
		slash[slash == dir ? 1 : 0] = '\0';
	}
	if (chain == NULL)
		return 0;
	reach_probe probe = {chain, what, size, 0};
	plan_layer_rules(policy, probe_layer_rule, &probe);
	return probe.found;
}

// The number of a descriptor, other than `except`, that this process passes
// to the command (not closed on exec) and that is the report's file; -1
// when there is none or /proc/self/fd cannot be read. The command would
// write the report through it.
static int inherited_copy(int except, const struct stat *report)
{
	union {
		struct dirent64 first;
		char bytes[4096];
	} buf;
	int dir = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	int found = -1;

	if (dir < 0)
		return -1;
	for (;;) {
		long n = syscall(SYS_getdents64, dir, buf.bytes, sizeof(buf.bytes));
		if (n <= 0)
			break;
		for (long off = 0; off < n;
		     off += ((const struct dirent64 *)(buf.bytes + off))->d_reclen) {
			const struct dirent64 *d = (const struct dirent64 *)(buf.bytes + off);
			struct stat st;
			char *end = NULL;
			long fd = strtol(d->d_name, &end, 10);
			int fd_flags;
			if (end == d->d_name || *end != '\0' || fd == except || fd == dir)
				continue;
			fd_flags = fcntl((int)fd, F_GETFD);
			if (fd_flags < 0 || (fd_flags & FD_CLOEXEC) || fstat((int)fd, &st) < 0)
				continue;
			if (st.st_dev == report->st_dev && st.st_ino == report->st_ino)
				found = (int)fd;
		}
	}
	(void)close(dir);
	return found;
}

// The checks for the file behind `fd`, which V names as `value`: kept for
// the report only when it is a regular file or a FIFO (a descriptor passed
// open may be anything else, and is then not named by a path), has one name,
// and lies out of the tree's reach. Its canonical path then goes to the
// rules. 0, or -1 with the reason in `why`.
static int guard_report(sandbox_policy *policy, const char *value, int fd, int by_descriptor,
			const char *lexical, char *why, size_t size)
{
	static report_chain chain;
	char link[64], place[PATH_BUF_SIZE], what[PATH_BUF_SIZE + 64];
	struct stat st;
	ssize_t n;
	int copy;

	if (fstat(fd, &st) < 0)
		return fail(why, size, "V %s: cannot be looked at: %s", value, strerror(errno));
	if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) {
		if (by_descriptor)
			return 0; // a terminal, a socket, a character device: no name to guard
		return fail(why, size, "V %s: neither a regular file nor a FIFO", value);
	}
	if (by_descriptor && st.st_nlink == 0)
		return 0; // a pipe, or a file no longer linked anywhere: no name
	if (st.st_nlink > 1)
		return fail(
		    why, size,
		    "V %s: the file has %lu names (hard links), and the command could write "
		    "it by another: give the report a file of its own",
		    value, (unsigned long)st.st_nlink);

	(void)snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
	n = readlink(link, place, sizeof(place) - 1);
	if (n < 0 || n >= (ssize_t)sizeof(place) - 1) {
		if (lexical == NULL)
			return fail(why, size, "V %s: cannot tell which file the descriptor is: %s",
				    value, n < 0 ? strerror(errno) : "name too long");
		(void)snprintf(place, sizeof(place), "%s", lexical);
	} else {
		place[n] = '\0';
	}
	if (place[0] != '/')
		return 0; // a pipe's "pipe:[N]": no name the command could use
	if (lexical != NULL && strcmp(place, lexical) != 0)
		return fail(why, size,
			    "V %s: a symbolic link lies on the way (it leads to %s): name the "
			    "report by its real path",
			    value, place);
	if (build_chain(fd, place, &chain) < 0)
		return fail(why, size, "V %s: the directories above it cannot be looked at", value);
	if (within_reach(policy, place, &chain, what, sizeof(what)))
		return fail(
		    why, size,
		    "V %s: the command could write, create or rename the report there (%s): "
		    "put the report outside every place the policy lets the command write",
		    value, what);
	copy = inherited_copy(fd, &st);
	if (copy >= 0)
		return fail(why, size,
			    "V %s: the command would inherit descriptor %d, which is the report "
			    "itself: close it or give it close-on-exec",
			    value, copy);
	(void)snprintf(g_report_place, sizeof(g_report_place), "%s", place);
	policy->report_place = g_report_place;
	return 0;
}

// A descriptor passed open. The report gets an open file description of its
// own where one can be had (reopening /proc/self/fd/N), so that making it
// non-blocking changes nothing for whoever else shares the descriptor.
// Returns the report's descriptor (above 2, closed on exec), or -1 with the
// reason in `why`.
static int adopt_descriptor(sandbox_policy *policy, const char *value, char *why, size_t size)
{
	char name[64];
	struct stat st;
	long n = strtol(value, NULL, 10);
	int fd, flags, acc;

	if (strlen(value) > 10 || n > INT_MAX)
		return fail(why, size, "V %s: not a descriptor number", value);
	flags = fcntl((int)n, F_GETFL);
	if (flags < 0 || fstat((int)n, &st) < 0)
		return fail(why, size, "V %s: descriptor %s is not open", value, value);
	acc = flags & O_ACCMODE;
	if ((flags & O_PATH) || (acc != O_WRONLY && acc != O_RDWR))
		return fail(why, size, "V %s: descriptor %s is not open for writing", value, value);
	// A standard stream is the command's own as well: whatever the
	// command writes there is its own doing, and no name is guarded.
	if (n > 2 && guard_report(policy, value, (int)n, 1, NULL, why, size) < 0)
		return -1;

	if (S_ISSOCK(st.st_mode)) {
		// Sockets cannot be reopened; send() with MSG_DONTWAIT never blocks.
		fd = fcntl((int)n, F_DUPFD_CLOEXEC, 3);
	} else {
		(void)snprintf(name, sizeof(name), "/proc/self/fd/%d", (int)n);
		fd = open(name, O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
		if (fd < 0 && errno == ENXIO)
			return fail(why, size, "V %s: descriptor %s is a pipe nobody reads", value,
				    value);
		if (fd < 0) {
			// No /proc, say: share the description and make it
			// non-blocking for everyone.
			fd = fcntl((int)n, F_DUPFD_CLOEXEC, 3);
			if (fd >= 0)
				(void)fcntl(fd, F_SETFL, flags | O_NONBLOCK);
		} else {
			fd = above_stdio(fd);
		}
	}
	if (fd < 0)
		return fail(why, size, "V %s: cannot take over the descriptor: %s", value,
			    strerror(errno));
	// The command keeps its standard streams; any other descriptor given
	// for the report is the sandbox's alone.
	if (n > 2)
		(void)close((int)n);
	return fd;
}

// Opens the path for appending, creating it with mode 0600, with no
// symbolic link anywhere on the way: one the command planted would send
// the lines into a file of its choosing (a shell's start-up file, say).
// O_NONBLOCK: a FIFO without a reader fails here instead of blocking, and
// one with a reader never blocks a write. Returns the descriptor, or -1
// with errno (ELOOP: a symbolic link on the way or at the end).
static int open_without_links(const char *path)
{
	const int flags =
	    O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
	struct open_how how;
	int fd;

	memset(&how, 0, sizeof(how));
	how.flags = (uint64_t)flags;
	how.mode = 0600;
	how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
	fd = (int)syscall(__NR_openat2, AT_FDCWD, path, &how, sizeof(how));
	if (fd >= 0 || (errno != ENOSYS && errno != E2BIG && errno != EINVAL))
		return fd;
	// Before openat2: the last name is never followed, and the path the
	// file is found at must be the one given (guard_report compares).
	return open(path, flags, 0600);
}

// V as an absolute path: judged by its name, opened, and judged again as
// the file it turned out to be. Returns the report's descriptor (above 2,
// closed on exec), or -1 with the reason in `why`.
static int open_report_path(sandbox_policy *policy, const char *value, char *why, size_t size)
{
	char lexical[PATH_BUF_SIZE], what[PATH_BUF_SIZE + 64];
	int fd;

	if (strlen(value) > PATH_MAX_LEN)
		return fail(why, size, "V %s: longer than %d bytes", value, PATH_MAX_LEN);
	normalize_lexical(value, lexical);
	// Judged by its name before anything is made there; by the file once
	// it is open.
	if (within_reach(policy, lexical, NULL, what, sizeof(what)))
		return fail(
		    why, size,
		    "V %s: the command could write, create or rename the report there (%s): "
		    "put the report outside every place the policy lets the command write",
		    value, what);
	fd = open_without_links(value);
	if (fd < 0 && errno == ELOOP)
		return fail(why, size,
			    "V %s: a symbolic link lies on the way or is the report itself: name "
			    "the report by its real path",
			    value);
	if (fd < 0)
		return fail(why, size, "V %s: cannot be opened for appending: %s", value,
			    strerror(errno));
	fd = above_stdio(fd);
	if (fd < 0)
		return fail(why, size, "V %s: no descriptor left: %s", value, strerror(errno));
	if (guard_report(policy, value, fd, 0, lexical, why, size) < 0) {
		(void)close(fd);
		return -1;
	}
	return fd;
}

int open_report(sandbox_policy *policy, char *why, size_t size)
{
	const char *value = policy->report;
	int fd;

	policy->report_fd = -1;
	policy->report_place = NULL;
	if (value == NULL || value[0] == 0) {
		if (policy->report_only)
			return fail(why, size,
				    "T 1: report-only mode needs V, a report to write to");
		return 0;
	}
	if (is_decimal(value))
		fd = adopt_descriptor(policy, value, why, size);
	else if (value[0] == '/')
		fd = open_report_path(policy, value, why, size);
	else
		return fail(why, size, "V %s: neither an absolute path nor a descriptor number",
			    value);
	if (fd < 0)
		return -1;
	policy->report_fd = fd;
	return 0;
}

#include "report.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "../inspect/answers.h"
#include "../inspect/call_names.h"
#include "../inspect/dispatch.h"
#include "../inspect/normalize.h"
#include "../inspect/tracee_mem.h"
#include "../policy/path_rules.h"
#include "../policy/reason.h"
#include "landlock_rules.h"

// Escaped bytes allowed for one string of a line. Four strings at most (two
// names as written, the judged form, the rule) and the fixed fields stay
// well inside REPORT_LINE_SIZE.
enum { STRING_BUDGET = 700 };

static const char *const MODE_NAMES[] = {"none", "stat", "read", "write", "delete", "exec"};
static const char *const FORM_NAMES[] = {"none", "lexical", "canonical", "resolved",
					 "descriptor target"};

// ---------------------------------------------------------------------------
// Opening, in the launcher.

__attribute__((format(printf, 3, 4))) static int fail(char *why, size_t size, const char *fmt,
							 ...)
{
	va_list ap;

	va_start(ap, fmt);
	(void)vsnprintf(why, size, fmt, ap);
	va_end(ap);
	return -1;
}

// Moves fd above the standard streams, which the supervisor points at
// /dev/null. The result is closed on exec: the command never inherits it.
static int above_stdio(int fd)
{
	int moved;

	if (fd > 2)
		return fd;
	moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
	(void)close(fd);
	return moved;
}

static int is_descriptor_number(const char *s)
{
	if (*s == 0)
		return 0;
	for (; *s; s++)
		if (*s < '0' || *s > '9')
			return 0;
	return 1;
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
		(void)snprintf(p->what, p->size,
			       "the kernel layer lets the command write below %s", place);
		p->found = 1;
	}
}

// 1, with the entry named in `what`, when the policy lets the tree write,
// create or rename the report at `path` or a directory above it: a W
// subtree, a write pattern that matches one of them, or a place where the
// kernel layer (which a command that races the supervisor meets alone)
// lets it write. `chain` may be NULL before the file is open: the names
// alone are judged then.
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
		for (uint64_t i = 0; policy->write_regexes != NULL && i < policy->write_patterns.count;
		     i++) {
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
// when there is none. The command would write the report through it.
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
		for (long off = 0; off < n; off += ((const struct dirent64 *)(buf.bytes + off))->d_reclen) {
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
		return fail(why, size,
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
		return fail(why, size,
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
// one with a reader never blocks a write.
static int open_without_links(const char *path)
{
	const int flags = O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
			  O_NOFOLLOW;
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
		return fail(why, size,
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
			return fail(why, size, "T 1: report-only mode needs V, a report to write to");
		return 0;
	}
	if (is_descriptor_number(value))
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

// ---------------------------------------------------------------------------
// Building a line in a fixed buffer.

struct line_buf {
	char *p;
	size_t len;
	size_t cap;
	int cut; // a string had to be shortened
};

static void put_bytes(line_buf *b, const char *s, size_t n)
{
	if (n > b->cap - b->len) {
		n = b->cap - b->len;
		b->cut = 1;
	}
	memcpy(b->p + b->len, s, n);
	b->len += n;
}

static void put(line_buf *b, const char *s)
{
	put_bytes(b, s, strlen(s));
}

static void put_long(line_buf *b, long long v)
{
	char digits[24];
	int n = snprintf(digits, sizeof(digits), "%lld", v);

	put_bytes(b, digits, (size_t)n);
}

// Length of the well-formed UTF-8 sequence at s (at most n bytes), 0 if
// there is none.
static size_t utf8_sequence(const unsigned char *s, size_t n)
{
	unsigned char c = s[0];
	size_t len;
	unsigned char lo = 0x80, hi = 0xbf;

	if (c < 0x80)
		return 1;
	if (c >= 0xc2 && c <= 0xdf)
		len = 2;
	else if (c >= 0xe0 && c <= 0xef)
		len = 3;
	else if (c >= 0xf0 && c <= 0xf4)
		len = 4;
	else
		return 0;
	if (c == 0xe0)
		lo = 0xa0;
	else if (c == 0xed)
		hi = 0x9f;
	else if (c == 0xf0)
		lo = 0x90;
	else if (c == 0xf4)
		hi = 0x8f;
	if (len > n || s[1] < lo || s[1] > hi)
		return 0;
	for (size_t i = 2; i < len; i++)
		if (s[i] < 0x80 || s[i] > 0xbf)
			return 0;
	return len;
}

// Escapes the n bytes at s into a JSON string's inside, at most `budget`
// bytes of output; returns how many input bytes went in. Paths are bytes,
// not text: well-formed UTF-8 is written as it is, and every other byte
// above 0x7f as \u00XX, which a reader maps back to that byte since no
// character is ever escaped so.
static size_t put_escaped(line_buf *b, const char *s, size_t n, size_t budget)
{
	static const char hex[] = "0123456789abcdef";
	const unsigned char *u = (const unsigned char *)s;
	size_t used = 0, i = 0;

	while (i < n) {
		char esc[8];
		const char *piece = esc;
		size_t len = 0, advance = 1;
		unsigned char c = u[i];

		if (c == '"' || c == '\\') {
			esc[0] = '\\';
			esc[1] = (char)c;
			len = 2;
		} else if (c == '\n') {
			piece = "\\n";
			len = 2;
		} else if (c == '\t') {
			piece = "\\t";
			len = 2;
		} else if (c < 0x20 || c == 0x7f || (c >= 0x80 && utf8_sequence(u + i, n - i) == 0)) {
			memcpy(esc, "\\u00", 4);
			esc[4] = hex[c >> 4];
			esc[5] = hex[c & 15];
			len = 6;
		} else {
			piece = s + i;
			len = advance = utf8_sequence(u + i, n - i);
		}
		if (used + len > budget)
			break;
		put_bytes(b, piece, len);
		used += len;
		i += advance;
	}
	return i;
}

// A JSON string of the n bytes at s, shortened (and marked so) past
// `budget` bytes.
static void put_string(line_buf *b, const char *s, size_t n, size_t budget)
{
	put(b, "\"");
	if (put_escaped(b, s, n, budget) < n) {
		put(b, "...");
		b->cut = 1;
	}
	put(b, "\"");
}

static void put_cstring(line_buf *b, const char *s)
{
	put_string(b, s, strlen(s), STRING_BUDGET);
}

// Year, month and day of a count of days since 1970-01-01 in the proleptic
// Gregorian calendar. Done by hand: gmtime_r would read the time zone files
// on its first call, allocating in the supervisor.
static void civil_from_days(long long days, long long *y, int *m, int *d)
{
	long long z = days + 719468;
	long long era = (z >= 0 ? z : z - 146096) / 146097;
	long long doe = z - era * 146097;
	long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
	long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
	long long mp = (5 * doy + 2) / 153;

	*d = (int)(doy - (153 * mp + 2) / 5 + 1);
	*m = (int)(mp < 10 ? mp + 3 : mp - 9);
	*y = yoe + era * 400 + (*m <= 2);
}

static void put_time(line_buf *b)
{
	struct timespec ts;
	char text[80];
	long long y, secs, days;
	int m, d;

	(void)clock_gettime(CLOCK_REALTIME, &ts);
	secs = (long long)ts.tv_sec;
	days = (secs >= 0 ? secs : secs - 86399) / 86400;
	secs -= days * 86400;
	civil_from_days(days, &y, &m, &d);
	int n = snprintf(text, sizeof(text),
			 "{\"time\":\"%04lld-%02d-%02dT%02lld:%02lld:%02lld.%06ldZ\"", y, m, d,
			 secs / 3600, secs / 60 % 60, secs % 60, ts.tv_nsec / 1000);
	put_bytes(b, text, (size_t)n);
}

// ---------------------------------------------------------------------------
// Writing, never blocking.

// One write of the n bytes: their count, or -1.
static ssize_t write_once(const report_state *r, const char *p, size_t n)
{
	if (r->is_socket)
		return send(r->fd, p, n, MSG_DONTWAIT | MSG_NOSIGNAL);
	return write(r->fd, p, n);
}

// Writes one whole line kept at line[1 .. len] (line[0] is free for the
// line break that closes a torn predecessor). A line that does not go at
// once is dropped and counted; a part of it that went marks the next line to
// start on a line of its own, so a reader loses one line, not two.
static void emit_line(report_state *r, char *line, size_t len)
{
	char *start = line + 1;
	size_t n = len;
	ssize_t done;

	// Several workers write lines at once: the counters are atomic, and a
	// torn mark is taken by exactly one of the lines that follow it.
	if (__atomic_exchange_n(&r->torn, 0, __ATOMIC_RELAXED)) {
		line[0] = '\n';
		start = line;
		n++;
	}
	done = write_once(r, start, n);
	if (done == (ssize_t)n) {
		__atomic_add_fetch(&r->lines, 1, __ATOMIC_RELAXED);
		return;
	}
	__atomic_add_fetch(&r->dropped, 1, __ATOMIC_RELAXED);
	if (done > 0)
		__atomic_store_n(&r->torn, 1, __ATOMIC_RELAXED);
}

// ---------------------------------------------------------------------------
// Lines.

void report_begin(report_state *r, const sandbox_policy *policy, const char *policy_text)
{
	char line[REPORT_LINE_SIZE + 1];
	line_buf b = {line + 1, 0, REPORT_LINE_SIZE - 1, 0};
	struct stat st;
	size_t len = strlen(policy_text);
	size_t pos = 0;
	int sent_part = 0;

	memset(r, 0, sizeof(*r));
	r->fd = policy->report_fd;
	r->report_only = policy->report_only;
	if (r->fd < 0)
		return;
	r->is_socket = fstat(r->fd, &st) == 0 && S_ISSOCK(st.st_mode);

	// The policy can be longer than a line buffer: this one line is
	// written in parts, before anything else can write to the report.
	put_time(&b);
	put(&b, ",\"event\":\"start\",\"report_only\":");
	put(&b, r->report_only ? "true,\"note\":\"report-only mode: every refusal below was "
				 "reported and then allowed, but those of the report itself\""
			       : "false");
	put(&b, ",\"policy\":\"");
	for (;;) {
		pos += put_escaped(&b, policy_text + pos, len - pos, b.cap - b.len - 8);
		if (pos == len) {
			put(&b, "\"}\n");
			break;
		}
		ssize_t done = write_once(r, b.p, b.len);
		if (done != (ssize_t)b.len) {
			r->dropped++;
			r->torn = done > 0 || sent_part;
			return;
		}
		b.len = 0;
		sent_part = 1;
	}
	emit_line(r, line, b.len);
	if (sent_part && r->dropped > 0)
		r->torn = 1; // the line's first parts went, its end did not
}

static const char *errno_name(int err)
{
	return answer_name(err);
}

static void put_address(line_buf *b, const address_verdict *a)
{
	char text[INET6_ADDRSTRLEN];
	uint16_t family;

	if (a->size < 2) {
		put(b, ",\"address\":null");
		return;
	}
	memcpy(&family, a->bytes, sizeof(family));
	if (family == AF_INET && a->size >= 8) {
		put(b, ",\"family\":\"inet\",\"address\":");
		put_cstring(b, inet_ntop(AF_INET, a->bytes + 4, text, sizeof(text)) ? text : "");
		put(b, ",\"port\":");
		put_long(b, (a->bytes[2] << 8) | a->bytes[3]);
	} else if (family == AF_INET6 && a->size >= 24) {
		put(b, ",\"family\":\"inet6\",\"address\":");
		put_cstring(b, inet_ntop(AF_INET6, a->bytes + 8, text, sizeof(text)) ? text : "");
		put(b, ",\"port\":");
		put_long(b, (a->bytes[2] << 8) | a->bytes[3]);
	} else if (family == AF_UNIX) {
		size_t n = a->size - 2;
		const char *path = (const char *)a->bytes + 2;
		if (n > 108)
			n = 108;
		// A path name ends at its NUL; an abstract one starts with NUL
		// and is all of its bytes.
		if (n > 0 && path[0] != 0) {
			const char *nul = (const char *)memchr(path, 0, n);
			if (nul != NULL)
				n = (size_t)(nul - path);
		}
		put(b, ",\"family\":\"unix\",\"address\":");
		put_string(b, path, n, STRING_BUDGET);
	} else {
		put(b, ",\"family\":");
		put_long(b, family);
	}
}

// The start of every refusal line: time, caller and call.
static void put_head(line_buf *b, const struct seccomp_notif *req)
{
	const char *name = call_name(req->data.nr);

	put_time(b);
	put(b, ",\"event\":\"refusal\",\"pid\":");
	put_long(b, req->pid);
	put(b, ",\"call\":\"");
	if (name != NULL) {
		put(b, name);
	} else {
		put(b, "syscall_");
		put_long(b, req->data.nr);
	}
	put(b, "\"");
}

// 1 when a name of the call was refused for being the report or holding it:
// even report-only mode keeps that refusal, or the command could write
// lines of its own into the report that drafts the next policy.
static int touches_report(const call_judgement *j)
{
	if (j->kind != JUDGED_PATHS)
		return 0;
	for (int i = 0; i < j->name_count; i++) {
		int rule = j->names[i].why.rule;
		if (!j->names[i].allowed && (rule == RULE_REPORT || rule == RULE_RENAME_REPORT))
			return 1;
	}
	return 0;
}

static void put_tail(line_buf *b, int enforced, const sandbox_policy *policy, int err,
		     const rule_reason *why)
{
	char rule[PATH_BUF_SIZE + 128];
	size_t n = format_reason(policy, why, rule, sizeof(rule));

	put(b, ",\"answer\":\"");
	put(b, errno_name(err));
	put(b, "\",\"rule\":");
	put_string(b, rule, n, STRING_BUDGET);
	if (!enforced)
		put(b, ",\"enforced\":false");
	if (b->cut)
		put(b, ",\"truncated\":true");
	put(b, "}\n");
}

// The target and signal of kill, tkill and tgkill.
static void put_signal(line_buf *b, const struct seccomp_notif *req)
{
	const char *name = call_name(req->data.nr);
	int sig_arg = name != NULL && strcmp(name, "tgkill") == 0 ? 2 : 1;

	put(b, ",\"target\":");
	put_long(b, (int)(uint32_t)req->data.args[0]);
	put(b, ",\"signal\":");
	put_long(b, (int)(uint32_t)req->data.args[sig_arg]);
}

static void report_names(report_state *r, const sandbox_policy *policy,
			 const struct seccomp_notif *req, const call_judgement *j, int err)
{
	char written[2][PATH_BUF_SIZE];
	int readable[2] = {0, 0};
	int reported = 0;

	for (int i = 0; i <= j->name_count; i++) {
		char line[REPORT_LINE_SIZE + 1];
		line_buf b = {line + 1, 0, REPORT_LINE_SIZE - 1, 0};
		// After the names, one line for a refusal that no name explains
		// (a rule that records nothing, for instance).
		int fallback = i == j->name_count;
		const name_verdict *v = fallback ? NULL : &j->names[i];
		rule_reason none = {RULE_NONE, 0, NULL};

		if (fallback ? reported > 0 : v->allowed)
			continue;
		if (v != NULL && v->why.rule == RULE_CALL_GONE)
			return; // nobody is left to receive the answer
		if (reported == 0) {
			// The names as the command wrote them, read again now
			// that a line is due: the caller still waits.
			for (int k = 0; k < j->name_count; k++)
				readable[k] = read_tracee_string(req->pid, j->names[k].addr,
								 written[k]) == 0;
		}
		put_head(&b, req);
		put(&b, ",\"paths\":[");
		for (int k = 0; k < j->name_count; k++) {
			if (k > 0)
				put(&b, ",");
			if (readable[k])
				put_cstring(&b, written[k]);
			else
				put(&b, "null");
		}
		put(&b, "]");
		if (v != NULL && v->form != FORM_NONE) {
			put(&b, ",\"judged\":");
			put_cstring(&b, v->judged);
			put(&b, ",\"form\":\"");
			put(&b, FORM_NAMES[v->form]);
			put(&b, "\"");
		}
		put(&b, ",\"mode\":\"");
		put(&b, j->mode >= 1 && j->mode <= 5 ? MODE_NAMES[j->mode] : MODE_NAMES[0]);
		put(&b, "\"");
		put_tail(&b, !r->report_only || touches_report(j), policy, err,
			 v != NULL ? &v->why : &none);
		emit_line(r, line, b.len);
		reported++;
	}
}

static void report_call(report_state *r, const sandbox_policy *policy,
			const struct seccomp_notif *req, const call_judgement *j, int err)
{
	char line[REPORT_LINE_SIZE + 1];
	line_buf b = {line + 1, 0, REPORT_LINE_SIZE - 1, 0};
	rule_reason none = {RULE_NONE, 0, NULL};
	const rule_reason *why = &j->why;

	if (j->kind == JUDGED_PATHS) {
		report_names(r, policy, req, j, err);
		return;
	}
	if (j->kind == JUDGED_ADDRESS)
		why = &j->address.why;
	else if (j->kind == JUDGED_NOTHING || why->rule == RULE_UNJUDGED)
		why = &none;
	if (why->rule == RULE_CALL_GONE)
		return;
	put_head(&b, req);
	if (j->kind == JUDGED_ADDRESS)
		put_address(&b, &j->address);
	else if (j->kind == JUDGED_SIGNAL)
		put_signal(&b, req);
	put_tail(&b, !r->report_only, policy, err, why);
	emit_line(r, line, b.len);
}

void dispatch_and_report(report_state *r, const sandbox_policy *policy, int listener,
			 const struct seccomp_notif *req, int child_pid, int supervisor_pid,
			 struct seccomp_notif_resp *resp)
{
	call_judgement j;

	j.judge_every_name = r->report_only;
	j.names[0].trace = NULL;
	j.names[1].trace = NULL;
	dispatch_judged(policy, listener, req, child_pid, supervisor_pid, resp, &j);
	if (resp->error == 0)
		return;
	report_call(r, policy, req, &j, -resp->error);
	if (r->report_only && !touches_report(&j)) {
		resp->error = 0;
		resp->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
	}
}

void report_end(report_state *r)
{
	char line[REPORT_LINE_SIZE + 1];
	line_buf b = {line + 1, 0, REPORT_LINE_SIZE - 1, 0};
	struct pollfd p = {r->fd, POLLOUT, 0};

	if (r->fd < 0 || r->dropped == 0)
		return;
	put_time(&b);
	put(&b, ",\"event\":\"end\",\"lines\":");
	put_long(&b, (long long)r->lines);
	put(&b, ",\"dropped\":");
	put_long(&b, (long long)r->dropped);
	put(&b, "}\n");
	// Nothing waits on the supervisor any more: the last line may wait a
	// moment for a slow reader.
	(void)poll(&p, 1, 1000);
	emit_line(r, line, b.len);
}

#include "proc_names.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../policy/policy.h"

static int is_digit(char c)
{
	return c >= '0' && c <= '9';
}

int is_decimal(const char *s)
{
	if (*s == '\0')
		return 0;
	for (; *s; s++) {
		if (!is_digit(*s))
			return 0;
	}
	return 1;
}

int read_proc_text(const char *name, char *text, size_t size)
{
	int fd = open(name, O_RDONLY | O_CLOEXEC);
	ssize_t got;

	if (fd < 0)
		return -1;
	got = read(fd, text, size - 1);
	(void)close(fd);
	if (got <= 0)
		return -1;
	text[got] = '\0';
	return 0;
}

int thread_group_of(int tid)
{
	char name[64];
	char text[1024];
	const char *line;
	int tgid;

	(void)snprintf(name, sizeof(name), "/proc/%d/status", tid);
	if (read_proc_text(name, text, sizeof(text)) != 0)
		return tid;
	line = strstr(text, "\nTgid:");
	if (line == NULL)
		return tid;
	if (sscanf(line + 6, "%d", &tgid) != 1 || tgid <= 0)
		return tid;
	return tgid;
}

int is_self_entry(const char *p)
{
	size_t n = 0;

	if (strncmp(p, "/proc/self", 10) == 0)
		n = 10;
	else if (strncmp(p, "/proc/thread-self", 17) == 0)
		n = 17;
	return n > 0 && (p[n] == '/' || p[n] == '\0');
}

int rewrite_proc_self(const char *in, int pid, char *out)
{
	int len;

	if (strncmp(in, "/proc/self", 10) == 0 && (in[10] == '/' || in[10] == '\0'))
		len = snprintf(out, PATH_BUF_SIZE, "/proc/%d%s", thread_group_of(pid), in + 10);
	else if (strncmp(in, "/proc/thread-self", 17) == 0 && (in[17] == '/' || in[17] == '\0'))
		len = snprintf(out, PATH_BUF_SIZE, "/proc/%d/task/%d%s", thread_group_of(pid), pid,
			       in + 17);
	else {
		// Every path judged comes through here: a plain copy.
		size_t n = strnlen(in, PATH_BUF_SIZE);
		if (n > PATH_MAX_LEN)
			return -1;
		memcpy(out, in, n + 1);
		return 0;
	}
	// The numbers can make the path longer than its input; a cut path
	// would name something else than the caller asked for.
	return len >= 0 && len <= PATH_MAX_LEN ? 0 : -1;
}

int is_device_alias(const char *p)
{
	return strcmp(p, "/dev/null") == 0 || strcmp(p, "/dev/fd") == 0 ||
	       strncmp(p, "/dev/fd/", 8) == 0;
}

// After "/proc/<digits>", and "/task/<digits>" when there is one: what is
// left of the path.
static const char *after_process(const char *p)
{
	const char *s;

	for (s = p + 6; is_digit(*s); s++)
		;
	if (strncmp(s, "/task/", 6) == 0 && is_digit(s[6])) {
		for (s += 6; is_digit(*s); s++)
			;
	}
	return s;
}

int is_kept_proc_path(const char *p)
{
	const char *s;

	if (strncmp(p, "/proc/", 6) != 0)
		return 0;
	s = after_process(p);
	if (strncmp(s, "/root", 5) == 0 || strncmp(s, "/cwd", 4) == 0)
		return 0;
	if (strncmp(s, "/fd/", 4) == 0) {
		for (s += 4; *s; s++) {
			if (!is_digit(*s))
				return 0;
		}
	}
	return 1;
}

// The end of a leading descriptor entry of `p` (/proc/<pid>/fd/<n>, also
// under a task), or NULL.
static const char *descriptor_entry_end(const char *p)
{
	const char *s;

	if (strncmp(p, "/proc/", 6) != 0 || !is_digit(p[6]))
		return NULL;
	s = after_process(p);
	if (strncmp(s, "/fd/", 4) != 0 || !is_digit(s[4]))
		return NULL;
	for (s += 4; is_digit(*s); s++)
		;
	return s;
}

int is_descriptor_entry(const char *p)
{
	const char *end = descriptor_entry_end(p);

	return end != NULL && *end == '\0';
}

int resolve_descriptor_prefix(const char *p, int pid, char *out)
{
	char link[64];
	char target[PATH_BUF_SIZE];
	const char *rest;
	ssize_t n;

	if (strncmp(p, "/dev/fd/", 8) == 0 && is_digit(p[8])) {
		const char *s = p + 8;
		long fd = strtol(s, NULL, 10);
		while (is_digit(*s))
			s++;
		if (*s != '/')
			return 0;
		if (pid <= 0 || fd > 0x7fffffff)
			return -1;
		// /dev/fd is /proc/self/fd: the process's, not the thread's.
		(void)snprintf(link, sizeof(link), "/proc/%d/fd/%ld", thread_group_of(pid), fd);
		rest = s;
	} else {
		const char *end = descriptor_entry_end(p);
		if (end == NULL || *end != '/')
			return 0;
		long owner = strtol(p + 6, NULL, 10);
		// Only the caller's own descriptors: another process's would
		// name a directory of its choosing that nothing here judged.
		if (pid <= 0 || (owner != pid && owner != thread_group_of(pid)))
			return -1;
		if ((size_t)(end - p) >= sizeof(link))
			return -1;
		memcpy(link, p, (size_t)(end - p));
		link[end - p] = '\0';
		rest = end;
	}
	n = readlink(link, target, PATH_MAX_LEN);
	// A pipe or socket has no directory to go through.
	if (n <= 0 || target[0] != '/')
		return -1;
	target[n] = '\0';
	int len =
	    snprintf(out, PATH_BUF_SIZE, "%s%s", strcmp(target, "/") == 0 ? "" : target, rest);
	return len >= 0 && len <= PATH_MAX_LEN ? 1 : -1;
}

int descriptor_names(const char *path, int pid, char *link, char *info, size_t size)
{
	if (strncmp(path, "/dev/fd/", 8) == 0 && is_decimal(path + 8)) {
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

int descriptor_grants(const char *info, int mode)
{
	char text[512];

	if (read_proc_text(info, text, sizeof(text)) != 0)
		return 0;
	const char *flags_line = strstr(text, "flags:");
	if (flags_line == NULL)
		return 0;
	long flags = strtol(flags_line + 6, NULL, 8);
	if (flags & O_PATH)
		return 0;
	int acc = (int)(flags & O_ACCMODE);
	if (mode == ACCESS_READ)
		return acc == O_RDONLY || acc == O_RDWR;
	if (mode == ACCESS_WRITE)
		return acc == O_WRONLY || acc == O_RDWR;
	return 0;
}

int descriptor_file(const char *link, char *out)
{
	static const char deleted[] = " (deleted)";
	const size_t deleted_len = sizeof(deleted) - 1;
	struct stat st;
	ssize_t n = readlink(link, out, PATH_MAX_LEN);

	if (n <= 0)
		return n < 0 && errno == ENOENT ? -2 : -1;
	out[n] = '\0';
	// "pipe:[42]", "socket:[7]", "anon_inode:[eventfd]": no path.
	if (out[0] != '/')
		return 0;
	if (stat(link, &st) < 0)
		return -1;
	// Unlinked everywhere (an O_TMPFILE file, a memfd, a deleted file):
	// no name in the file system leads to it any more.
	if (st.st_nlink == 0)
		return 0;
	// Removed from this name but linked elsewhere: judged at the name it
	// had, the last place the policy can tell.
	if ((size_t)n > deleted_len && strcmp(out + n - deleted_len, deleted) == 0)
		out[n - deleted_len] = '\0';
	return 1;
}

int fanotify_group_flags(int pid, int fd, unsigned *init_flags, unsigned *event_flags)
{
	char name[64];
	char text[512];

	if (fd < 0)
		return -1;
	(void)snprintf(name, sizeof(name), "/proc/%d/fdinfo/%d", pid, fd);
	if (read_proc_text(name, text, sizeof(text)) != 0)
		return -1;
	const char *line = strstr(text, "fanotify flags:");
	if (line == NULL ||
	    sscanf(line, "fanotify flags:%x event-flags:%x", init_flags, event_flags) != 2)
		return -1;
	return 0;
}

int descriptor_link(int pid, int dirfd, char *link, size_t size)
{
	if (dirfd == AT_FDCWD)
		(void)snprintf(link, size, "/proc/%d/cwd", pid);
	else if (dirfd >= 0)
		(void)snprintf(link, size, "/proc/%d/fd/%d", pid, dirfd);
	else
		return -1;
	return 0;
}

#include "landlock.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "landlock_rules.h"

// The ruleset being filled; `failed` once a rule could not be added.
struct layer_build {
	int ruleset;
	uint64_t handled;
	int failed;
};

int landlock_abi(void)
{
	long abi = syscall(__NR_landlock_create_ruleset, NULL, 0, LANDLOCK_CREATE_RULESET_VERSION);

	return abi < 0 ? 0 : (int)abi;
}

// One rule on the object behind `fd`, with the rights its kind can take.
static void add_rule(layer_build *b, int fd, const struct stat *st, uint64_t access)
{
	struct landlock_path_beneath_attr attr = {};

	if (!S_ISDIR(st->st_mode))
		access &= LAYER_FILE_RIGHTS;
	access &= b->handled;
	if (access == 0)
		return;
	attr.allowed_access = access;
	attr.parent_fd = fd;
	if (syscall(__NR_landlock_add_rule, b->ruleset, LANDLOCK_RULE_PATH_BENEATH, &attr, 0) == 0)
		return;
	// Objects of the kernel's own file systems take no rule, and the
	// layer does not restrict them.
	if (errno != EBADFD)
		b->failed = 1;
}

// 1 when the object behind `fd` is named `path` itself, with no symbolic
// link on the way: the policy compares canonical paths only.
static int is_canonical_name(layer_build *b, int fd, const char *path)
{
	char link[64];
	char target[PATH_BUF_SIZE];

	snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
	ssize_t n = readlink(link, target, sizeof(target) - 1);
	if (n < 0) {
		b->failed = 1;
		return 0;
	}
	target[n] = '\0';
	return strcmp(target, path) == 0;
}

// The rule for one place the policy names. A place that does not exist yet
// gives its rights to the nearest existing directory above it, so that it
// can be made later. A name that goes through a symbolic link matches no
// canonical path and gets nothing.
static void add_path_rule(void *ctx, const char *path, uint64_t access)
{
	layer_build *b = static_cast<layer_build *>(ctx);
	char place[PATH_BUF_SIZE];
	struct stat st;
	int missing = 0;

	snprintf(place, sizeof(place), "%s", path);
	for (;;) {
		int fd = open(place, O_PATH | O_NOFOLLOW | O_CLOEXEC);
		if (fd >= 0) {
			if (fstat(fd, &st) < 0) {
				b->failed = 1;
				(void)close(fd);
				return;
			}
			if (S_ISLNK(st.st_mode)) {
				(void)close(fd);
				return;
			}
			if (!missing || S_ISDIR(st.st_mode)) {
				if (is_canonical_name(b, fd, place))
					add_rule(b, fd, &st, access);
				(void)close(fd);
				return;
			}
			// A file where a directory of the path should be: the
			// path exists once that file is replaced.
			(void)close(fd);
		} else if (errno != ENOENT && errno != ENOTDIR) {
			// Out of the command's reach too (search permission).
			return;
		}
		missing = 1;
		char *slash = strrchr(place, '/');
		if (slash == NULL || place[1] == '\0')
			return;
		slash[slash == place ? 1 : 0] = '\0';
	}
}

// A descriptor the command inherits keeps what its open mode grants when
// opened again by name (/dev/stdout, /proc/self/fd/N): its file gets those
// rights. Descriptors closed on exec, O_PATH ones and those of pipes and
// sockets get nothing.
static void add_descriptor_rule(layer_build *b, int fd)
{
	struct stat st;
	uint64_t access = 0;
	int fd_flags = fcntl(fd, F_GETFD);
	int flags = fcntl(fd, F_GETFL);

	if (fd_flags < 0 || (fd_flags & FD_CLOEXEC) || flags < 0 || (flags & O_PATH))
		return;
	if (fstat(fd, &st) < 0)
		return;
	if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISCHR(st.st_mode) &&
	    !S_ISBLK(st.st_mode))
		return;
	int mode = flags & O_ACCMODE;
	if (mode == O_RDONLY || mode == O_RDWR)
		access |= S_ISDIR(st.st_mode)
			      ? LANDLOCK_ACCESS_FS_READ_DIR
			      : LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_EXECUTE;
	if (mode == O_WRONLY || mode == O_RDWR)
		access |= LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_TRUNCATE;
	add_rule(b, fd, &st, access);
}

static void add_descriptor_rules(layer_build *b)
{
	union {
		struct dirent64 first;
		char bytes[4096];
	} buf;
	int dir = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);

	if (dir < 0) {
		b->failed = 1;
		return;
	}
	for (;;) {
		long n = syscall(SYS_getdents64, dir, buf.bytes, sizeof(buf.bytes));
		if (n <= 0) {
			if (n < 0)
				b->failed = 1;
			break;
		}
		for (long off = 0; off < n;) {
			const struct dirent64 *d = (const struct dirent64 *)(buf.bytes + off);
			char *end = NULL;
			long fd = strtol(d->d_name, &end, 10);
			if (end != d->d_name && *end == '\0')
				add_descriptor_rule(b, (int)fd);
			off += d->d_reclen;
		}
	}
	(void)close(dir);
}

int apply_landlock_layer(const sandbox_policy *policy)
{
	struct layer_ruleset_attr attr = {};
	layer_build b = {};
	int abi = landlock_abi();
	int result = -1;

	// Report-only mode lets through every call the policy would refuse, to
	// find out what a command needs; the layer would refuse them instead.
	// A policy that also requires the layer asks for both at once: the
	// start fails rather than drop either.
	if (policy->report_only)
		return policy->landlock_required ? -1 : 0;
	attr.handled_access_fs = layer_handled_access(abi);
	attr.scoped = layer_scopes(abi);
	if (attr.handled_access_fs == 0)
		return policy->landlock_required ? -1 : 0;
	// Kernels before the scopes know only the first field.
	size_t size = attr.scoped ? sizeof(attr) : sizeof(attr.handled_access_fs);
	b.ruleset = (int)syscall(__NR_landlock_create_ruleset, &attr, size, 0);
	if (b.ruleset < 0)
		return -1;
	b.handled = attr.handled_access_fs;

	plan_layer_rules(policy, add_path_rule, &b);
	add_descriptor_rules(&b);
	if (!b.failed && syscall(__NR_landlock_restrict_self, b.ruleset, 0) == 0)
		result = 1;
	(void)close(b.ruleset);
	return result;
}

#include "carry_calls.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/limits.h> // XATTR_SIZE_MAX
#include <linux/stat.h>	  // struct statx
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "../kernel/tracee_mem.h"

// The record stat, lstat and newfstatat write is the kernel's struct stat,
// which the C library's has the layout of on both architectures.
#if defined(__x86_64__)
static_assert(sizeof(struct stat) == 144, "struct stat is not the kernel's");
#else
static_assert(sizeof(struct stat) == 128, "struct stat is not the kernel's");
#endif

// setxattrat's record: the value, its size and setxattr's flags.
struct xattr_record {
	uint64_t value;
	uint32_t size;
	uint32_t flags;
};

// The largest record setxattrat reads; a longer one is refused by the
// kernel (E2BIG) before anything else.
enum { XATTR_RECORD_MAX = 4096 };

static int arg_int(const waiting_call *w, int index)
{
	return index == NO_ARG ? 0 : (int)w->req->data.args[index];
}

static uint64_t arg(const waiting_call *w, int index)
{
	return index == NO_ARG ? 0 : w->req->data.args[index];
}

static void fail(carried_call *out, int err)
{
	carried_result(-1, out);
	out->err = err;
}

// The name that reaches exactly the file behind the supervisor's
// descriptor `fd`: the kernel follows it to that inode and no further, a
// symbolic link pinned as such included. Per thread: the workers share
// one table, but /proc/self is the process's first thread.
static void descriptor_name(int fd, char *name)
{
	(void)snprintf(name, 64, "/proc/thread-self/fd/%d", fd);
}

// Pins the object a lookup call acts on: an O_PATH descriptor, or minus
// the errno to answer. Where the call follows a last link act_path is its
// target already, so a link found there means the names changed since the
// judgement: ELOOP. Names below /proc that the rules judged as magic links
// are followed as named.
static int pin_object(const name_verdict *v, int follow)
{
	struct stat st;
	int flags = v->act_end != END_NAME ? O_DIRECTORY : 0;

	follow |= v->act_end != END_NAME;
	int fd = pin_judged_path(v->act_path, flags);
	if (fd < 0 || !follow || fstat(fd, &st) != 0 || !S_ISLNK(st.st_mode))
		return fd;
	(void)close(fd);
	if (strncmp(v->act_path, "/proc/", 6) != 0)
		return -ELOOP;
	fd = open(v->act_path, O_PATH | O_CLOEXEC | flags);
	return fd >= 0 ? fd : -errno;
}

// A directory entry a call acts on: the directory that holds it, pinned
// (or AT_FDCWD for "/", which has no link to swap), and the entry's name
// as the kernel must see it, a trailing slash or "." and ".." included.
struct pinned_entry {
	int dirfd;
	char name[PATH_BUF_SIZE];
};

// 0, or minus the errno to answer. `makes` is 1 for a name the call makes
// (mkdir, mknod, symlink, a link's new name), whose answer for an existing
// link named with a trailing slash is EEXIST.
static int pin_entry(const name_verdict *v, int makes, pinned_entry *e)
{
	const char *name;

	e->dirfd = -1;
	// The name was a link, written with a trailing slash: the entry
	// calls do not follow it, and the kernel answers for the link.
	if (v->act_link && v->act_end == END_SLASH)
		return makes ? -EEXIST : -ENOTDIR;
	if (strcmp(v->act_path, "/") == 0) {
		e->dirfd = AT_FDCWD;
		memcpy(e->name, "/", 2);
		return 0;
	}
	if (v->act_end == END_DOT || v->act_end == END_DOTDOT) {
		// act_path is the directory the name leads to; the kernel's
		// answer depends only on the name's kind, which stays.
		e->dirfd = pin_judged_path(v->act_path, O_DIRECTORY);
		(void)snprintf(e->name, sizeof(e->name), "%s", v->act_end == END_DOT ? "." : "..");
		return e->dirfd < 0 ? e->dirfd : 0;
	}
	e->dirfd = pin_judged_parent(v->act_path, &name);
	if (e->dirfd < 0)
		return e->dirfd;
	if (snprintf(e->name, sizeof(e->name), "%s%s", name, v->act_end == END_SLASH ? "/" : "") >=
	    (int)sizeof(e->name)) {
		(void)close(e->dirfd);
		return -ENAMETOOLONG;
	}
	return 0;
}

static void unpin_entry(pinned_entry *e)
{
	if (e->dirfd >= 0)
		(void)close(e->dirfd);
}

// Copies `size` bytes at `addr` of the caller into `dst`: 0, or the errno
// to answer (EFAULT where the kernel would fault on them).
static int copy_in(const waiting_call *w, uint64_t addr, void *dst, size_t size)
{
	int got = read_tracee_record((int)w->req->pid, (unsigned long)addr, dst, size);
	return got == 0 ? 0 : got == TRACEE_FAULT ? EFAULT : EACCES;
}

// A string of the caller (an attribute's name, a link's target), with
// `*too_long` set when it runs past PATH_MAX_LEN bytes: 0 or the errno.
static int copy_string(const waiting_call *w, uint64_t addr, char *buf, int *too_long)
{
	char next = 0;
	int got = read_tracee_string((int)w->req->pid, (unsigned long)addr, buf);

	if (got < 0)
		return got == TRACEE_FAULT ? EFAULT : EACCES;
	*too_long =
	    strlen(buf) == PATH_MAX_LEN &&
	    read_tracee_mem((int)w->req->pid, (unsigned long)addr + PATH_MAX_LEN, &next, 1) == 0 &&
	    next != 0;
	return 0;
}

// The result of a call whose record goes into the caller's buffer.
static void give_record(const waiting_call *w, long ret, uint64_t addr, const void *rec,
			size_t size, carried_call *out)
{
	if (ret < 0)
		return carried_result(-1, out);
	int err = write_caller_memory((int)w->req->pid, addr, rec, size);
	if (err != 0)
		return fail(out, err);
	carried_result(ret, out);
}

// setxattr, removexattr and their *at forms on the file named `name`
// (through a pinned descriptor), with the attribute's name and value
// copied once. The sizes the kernel refuses before reading are refused
// here the same way.
static void carry_xattr(const waiting_call *w, const call_rule *r, const char *name, int flags,
			carried_call *out)
{
	char attr[PATH_BUF_SIZE];
	char value[XATTR_SIZE_MAX];
	int a = r->carry_arg, too_long = 0; // a name that long is ERANGE anyway
	long ret = -1;

	int err = copy_string(w, arg(w, a), attr, &too_long);
	if (err != 0)
		return fail(out, err);
	if (r->carry == CARRY_SETXATTR) {
		size_t size = (size_t)arg(w, a + 2);
		if (size > sizeof(value))
			return fail(out, E2BIG);
		if (size > 0 && (err = copy_in(w, arg(w, a + 1), value, size)) != 0)
			return fail(out, err);
		ret = syscall(__NR_setxattr, name, attr, size ? value : NULL, size,
			      arg_int(w, a + 3));
	} else if (r->carry == CARRY_REMOVEXATTR) {
		ret = syscall(__NR_removexattr, name, attr);
	} else if (r->carry == CARRY_REMOVEXATTRAT) {
		ret = syscall(__NR_removexattrat, AT_FDCWD, name, flags, attr);
	} else {
		// The record, then the value it points at, copied and pointed
		// at again; a record longer than the kernel reads is refused.
		char record[XATTR_RECORD_MAX] = {};
		size_t usize = (size_t)arg(w, a + 2);
		xattr_record *x = (xattr_record *)record;
		if (usize > sizeof(record))
			return fail(out, E2BIG);
		if (usize >= sizeof(xattr_record)) {
			if ((err = copy_in(w, arg(w, a + 1), record, usize)) != 0)
				return fail(out, err);
			if (x->size > sizeof(value))
				return fail(out, E2BIG);
			if (x->size > 0 && (err = copy_in(w, x->value, value, x->size)) != 0)
				return fail(out, err);
			x->value = x->size > 0 ? (uint64_t)(uintptr_t)value : 0;
		}
		ret = syscall(__NR_setxattrat, AT_FDCWD, name, flags, attr, record, usize);
	}
	carried_result(ret, out);
}

// The calls that look a name up and act on what they find, through the
// descriptor pinned there. Calls that do not follow a last link reach the
// link itself, which the pin is then.
static void carry_lookup(const waiting_call *w, const call_rule *r, const name_verdict *v,
			 const call_facts *f, carried_call *out)
{
	// Flags the call takes besides the lookup's own are passed on, so
	// that the kernel answers a flag it does not know as for the caller;
	// the name through the descriptor is followed to the pinned object,
	// a link pinned as such included, and no further.
	const int nofollow = AT_SYMLINK_NOFOLLOW;
	int flags = (int)f->flags & ~nofollow;
	int a = r->carry_arg;
	char name[64];
	long ret = -1;

	// The stat calls take these flags and no other; checked here, they
	// are answered from the pinned descriptor itself, which costs no
	// second lookup. A stat never mounts what an automount point would
	// (the kernel adds AT_NO_AUTOMOUNT itself), nor does the pin.
	const int stat_flags =
	    AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_EMPTY_PATH | AT_STATX_SYNC_TYPE;
	if (r->carry == CARRY_STAT || r->carry == CARRY_STATX) {
		if ((f->flags & ~(uint64_t)stat_flags) != 0 ||
		    (r->carry == CARRY_STATX &&
		     ((f->flags & AT_STATX_SYNC_TYPE) == AT_STATX_SYNC_TYPE ||
		      (arg(w, 3) & STATX__RESERVED) != 0)))
			return fail(out, EINVAL);
	}
	int fd = pin_object(v, f->follow);
	if (fd < 0)
		return fail(out, -fd);
	descriptor_name(fd, name);
	switch (r->carry) {
	case CARRY_STAT: {
		struct stat st;
		ret = fstat(fd, &st);
		give_record(w, ret, arg(w, a), &st, sizeof(st), out);
		break;
	}
	case CARRY_STATX: {
		struct statx stx;
		ret = syscall(__NR_statx, fd, "", AT_EMPTY_PATH | (flags & AT_STATX_SYNC_TYPE),
			      arg_int(w, 3), &stx);
		give_record(w, ret, arg(w, a), &stx, sizeof(stx), out);
		break;
	}
	case CARRY_READLINK: {
		char text[PATH_BUF_SIZE];
		int size = arg_int(w, a + 1);
		struct stat st;
		// Only a link has a text; readlinkat of an empty name answers
		// otherwise for what is not one.
		if (size <= 0 || fstat(fd, &st) != 0 || !S_ISLNK(st.st_mode)) {
			fail(out, EINVAL);
			break;
		}
		ret = readlinkat(fd, "", text,
				 (size_t)size < sizeof(text) ? (size_t)size : sizeof(text));
		give_record(w, ret, arg(w, a), text, ret > 0 ? (size_t)ret : 0, out);
		break;
	}
	case CARRY_ACCESS:
		ret = syscall(__NR_faccessat2, AT_FDCWD, name, arg_int(w, r->mode_arg), flags);
		carried_result(ret, out);
		break;
	case CARRY_CHMOD:
		if (r->flag_arg == NO_ARG)
			ret = chmod(name, (mode_t)arg(w, a));
		else
			ret = syscall(__NR_fchmodat2, AT_FDCWD, name, (mode_t)arg(w, a), flags);
		carried_result(ret, out);
		break;
	case CARRY_CHOWN:
		ret = fchownat(AT_FDCWD, name, (uid_t)arg(w, a), (gid_t)arg(w, a + 1), flags);
		carried_result(ret, out);
		break;
	case CARRY_TRUNCATE:
		ret = truncate(name, (off_t)arg(w, a));
		carried_result(ret, out);
		break;
	case CARRY_UTIMENS:
	case CARRY_UTIME:
	case CARRY_UTIMES: {
		// The times as copied once; none: now.
		char times[32];
		uint64_t at = arg(w, a);
		int err = at == 0 ? 0 : copy_in(w, at, times, r->carry == CARRY_UTIME ? 16 : 32);
		if (err != 0) {
			fail(out, err);
			break;
		}
		if (r->carry == CARRY_UTIMENS)
			ret =
			    utimensat(AT_FDCWD, name, at ? (struct timespec *)times : NULL, flags);
#ifdef __NR_utime
		else if (r->carry == CARRY_UTIME)
			ret = syscall(__NR_utime, name, at ? times : NULL);
#endif
#ifdef __NR_utimes
		else
			ret = syscall(__NR_utimes, name, at ? times : NULL);
#endif
		carried_result(ret, out);
		break;
	}
	default: carry_xattr(w, r, name, flags, out); break;
	}
	(void)close(fd);
}

// The calls on a directory entry, through the directory that holds it:
// they never follow a last link, so a link swapped in there since the
// judgement is only what the call would meet by the name.
static void carry_entry(const waiting_call *w, const call_rule *r, const call_judgement *j,
			const call_facts *f, carried_call *out)
{
	const name_verdict *v = &j->names[0];
	int a = r->carry_arg;
	int makes = r->carry == CARRY_MKDIR || r->carry == CARRY_MKNOD || r->carry == CARRY_SYMLINK;
	char target[PATH_BUF_SIZE];
	pinned_entry e, e2;
	long ret = -1;
	int err = 0, too_long = 0;

	if (r->carry == CARRY_SYMLINK) {
		// The link's text is content: read once, written as read.
		err = copy_string(w, arg(w, a), target, &too_long);
		if (err == 0 && too_long)
			err = ENAMETOOLONG;
		if (err != 0)
			return fail(out, err);
	}
	if (r->carry == CARRY_MKDIR || r->carry == CARRY_MKNOD) {
		// Each worker has a file-system context of its own, so its
		// umask is the caller's for this call alone.
		int mask = caller_umask((int)w->req->pid);
		if (mask < 0)
			return fail(out, EACCES);
		(void)umask((mode_t)mask);
	}
	if (r->carry == CARRY_RENAME || r->carry == CARRY_LINK) {
		// The second name, made (a link) or moved onto (a rename).
		int pinned = pin_entry(&j->names[1], r->carry == CARRY_LINK, &e2);
		if (pinned < 0)
			return fail(out, -pinned);
	}
	if (r->carry == CARRY_LINK) {
		// The first name is looked up, its last link followed only
		// with AT_SYMLINK_FOLLOW; linked through its pinned descriptor.
		char name[64];
		int fd = pin_object(v, f->follow);
		if (fd < 0) {
			unpin_entry(&e2);
			return fail(out, -fd);
		}
		descriptor_name(fd, name);
		int flags = (int)arg(w, a) & ~AT_SYMLINK_FOLLOW;
		ret = linkat(AT_FDCWD, name, e2.dirfd, e2.name, flags | AT_SYMLINK_FOLLOW);
		carried_result(ret, out);
		(void)close(fd);
		return unpin_entry(&e2);
	}
	int pinned = pin_entry(v, makes, &e);
	if (pinned < 0) {
		if (r->carry == CARRY_RENAME)
			unpin_entry(&e2);
		return fail(out, -pinned);
	}
	switch (r->carry) {
	case CARRY_MKDIR: ret = mkdirat(e.dirfd, e.name, (mode_t)arg(w, a)); break;
	case CARRY_MKNOD:
		ret = mknodat(e.dirfd, e.name, (mode_t)arg(w, a), (dev_t)arg(w, a + 1));
		break;
	case CARRY_SYMLINK: ret = symlinkat(target, e.dirfd, e.name); break;
	case CARRY_UNLINK: ret = unlinkat(e.dirfd, e.name, arg_int(w, a)); break;
	case CARRY_RMDIR: ret = unlinkat(e.dirfd, e.name, AT_REMOVEDIR); break;
	case CARRY_RENAME:
		ret = syscall(__NR_renameat2, e.dirfd, e.name, e2.dirfd, e2.name, arg_int(w, a));
		unpin_entry(&e2);
		break;
	default: errno = ENOSYS; break;
	}
	carried_result(ret, out);
	unpin_entry(&e);
}

void carry_meta_call(const waiting_call *w, const call_rule *r, const call_judgement *j,
		     const call_facts *f, carried_call *out)
{
	out->state = CARRIED_NOT;
	// A call on a descriptor (an empty or null path) is left to the
	// kernel: see carry_path_call.
	for (int i = 0; i < j->name_count; i++)
		if (j->names[i].act != ACT_PATH)
			return;
	if (r->carry >= CARRY_MKDIR)
		carry_entry(w, r, j, f, out);
	else
		carry_lookup(w, r, &j->names[0], f, out);
}

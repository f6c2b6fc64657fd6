#include "carry_calls.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/limits.h> // XATTR_SIZE_MAX
#include <linux/stat.h>	  // struct statx
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "../kernel/process_tree.h"
#include "../kernel/tracee_mem.h"

// The record stat, lstat and newfstatat write is the kernel's struct stat,
// which the C library's has the layout of on both architectures.
#if defined(__x86_64__)
static_assert(sizeof(struct stat) == 144, "struct stat is not the kernel's");
#else
static_assert(sizeof(struct stat) == 128, "struct stat is not the kernel's");
#endif
// statfs's record is the kernel's struct statfs on both 64-bit platforms.
static_assert(sizeof(struct statfs) == 120, "struct statfs is not the kernel's");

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
// are followed as named. The object the judging lookup kept (v->pin) is
// taken as it is, and stays the verdict's: the caller closes only another.
// `*st` is the object's record where `*known` comes back set.
static int pin_object(const name_verdict *v, int follow, struct stat *st, int *known)
{
	int flags = v->act_end != END_NAME ? O_DIRECTORY : 0;
	int fd = v->pin;

	follow |= v->act_end != END_NAME;
	*known = 0;
	if (fd >= 0 && flags == 0) {
		*st = v->pin_stat;
		*known = 1;
	} else {
		fd = pin_judged_path(v->act_path, flags);
		if (fd < 0 || !follow)
			return fd;
		*known = fstat(fd, st) == 0;
	}
	if (!follow || !*known || !S_ISLNK(st->st_mode))
		return fd;
	*known = 0;
	if (fd != v->pin)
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

// Where a lookup call carried out acts. A judged path: `name` the
// descriptor name of the pin `fd` (dirfd AT_FDCWD), the lookup's flags
// without AT_SYMLINK_NOFOLLOW. A descriptor form: dirfd the pin (the
// caller's descriptor copied, or its working directory pinned), `name`
// the empty or null path the caller gave, and its flags as given; for the
// calls on a descriptor alone (fchmod and its kind) `whole` is set and the
// call is made on `fd` itself, so that the kernel answers for the open
// file as for the caller's (EBADF for an O_PATH one).
struct act_place {
	int fd;
	int dirfd;
	const char *name;
	int flags;
	int whole;
};

// setxattr, removexattr and their *at forms at `p`, with the attribute's
// name and value copied once. The sizes the kernel refuses before reading
// are refused here the same way.
static void carry_xattr(const waiting_call *w, const call_rule *r, const act_place *p,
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
		if (p->whole)
			ret = syscall(__NR_fsetxattr, p->fd, attr, size ? value : NULL, size,
				      arg_int(w, a + 3));
		else
			ret = syscall(__NR_setxattr, p->name, attr, size ? value : NULL, size,
				      arg_int(w, a + 3));
	} else if (r->carry == CARRY_REMOVEXATTR) {
		if (p->whole)
			ret = syscall(__NR_fremovexattr, p->fd, attr);
		else
			ret = syscall(__NR_removexattr, p->name, attr);
	} else if (r->carry == CARRY_REMOVEXATTRAT) {
		ret = syscall(__NR_removexattrat, p->dirfd, p->name, p->flags, attr);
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
		ret = syscall(__NR_setxattrat, p->dirfd, p->name, p->flags, attr, record, usize);
	}
	carried_result(ret, out);
}

// getxattr, listxattr and their *at forms at `p`: the value or the list
// read into a buffer of the supervisor's and written into the caller's.
// A size of 0 asks for the size and writes nothing; one too small is the
// kernel's ERANGE. The kernel reads no more than XATTR_SIZE_MAX bytes of
// either whatever size it is given, so the buffer is that size.
static void carry_xattr_read(const waiting_call *w, const call_rule *r, const act_place *p,
			     carried_call *out)
{
	char attr[PATH_BUF_SIZE];
	char value[XATTR_SIZE_MAX];
	int a = r->carry_arg, too_long = 0;
	uint64_t to = 0;
	long ret = -1;
	int err = 0;

	if (a < 0 || a > 3)
		return fail(out, ENOSYS); // no row reads its arguments elsewhere
	if (r->carry == CARRY_GETXATTR || r->carry == CARRY_GETXATTRAT) {
		if ((err = copy_string(w, arg(w, a), attr, &too_long)) != 0)
			return fail(out, err);
		a++;
	}
	if (r->carry == CARRY_GETXATTRAT) {
		// The record as copied, pointing at the supervisor's buffer.
		char record[XATTR_RECORD_MAX] = {};
		size_t usize = (size_t)arg(w, a + 1);
		xattr_record *x = (xattr_record *)record;
		if (usize > sizeof(record))
			return fail(out, E2BIG);
		if (usize >= sizeof(xattr_record)) {
			if ((err = copy_in(w, arg(w, a), record, usize)) != 0)
				return fail(out, err);
			to = x->value;
			if (x->size > sizeof(value))
				x->size = sizeof(value);
			x->value = x->size > 0 ? (uint64_t)(uintptr_t)value : 0;
		}
		ret = syscall(__NR_getxattrat, p->dirfd, p->name, p->flags, attr, record, usize);
	} else {
		size_t size = (size_t)arg(w, a + 1);
		if (size > sizeof(value))
			size = sizeof(value);
		to = arg(w, a);
		char *buf = size > 0 ? value : NULL;
		switch (r->carry) {
		case CARRY_GETXATTR: ret = syscall(__NR_getxattr, p->name, attr, buf, size); break;
		case CARRY_LISTXATTR: ret = syscall(__NR_listxattr, p->name, buf, size); break;
		default:
			ret = syscall(__NR_listxattrat, p->dirfd, p->name, p->flags, buf, size);
			break;
		}
		if (size == 0)
			return carried_result(ret, out);
	}
	give_record(w, ret, to, value, ret > 0 ? (size_t)ret : 0, out);
}

// Carries out a lookup call of row `r` at `p`.
static void carry_at(const waiting_call *w, const call_rule *r, const act_place *p,
		     carried_call *out)
{
	int a = r->carry_arg;
	long ret = -1;

	switch (r->carry) {
	case CARRY_STAT: {
		struct stat st;
		ret = syscall(__NR_newfstatat, p->dirfd, p->name, &st, p->flags);
		give_record(w, ret, arg(w, a), &st, sizeof(st), out);
		break;
	}
	case CARRY_STATX: {
		struct statx stx;
		ret = syscall(__NR_statx, p->dirfd, p->name, p->flags, arg_int(w, 3), &stx);
		give_record(w, ret, arg(w, a), &stx, sizeof(stx), out);
		break;
	}
	case CARRY_STATFS: {
		struct statfs sf;
		ret = syscall(__NR_statfs, p->name, &sf);
		give_record(w, ret, arg(w, a), &sf, sizeof(sf), out);
		break;
	}
	case CARRY_READLINK: {
		char text[PATH_BUF_SIZE];
		int size = arg_int(w, a + 1);
		struct stat st;
		// Only a link has a text; readlinkat of an empty name answers
		// otherwise for what is not one.
		if (size <= 0 || fstat(p->fd, &st) != 0 || !S_ISLNK(st.st_mode)) {
			fail(out, EINVAL);
			break;
		}
		ret = readlinkat(p->fd, "", text,
				 (size_t)size < sizeof(text) ? (size_t)size : sizeof(text));
		give_record(w, ret, arg(w, a), text, ret > 0 ? (size_t)ret : 0, out);
		break;
	}
	case CARRY_ACCESS:
		ret =
		    syscall(__NR_faccessat2, p->dirfd, p->name, arg_int(w, r->mode_arg), p->flags);
		carried_result(ret, out);
		break;
	case CARRY_CHMOD:
		if (p->whole)
			ret = fchmod(p->fd, (mode_t)arg(w, a));
		else if (r->flag_arg == NO_ARG)
			ret = chmod(p->name, (mode_t)arg(w, a));
		else
			ret =
			    syscall(__NR_fchmodat2, p->dirfd, p->name, (mode_t)arg(w, a), p->flags);
		carried_result(ret, out);
		break;
	case CARRY_CHOWN:
		if (p->whole)
			ret = fchown(p->fd, (uid_t)arg(w, a), (gid_t)arg(w, a + 1));
		else
			ret = fchownat(p->dirfd, p->name, (uid_t)arg(w, a), (gid_t)arg(w, a + 1),
				       p->flags);
		carried_result(ret, out);
		break;
	case CARRY_TRUNCATE:
		ret = truncate(p->name, (off_t)arg(w, a));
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
			    syscall(__NR_utimensat, p->dirfd, p->name, at ? times : NULL, p->flags);
#ifdef __NR_utime
		else if (r->carry == CARRY_UTIME)
			ret = syscall(__NR_utime, p->name, at ? times : NULL);
#endif
#ifdef __NR_futimesat
		else if (p->dirfd != AT_FDCWD)
			ret = syscall(__NR_futimesat, p->dirfd, p->name, at ? times : NULL);
#endif
#ifdef __NR_utimes
		else
			ret = syscall(__NR_utimes, p->name, at ? times : NULL);
#endif
		carried_result(ret, out);
		break;
	}
	case CARRY_GETXATTR:
	case CARRY_GETXATTRAT:
	case CARRY_LISTXATTR:
	case CARRY_LISTXATTRAT: carry_xattr_read(w, r, p, out); break;
	default: carry_xattr(w, r, p, out); break;
	}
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
	char name[64];
	act_place p = {-1, AT_FDCWD, name, (int)f->flags & ~AT_SYMLINK_NOFOLLOW, 0};
	// The stat calls take these flags and no other; checked here, they
	// are answered from the pinned descriptor itself (an empty name),
	// which costs no second lookup. A stat never mounts what an
	// automount point would (the kernel adds AT_NO_AUTOMOUNT itself),
	// nor does the pin.
	const uint64_t stat_flags =
	    AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_EMPTY_PATH | AT_STATX_SYNC_TYPE;
	int stat = r->carry == CARRY_STAT || r->carry == CARRY_STATX;
	if (stat &&
	    ((f->flags & ~stat_flags) != 0 ||
	     (r->carry == CARRY_STATX && ((f->flags & AT_STATX_SYNC_TYPE) == AT_STATX_SYNC_TYPE ||
					  (arg(w, 3) & STATX__RESERVED) != 0))))
		return fail(out, EINVAL);

	struct stat st;
	int known;
	p.fd = pin_object(v, f->follow, &st, &known);
	if (p.fd < 0)
		return fail(out, -p.fd);
	descriptor_name(p.fd, name);
	if (stat) {
		p.dirfd = p.fd;
		p.name = "";
		p.flags = AT_EMPTY_PATH | (p.flags & AT_STATX_SYNC_TYPE);
	}
	// The record of the pinned object is the stat's answer.
	if (r->carry == CARRY_STAT && known)
		give_record(w, 0, arg(w, r->carry_arg), &st, sizeof(st), out);
	else
		carry_at(w, r, &p, out);
	if (p.fd != v->pin)
		close_after_answer(p.fd);
}

// The object a descriptor form acts on, pinned: the caller's descriptor
// `dirfd` copied (the same open file, whatever its table holds next), or
// for AT_FDCWD its working directory, which another thread sharing it
// may change too. Minus the errno the kernel gives for a descriptor that
// is not open.
static int pin_descriptor(const waiting_call *w, int dirfd)
{
	char cwd[64];
	int tid = (int)w->req->pid;

	if (dirfd != AT_FDCWD)
		return dirfd < 0 ? -EBADF : copy_caller_fd(tid, dirfd);
	(void)snprintf(cwd, sizeof(cwd), "/proc/%d/cwd", tid);
	int fd = open(cwd, O_PATH | O_CLOEXEC);
	return fd >= 0 ? fd : -errno;
}

// The descriptor forms: an empty or null path acting on the descriptor,
// or fchmod and its kind. The file judged before was the one the
// caller's table held then; the pin is judged again as the caller's
// descriptor was, and the call made on it. 1 when carried out (or refused),
// 0 when left to the kernel: a use that was not judged (metadata read,
// as the opener judged the descriptor) has nothing to hold.
static int carry_on_descriptor(const waiting_call *w, const call_rule *r, const name_verdict *v,
			       const call_facts *f, carried_call *out)
{
	name_verdict judged = {};
	int mode = f->mode == ACCESS_RENAME ? ACCESS_DELETE : f->mode;

	if (mode == ACCESS_STAT || r->carry >= CARRY_MKDIR || r->carry == CARRY_READLINK)
		return 0;
	int dirfd = r->dirfd == DIRFD_CWD ? AT_FDCWD : arg_int(w, r->dirfd);
	int pin = pin_descriptor(w, dirfd);
	if (pin < 0) {
		fail(out, -pin);
		return 1;
	}
	if (!judge_pinned_file(w->policy, pin, mode, w->child_pid, w->supervisor_pid, &judged)) {
		fail(out, EACCES);
		out->rule = judged.why.rule;
	} else {
		act_place p = {pin, pin, v->addr == 0 ? NULL : "", (int)f->flags,
			       r->shape == SHAPE_FD};
		carry_at(w, r, &p, out);
	}
	(void)close(pin);
	return 1;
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
		if (take_caller_umask((int)w->req->pid) < 0)
			return fail(out, EACCES);
	}
	if (r->carry == CARRY_RENAME || r->carry == CARRY_LINK) {
		// The second name, made (a link) or moved onto (a rename).
		int pinned = pin_entry(&j->names[1], r->carry == CARRY_LINK, &e2);
		if (pinned < 0)
			return fail(out, -pinned);
	}
	if (r->carry == CARRY_LINK && v->act == ACT_DESCRIPTOR) {
		// linkat with AT_EMPTY_PATH: the file behind the caller's
		// descriptor, copied and judged again, linked as the caller
		// asked (an unnamed file included).
		name_verdict judged = {};
		int fd = pin_descriptor(w, arg_int(w, r->dirfd));
		if (fd < 0) {
			unpin_entry(&e2);
			return fail(out, -fd);
		}
		if (!judge_pinned_file(w->policy, fd, f->mode, w->child_pid, w->supervisor_pid,
				       &judged)) {
			fail(out, EACCES);
			out->rule = judged.why.rule;
		} else {
			ret = linkat(fd, "", e2.dirfd, e2.name, arg_int(w, a));
			carried_result(ret, out);
		}
		(void)close(fd);
		return unpin_entry(&e2);
	}
	if (r->carry == CARRY_LINK) {
		// The first name is looked up, its last link followed only
		// with AT_SYMLINK_FOLLOW; linked through its pinned descriptor.
		char name[64];
		struct stat st;
		int known;
		int fd = pin_object(v, f->follow, &st, &known);
		if (fd < 0) {
			unpin_entry(&e2);
			return fail(out, -fd);
		}
		descriptor_name(fd, name);
		int flags = (int)arg(w, a) & ~AT_SYMLINK_FOLLOW;
		ret = linkat(AT_FDCWD, name, e2.dirfd, e2.name, flags | AT_SYMLINK_FOLLOW);
		carried_result(ret, out);
		if (fd != v->pin)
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
	if (j->name_count == 1 && j->names[0].act == ACT_DESCRIPTOR) {
		(void)carry_on_descriptor(w, r, &j->names[0], f, out);
		return;
	}
	// Among two names, the first may be a descriptor (linkat with
	// AT_EMPTY_PATH); the second is always a path.
	for (int i = 0; i < j->name_count; i++)
		if (j->names[i].act != ACT_PATH &&
		    !(i == 0 && r->carry == CARRY_LINK && j->names[0].act == ACT_DESCRIPTOR))
			return;
	if (carry_looks_up(r->carry))
		carry_lookup(w, r, &j->names[0], f, out);
	else
		carry_entry(w, r, j, f, out);
}

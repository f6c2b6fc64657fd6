#include "carry_paths.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "../kernel/proc_names.h"
#include "../kernel/process_tree.h"
#include "../policy/reason.h"
#include "carry_waits.h"

// The resolve flags an open carried out keeps as the caller gave them: they
// only narrow a lookup that meets no link anyway.
static const uint64_t KEPT_RESOLVE = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_CACHED;

// 1 when `path` lies at or below `dir` (both canonical).
static int is_below(const char *path, const char *dir)
{
	size_t len = strlen(dir);

	if (strcmp(dir, "/") == 0)
		return 1;
	return strncmp(path, dir, len) == 0 && (path[len] == '\0' || path[len] == '/');
}

// /dev/tty is the opener's controlling terminal: opened by the supervisor
// it would be the supervisor's. The caller's own terminal is opened instead,
// through one of its standard descriptors that refers to it, or by its name
// under /dev/pts. Fills `path` (64 bytes): 1, 0 when the caller has none
// (ENXIO, as the kernel answers), -1 when it cannot be found.
static int caller_terminal(int tid, char *path)
{
	long long tty = controlling_terminal_of(tid);
	struct stat st;

	if (tty < 0)
		return -1;
	if (tty == 0)
		return 0;
	for (int fd = 0; fd < 3; fd++) {
		(void)snprintf(path, 64, "/proc/%d/fd/%d", tid, fd);
		if (stat(path, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == (dev_t)tty)
			return 1;
	}
	unsigned ma = major((dev_t)tty), mi = minor((dev_t)tty);
	if (ma >= 136 && ma <= 143) {
		(void)snprintf(path, 64, "/dev/pts/%u", (ma - 136) * 256 + mi);
		return 1;
	}
	return -1;
}

// Reads the decimal number at *p up to the next '/' or the end: the
// number, or -1 where there is none.
static int next_number(const char **p)
{
	long n = 0;
	const char *s = *p;

	if (*s < '0' || *s > '9')
		return -1;
	for (; *s >= '0' && *s <= '9'; s++) {
		n = n * 10 + (*s - '0');
		if (n > 0x7fffffff)
			return -1;
	}
	*p = s;
	return (int)n;
}

// A descriptor entry with nothing after it, /proc/<pid>/fd/<n>,
// /proc/<pid>/task/<tid>/fd/<n>, or /dev/fd/<n> of the calling thread
// `caller`: 1 with the thread and the descriptor.
static int descriptor_entry(const char *path, int caller, int *tid, int *fd)
{
	const char *p = path + 6; // after "/proc/"

	if (strncmp(path, "/dev/fd/", 8) == 0) {
		p = path + 8;
		*tid = caller;
		*fd = next_number(&p);
		return *fd >= 0 && *p == '\0';
	}
	if (strncmp(path, "/proc/", 6) != 0 || (*tid = next_number(&p)) < 0)
		return 0;
	if (strncmp(p, "/task/", 6) == 0) {
		p += 6;
		if ((*tid = next_number(&p)) < 0)
			return 0;
	}
	if (strncmp(p, "/fd/", 4) != 0)
		return 0;
	p += 4;
	*fd = next_number(&p);
	return *fd >= 0 && *p == '\0';
}

// 1 when the open file `fd` was opened for `mode` already.
static int open_file_grants(int fd, int mode)
{
	int flags = fcntl(fd, F_GETFL);

	if (flags < 0 || (flags & O_PATH))
		return 0;
	if (mode == ACCESS_READ)
		return (flags & O_ACCMODE) == O_RDONLY || (flags & O_ACCMODE) == O_RDWR;
	if (mode == ACCESS_WRITE)
		return (flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR;
	return 0;
}

// Opening a descriptor entry opens the descriptor's file again. The
// caller's descriptor is copied once, the copy judged as the entry was
// (a use it already grants, else the file behind it), and the copy opened
// again: another thread putting another file at that number meanwhile
// changes nothing.
static void carry_reopen(const waiting_call *w, struct open_how *how, int mode, int cloexec,
			 int tid, int n, carried_call *out)
{
	char self[64], file[PATH_BUF_SIZE];
	int copy = copy_caller_fd(tid, n);

	if (copy < 0) {
		carried_result(-1, out);
		out->err = copy == -EBADF ? ENOENT : -copy;
		return;
	}
	(void)snprintf(self, sizeof(self), "/proc/self/fd/%d", copy);
	if (!(how->flags & O_PATH) && !open_file_grants(copy, mode)) {
		int got = descriptor_file(self, file);
		if (got < 0 ||
		    (got == 1 && !is_single_path_allowed(w->policy, file, mode, w->child_pid,
							 w->supervisor_pid, 1))) {
			(void)close(copy);
			carried_result(-1, out);
			out->err = EACCES;
			out->rule = RULE_DESCRIPTOR_UNKNOWN;
			return;
		}
	}
	how->resolve = 0;
	int fd = (int)syscall(__NR_openat2, AT_FDCWD, self, how, sizeof(*how));
	int err = errno;
	(void)close(copy);
	if (fd < 0) {
		carried_result(-1, out);
		out->err = err;
		return;
	}
	carry_descriptor(w, fd, cloexec, out);
}

// 1 when an open with `flags` can only make a new regular file: it never
// opens one that exists, a FIFO or a terminal least of all.
static int fresh_file(uint64_t flags)
{
	return (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL) ||
	       (flags & __O_TMPFILE) == __O_TMPFILE;
}

// An open, openat, openat2 or creat judged allowed, carried out on the
// place judged: looked up from "/" with no link on the way, a last link
// followed only where the call follows it (and then judged at its target,
// which is where the lookup goes), with the caller's flags and mode under
// the caller's umask. The new descriptor goes into the caller's table with
// its answer.
static void carry_open(const waiting_call *w, const call_rule *r, const name_verdict *v,
		       const call_facts *f, carried_call *out)
{
	const __u64 *args = w->req->data.args;
	struct open_how how = {};
	char terminal[64];
	const char *path = v->act_path;
	struct stat st;

	// A descriptor opened with O_PATH cannot be handed over: the
	// kernel installs only descriptors that are open files. Such an
	// open reaches metadata alone and goes on as judged.
	if (f->open_flags & O_PATH)
		return;
	if (r->carry == CARRY_OPEN_HOW) {
		how = f->how;
	} else if (r->carry == CARRY_CREAT) {
		how.flags = O_CREAT | O_WRONLY | O_TRUNC;
		how.mode = args[r->carry_arg] & 07777;
	} else {
		how.flags = f->open_flags;
		// The kernel takes the mode only with O_CREAT or O_TMPFILE,
		// and rejects a stray one in openat2 alone.
		if (how.flags & (O_CREAT | __O_TMPFILE))
			how.mode = args[r->carry_arg] & 07777;
	}
	// The lookup starts at the judged place, which is absolute: a
	// beneath-only lookup is the caller's only while it stays below the
	// directory it started from.
	if (how.resolve & RESOLVE_BENEATH) {
		char link[64], start[PATH_BUF_SIZE];
		int dirfd = r->dirfd == DIRFD_CWD ? AT_FDCWD : (int)args[r->dirfd];
		if (descriptor_link(w->req->pid, dirfd, link, sizeof(link)) < 0 ||
		    descriptor_file(link, start) != 1 || !is_below(path, start)) {
			carried_result(-1, out);
			out->err = EXDEV;
			return;
		}
	}
	how.resolve = (how.resolve & KEPT_RESOLVE) | RESOLVE_NO_SYMLINKS;
	int cloexec = (how.flags & O_CLOEXEC) != 0;
	int tid, n;
	if (descriptor_entry(path, (int)w->req->pid, &tid, &n)) {
		how.flags |= O_CLOEXEC;
		carry_reopen(w, &how, f->mode, cloexec, tid, n, out);
		return;
	}

	how.flags |= O_CLOEXEC; // the supervisor's copy never reaches an exec
	if ((how.flags & (O_CREAT | __O_TMPFILE)) != 0) {
		if (take_caller_umask((int)w->req->pid) < 0) {
			carried_result(-1, out);
			out->err = EACCES;
			return;
		}
	}
	// Other names below /proc lead through the kernel's magic links (a
	// process's root, cwd or exe), which the rules judged as such.
	if (strncmp(path, "/proc/", 6) == 0)
		how.resolve &= ~(uint64_t)(RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS);

	// A worker never waits in an open: the object is opened with
	// O_NONBLOCK added, then looked at. A FIFO whose other end is not
	// there yet (and anything else an open would wait on) goes to an
	// opener; /dev/tty, the opener's own terminal, is opened as the
	// caller's; anything else gets the caller's flags back.
	// A file the open makes (O_EXCL, O_TMPFILE) is a new regular file,
	// and an open of a directory alone never waits either: those need
	// neither the flag nor the look.
	int waits =
	    !(how.flags & O_NONBLOCK) && !fresh_file(how.flags) && !(how.flags & O_DIRECTORY);
	struct open_how tried = how;
	if (waits)
		tried.flags |= O_NONBLOCK;
	int fd = (int)syscall(__NR_openat2, AT_FDCWD, path, &tried, sizeof(tried));
	int pinned_only = 0;
	if (fd < 0) {
		// ENXIO: a FIFO without a reader, opened for writing; EAGAIN: a
		// lease another process holds must be broken first.
		int err = errno;
		if (!waits || (err != ENXIO && err != EAGAIN) ||
		    (fd = pin_judged_path(path, 0)) < 0) {
			carried_result(-1, out);
			out->err = err;
			return;
		}
		pinned_only = 1;
	}
	if (!waits && !(how.flags & O_NONBLOCK))
		return carry_descriptor(w, fd, cloexec, out);
	if (fstat(fd, &st) != 0) {
		carried_result(-1, out);
		(void)close(fd);
		return;
	}
	if (S_ISCHR(st.st_mode) && st.st_rdev == makedev(5, 0)) {
		(void)close(fd);
		int found = caller_terminal(w->req->pid, terminal);
		if (found < 0)
			return; // not carried out: the kernel opens it
		if (found == 0) {
			carried_result(-1, out);
			out->err = ENXIO;
			return;
		}
		how.resolve = 0; // a name the supervisor chose, through /proc
		fd = (int)syscall(__NR_openat2, AT_FDCWD, terminal, &how, sizeof(how));
		if (fd < 0) {
			carried_result(-1, out);
			return;
		}
		carry_descriptor(w, fd, cloexec, out);
		return;
	}
	if (pinned_only || (waits && S_ISFIFO(st.st_mode) && (how.flags & O_ACCMODE) == O_RDONLY)) {
		(void)hand_to_opener(w, fd, !pinned_only, how.flags, cloexec, out);
		return;
	}
	// Only the flags F_SETFL changes are given: O_NONBLOCK goes, O_ASYNC
	// stays as the open left it.
	if (waits && fcntl(fd, F_SETFL, (int)(how.flags & ~(uint64_t)O_NONBLOCK)) != 0) {
		carried_result(-1, out);
		(void)close(fd);
		return;
	}
	carry_descriptor(w, fd, cloexec, out);
}

void carry_path_call(const waiting_call *w, const call_rule *r, const call_judgement *j,
		     const call_facts *f, carried_call *out)
{
	const name_verdict *names = j->names;

	out->state = CARRIED_NOT;
	if (r->carry == CARRY_NONE || j->kind != JUDGED_PATHS || j->name_count == 0)
		return;
	// The kernel layer holds no verdict on the file behind a descriptor:
	// every descriptor form is carried out, whatever the mode.
	if (!carry_mode(f->mode) && !(names[0].act == ACT_DESCRIPTOR && carry_descriptors()))
		return;
	for (int i = 0; i < j->name_count; i++)
		if (names[i].act == ACT_NONE)
			return;
	// A call done by the supervisor gives the caller's result only with
	// the caller's credentials; otherwise it is refused, never let go on.
	if (!caller_credentials_match(w->req->pid)) {
		carried_result(-1, out);
		out->err = EACCES;
		out->rule = RULE_OTHER_CREDENTIALS;
		return;
	}
	switch (r->carry) {
	case CARRY_OPEN:
	case CARRY_OPEN_HOW:
	case CARRY_CREAT:
		if (names[0].act == ACT_PATH)
			carry_open(w, r, &names[0], f, out);
		break;
	default: carry_meta_call(w, r, j, f, out); break;
	}
}

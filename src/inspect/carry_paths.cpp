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

	// What waits in an open, or means another thing to another opener,
	// is looked at first: a FIFO without O_NONBLOCK waits for its other
	// end, and /dev/tty is the opener's own terminal.
	if (fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) == 0) {
		if (S_ISFIFO(st.st_mode) && !(how.flags & (O_NONBLOCK | O_PATH)) &&
		    (how.flags & O_ACCMODE) != O_RDWR)
			return; // not carried out: a worker may not wait on it
		if (S_ISCHR(st.st_mode) && st.st_rdev == makedev(5, 0) && !(how.flags & O_PATH)) {
			int found = caller_terminal(w->req->pid, terminal);
			if (found < 0)
				return;
			if (found == 0) {
				carried_result(-1, out);
				out->err = ENXIO;
				return;
			}
			path = terminal;
			how.resolve = 0; // a name the supervisor chose, through /proc
		}
	}

	int cloexec = (how.flags & O_CLOEXEC) != 0;
	how.flags |= O_CLOEXEC; // the supervisor's copy never reaches an exec
	if ((how.flags & (O_CREAT | __O_TMPFILE)) != 0) {
		int mask = caller_umask(w->req->pid);
		if (mask < 0) {
			carried_result(-1, out);
			out->err = EACCES;
			return;
		}
		// Each worker has a file-system context of its own, so its
		// umask is the caller's for this call alone.
		(void)umask((mode_t)mask);
	}
	int fd = (int)syscall(__NR_openat2, AT_FDCWD, path, &how, sizeof(how));
	if (fd < 0) {
		carried_result(-1, out);
		return;
	}
	carry_descriptor(w, fd, cloexec, out);
}

void carry_path_call(const waiting_call *w, const call_rule *r, const call_judgement *j,
		     const call_facts *f, carried_call *out)
{
	out->state = CARRIED_NOT;
	if (r->carry == CARRY_NONE || j->kind != JUDGED_PATHS || !carry_mode(f->mode))
		return;
	for (int i = 0; i < j->name_count; i++)
		if (j->names[i].act == ACT_NONE)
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
		if (j->names[0].act == ACT_PATH)
			carry_open(w, r, &j->names[0], f, out);
		break;
	default: carry_meta_call(w, r, j, f, out); break;
	}
}

#include "carry_out.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "../kernel/proc_names.h"
#include "../kernel/tracee_mem.h"
#include "../policy/path_rules.h"
#include "path_verdict.h"

#ifndef PIDFD_THREAD
#define PIDFD_THREAD O_EXCL
#endif
#ifndef SECCOMP_ADDFD_FLAG_SEND
#define SECCOMP_ADDFD_FLAG_SEND (1UL << 1)
#endif

// Fixed before the first notification, read-only after: every worker reads
// them without a lock.
static unsigned features;	  // carry_feature bits
static unsigned carried_modes;	  // bit 1 << ACCESS_* for each mode carried out
static int credentials_vary;	  // the command may hold other credentials
static int umask_changed;	  // set once: a umask call was seen (atomic)
static int start_umask;		  // the command's umask when it started
static int credentials_changed;	  // set once, by any worker: a call that may
				  // change them was seen (atomic)
static char own_credentials[512]; // the supervisor's Uid/Gid/Groups/CapEff lines

unsigned carry_features(int listener)
{
	unsigned found = 0;
	struct open_how how = {};

	how.flags = O_PATH | O_CLOEXEC;
	how.resolve = RESOLVE_NO_SYMLINKS;
	int fd = (int)syscall(__NR_openat2, AT_FDCWD, "/", &how, sizeof(how));
	if (fd >= 0) {
		found |= CARRY_OPENAT2;
		(void)close(fd);
	}
	int pidfd = (int)syscall(__NR_pidfd_open, getpid(), 0);
	if (pidfd >= 0) {
		int copy = (int)syscall(__NR_pidfd_getfd, pidfd, pidfd, 0);
		if (copy >= 0) {
			found |= CARRY_GETFD;
			(void)close(copy);
		}
		(void)close(pidfd);
	}
	// No call waits with id 0: a kernel that knows the request and its
	// flags looks for the call and answers ENOENT; one that does not
	// rejects the request or the flag first (EINVAL, ENOTTY).
	struct seccomp_notif_addfd addfd = {};
	addfd.srcfd = (__u32)listener;
	if (ioctl(listener, SECCOMP_IOCTL_NOTIF_ADDFD, &addfd) < 0 && errno == ENOENT) {
		found |= CARRY_ADDFD;
		addfd.flags = SECCOMP_ADDFD_FLAG_SEND;
		if (ioctl(listener, SECCOMP_IOCTL_NOTIF_ADDFD, &addfd) < 0 && errno == ENOENT)
			found |= CARRY_ADDFD_SEND;
	}
	return found;
}

// The lines of a status text that make up a thread's credentials for
// file access, in their order: every one must match for a call carried
// out by the supervisor to be the caller's own.
static int credential_lines(const char *status, char *out, size_t size)
{
	static const char *const keys[] = {"Uid:", "Gid:", "Groups:", "CapEff:"};
	size_t used = 0;

	for (const char *key : keys) {
		const char *line = strstr(status, key);
		if (line == NULL)
			return -1;
		const char *end = strchr(line, '\n');
		size_t len = end != NULL ? (size_t)(end - line) : strlen(line);
		if (used + len + 2 > size)
			return -1;
		memcpy(out + used, line, len);
		used += len;
		out[used++] = '\n';
	}
	out[used] = '\0';
	return 0;
}

// The modes whose verdicts the kernel layer cannot hold for this policy,
// whatever path a changed argument would name:
// - metadata: the layer has no right for stat, chmod, chown, utimes or
//   extended attributes; and it gives /proc to the whole tree below a
//   hidden root, where only the tree's own processes may be looked at;
// - reads and executions: denied entries (D, F, S, the report) inside what
//   the layer lets be read, and /proc below a hidden "/";
// - writes, deletions and renames: every writable tree may hold a .git
//   without G, a read-only or undeletable entry, a denied one.
// Without the layer every mode is.
static unsigned modes_beyond_layer(const sandbox_policy *p, int layer)
{
	unsigned all = 1u << ACCESS_STAT | 1u << ACCESS_READ | 1u << ACCESS_EXEC |
		       1u << ACCESS_WRITE | 1u << ACCESS_DELETE | 1u << ACCESS_RENAME;
	unsigned modes = 0;

	if (!layer)
		return all;
	int hides = p->hidden_root != NULL && p->hidden_root[0] != '\0';
	int denies = p->denied_subtrees.count || p->denied_exact.count ||
		     (p->denied_single != NULL && p->denied_single[0] != '\0') ||
		     p->report_place != NULL;
	if (hides || denies)
		modes |= 1u << ACCESS_STAT | 1u << ACCESS_READ | 1u << ACCESS_EXEC;
	if (p->writable.count || p->write_patterns.count)
		modes |= 1u << ACCESS_WRITE | 1u << ACCESS_DELETE | 1u << ACCESS_RENAME;
	return modes;
}

int carry_out_set_start(const sandbox_policy *policy, unsigned found, int layer)
{
	char status[4096];

	features = 0;
	carried_modes = 0;
	// Report-only mode refuses nothing: there is no verdict to hold.
	if (policy->carry_out == 0 || policy->report_only || (found & CARRY_NEEDED) != CARRY_NEEDED)
		return 0;
	if (read_proc_text("/proc/self/status", status, sizeof(status)) < 0 ||
	    credential_lines(status, own_credentials, sizeof(own_credentials)) < 0)
		return 0; // credentials that cannot be compared: nothing carried out
	// Without a capability the command can never hold other credentials
	// than ours: its ids are all ours, and changing them or its groups
	// needs one. With one it may give some up, and each caller is
	// compared before a call is done for it.
	const char *caps = strstr(own_credentials, "CapEff:");
	credentials_vary = caps == NULL || strspn(caps + 7, "\t0") != strcspn(caps + 7, "\n");
	// The command's umask is ours, as it was when it was made; the
	// workers set their own only once they start.
	start_umask = (int)umask(022);
	(void)umask((mode_t)start_umask);
	features = found;
	carried_modes = modes_beyond_layer(policy, layer);
	return 1;
}

int carry_mode(int mode)
{
	return mode > 0 && mode < 32 && (carried_modes & (1u << mode)) != 0;
}

void note_credentials_change(void)
{
	__atomic_store_n(&credentials_changed, 1, __ATOMIC_RELEASE);
}

int carry_descriptors(void)
{
	return (features & CARRY_GETFD) != 0;
}

int carry_sockets(void)
{
	return (features & CARRY_GETFD) != 0;
}

int caller_credentials_match(int tid)
{
	char name[64], status[4096], lines[sizeof(own_credentials)];

	// A thread changes its credentials only with a call of its own,
	// noted here before the kernel carried it out, so before any later
	// call of that thread is received.
	if (!credentials_vary || !__atomic_load_n(&credentials_changed, __ATOMIC_ACQUIRE))
		return 1;
	(void)snprintf(name, sizeof(name), "/proc/%d/status", tid);
	if (read_proc_text(name, status, sizeof(status)) < 0 ||
	    credential_lines(status, lines, sizeof(lines)) < 0)
		return 0;
	return strcmp(lines, own_credentials) == 0;
}

void note_umask_change(void)
{
	__atomic_store_n(&umask_changed, 1, __ATOMIC_RELEASE);
}

int caller_umask(int tid)
{
	char name[64], status[4096];
	unsigned mask;

	// A umask is changed only by the umask call, noted before the
	// kernel carried it out; the command inherited ours.
	if (!__atomic_load_n(&umask_changed, __ATOMIC_ACQUIRE))
		return start_umask;
	(void)snprintf(name, sizeof(name), "/proc/%d/status", tid);
	if (read_proc_text(name, status, sizeof(status)) < 0)
		return -1;
	const char *line = strstr(status, "Umask:");
	if (line == NULL || sscanf(line + 6, "%o", &mask) != 1)
		return -1;
	return (int)(mask & 0777);
}

// Descriptors to close once the answer is sent, per thread.
enum { CLOSE_LATER_MAX = 4 };
static __thread int close_later[CLOSE_LATER_MAX];
static __thread int close_later_count;

void close_after_answer(int fd)
{
	if (close_later_count == CLOSE_LATER_MAX)
		(void)close(fd);
	else
		close_later[close_later_count++] = fd;
}

void close_answered(void)
{
	while (close_later_count > 0)
		(void)close(close_later[--close_later_count]);
}

// The umask this worker's file-system context holds (each worker has a
// context of its own): unknown until the first call sets it.
static __thread int worker_umask = -1;

int take_caller_umask(int tid)
{
	int mask = caller_umask(tid);

	if (mask < 0)
		return -1;
	if (mask != worker_umask) {
		(void)umask((mode_t)mask);
		worker_umask = mask;
	}
	return 0;
}

int pin_judged_path(const char *path, int flags)
{
	struct open_how how = {};

	// Names below /proc lead through the kernel's magic links (a
	// descriptor entry, a process's root or cwd), which the rules judged
	// as such; they are opened as named.
	if (strncmp(path, "/proc/", 6) == 0) {
		int fd = open(path, O_PATH | O_CLOEXEC | O_NOFOLLOW | flags);
		return fd >= 0 ? fd : -errno;
	}
	how.flags = (uint64_t)(O_PATH | O_CLOEXEC | O_NOFOLLOW | flags);
	how.resolve = RESOLVE_NO_SYMLINKS;
	int fd = (int)syscall(__NR_openat2, AT_FDCWD, path, &how, sizeof(how));
	return fd >= 0 ? fd : -errno;
}

int pin_judged_parent(const char *path, const char **name)
{
	char parent[PATH_BUF_SIZE];
	const char *slash = strrchr(path, '/');

	if (slash == NULL || slash[1] == '\0')
		return -EINVAL;
	size_t len = slash == path ? 1 : (size_t)(slash - path);
	if (len >= sizeof(parent))
		return -ENAMETOOLONG;
	memcpy(parent, path, len);
	parent[len] = '\0';
	*name = slash + 1;
	return pin_judged_path(parent, O_DIRECTORY);
}

// The pidfd of the last caller thread this worker copied a descriptor
// from. Opening one costs more than all the rest of a copy (the kernel
// makes its file anew whenever the last pidfd of a thread is closed), and
// a thread's pidfd stays that thread's: once it ends, a copy through it
// fails with ESRCH, even where its number now names another thread. A
// pidfd of a whole process (a kernel without PIDFD_THREAD) is never kept:
// the number of a thread that ended could name a thread of another one.
static __thread int kept_tid = -1;
static __thread int kept_pidfd = -1;

int copy_caller_fd(int pid, int fd)
{
	if (kept_pidfd >= 0 && kept_tid == pid) {
		int copy = (int)syscall(__NR_pidfd_getfd, kept_pidfd, fd, 0);
		if (copy >= 0)
			return copy;
		if (errno != ESRCH)
			return -errno;
	}
	if (kept_pidfd >= 0)
		(void)close(kept_pidfd);
	kept_pidfd = -1;
	// The thread's own table: a pidfd of the thread itself where the
	// kernel makes one (6.9), else of its process, whose table its
	// threads share unless made without CLONE_FILES.
	int pidfd = (int)syscall(__NR_pidfd_open, pid, PIDFD_THREAD);
	int thread = pidfd >= 0;

	if (pidfd < 0 && errno == EINVAL)
		pidfd = (int)syscall(__NR_pidfd_open, thread_group_of(pid), 0);
	if (pidfd < 0)
		return -errno;
	int copy = (int)syscall(__NR_pidfd_getfd, pidfd, fd, 0);
	int err = errno;
	if (thread) {
		kept_tid = pid;
		kept_pidfd = pidfd;
	} else {
		close_after_answer(pidfd); // holds nothing the caller may need
	}
	return copy >= 0 ? copy : -err;
}

void carry_descriptor(const waiting_call *w, int fd, int cloexec, carried_call *out)
{
	struct seccomp_notif_addfd addfd = {};

	addfd.id = w->req->id;
	addfd.srcfd = (__u32)fd;
	addfd.newfd_flags = cloexec ? O_CLOEXEC : 0;
	out->state = CARRIED_DONE;
	out->err = 0;
	out->rule = 0;
	if (features & CARRY_ADDFD_SEND) {
		// The descriptor and the answer arrive together: a caller
		// interrupted in between can never hold a descriptor it was
		// not told of.
		addfd.flags = SECCOMP_ADDFD_FLAG_SEND;
		if (ioctl(w->listener, SECCOMP_IOCTL_NOTIF_ADDFD, &addfd) >= 0 || errno == ENOENT)
			out->state = CARRIED_SENT; // answered, or gone
		else
			out->err = errno; // EMFILE, say: the call still waits
	} else {
		int number = ioctl(w->listener, SECCOMP_IOCTL_NOTIF_ADDFD, &addfd);
		if (number >= 0)
			out->value = number;
		else
			out->err = errno;
	}
	(void)close(fd);
}

int write_caller_memory(int pid, uint64_t addr, const void *src, unsigned long size)
{
	return write_tracee_mem(pid, (unsigned long)addr, src, size) == 0 ? 0 : EFAULT;
}

void carried_result(long long ret, carried_call *out)
{
	out->state = CARRIED_DONE;
	out->rule = 0;
	out->value = ret < 0 ? 0 : ret;
	out->err = ret < 0 ? errno : 0;
}

#include "dispatch.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h> // PRIO_*
#include <unistd.h>

#include "socket_destinations.h"
#include "../kernel/process_tree.h"
#include "answers.h"
#include "kernel_object_rules.h"
#include "path_check.h"
#include "../kernel/proc_names.h"
#include "process_rules.h"
#include "socket_paths.h"
#include "../kernel/tracee_mem.h"
#include "trapped_calls.h"

// ioprio_set's targets, from the kernel's linux/ioprio.h, which not every
// platform's headers carry.
enum { IOPRIO_WHO_PROCESS = 1, IOPRIO_WHO_PGRP = 2, IOPRIO_WHO_USER = 3 };

// How a trapped call is judged.
enum rule_shape : unsigned char {
	SHAPE_NONE,	    // no rule: continue unjudged
	SHAPE_NAME,	    // one path argument
	SHAPE_NAME_OR_NULL, // utimensat, futimesat: a null path acts on dirfd itself
	SHAPE_FD,	    // fchmod and its kind: the file behind the descriptor in dirfd
	SHAPE_MARK,	    // fanotify_mark: as SHAPE_NAME_OR_NULL; a flush names nothing
	SHAPE_TWO_NAMES,    // rename and link families: first name, then second
	SHAPE_MKDIR,	    // one path; a visible existing directory gives EEXIST
	SHAPE_SOCKADDR,	    // connect, sendto: destination address and length
	SHAPE_MSGHDR,	    // sendmsg: destination inside a msghdr
	SHAPE_MMSGHDR,	    // sendmmsg: a destination in every msghdr of a vector
	SHAPE_UNIX_BIND,    // bind: a Unix socket path is a file written
	SHAPE_PIDFD_OPEN,   // pidfd_open: a process of the tree only
	SHAPE_PIDFD_SIGNAL, // pidfd_send_signal: the process behind the pidfd
	SHAPE_PIDFD_GETFD,  // pidfd_getfd: the process behind the pidfd
	SHAPE_FCNTL_OWNER,  // fcntl F_SETOWN, F_SETOWN_EX: where SIGIO goes
	SHAPE_IOCTL_OWNER,  // ioctl FIOSETOWN, SIOCSPGRP: the same
	SHAPE_KILL,	    // kill: a pid, a process group, or everyone
	SHAPE_THREAD_KILL,  // tkill, tgkill
	SHAPE_DENY,	    // ptrace, process_vm_readv/writev
	SHAPE_CORE_LIMIT,   // setrlimit, prlimit64 of RLIMIT_CORE: new limit at `path`
	SHAPE_KEYCTL,	    // keyctl: serials by command
	SHAPE_ADD_KEY,	    // add_key: the keyring it goes to
	SHAPE_REQUEST_KEY,  // request_key: callout and destination
	SHAPE_TERMINAL_GROUP, // ioctl TIOCSPGRP: the terminal's new foreground group
	SHAPE_TARGET,	    // a pid in `path`, and in `path2` when not NA (kcmp)
	SHAPE_RLIMIT,	    // prlimit64: the pid, when the call sets a limit
	SHAPE_PRIORITY,	    // setpriority: PRIO_PROCESS, PRIO_PGRP or PRIO_USER
	SHAPE_IOPRIO,	    // ioprio_set: IOPRIO_WHO_PROCESS, _PGRP or _USER
	SHAPE_PERF,	    // perf_event_open: a pid, or every process on a CPU
};

// Access modes decided by an argument rather than fixed by the call.
enum : unsigned char {
	MODE_OPEN_FLAGS = 16, // open flags in mode_arg
	MODE_OPEN_HOW,	      // open flags in the open_how at mode_arg
	MODE_ACCESS_TEST,     // F_OK/R_OK/W_OK/X_OK in mode_arg
};

enum : unsigned char {
	FOLLOW_NO,
	FOLLOW_YES,
	FOLLOW_OPEN, // unless O_NOFOLLOW in the open flags
	FOLLOW_AT,   // unless AT_SYMLINK_NOFOLLOW in flag_arg
	FOLLOW_AT_FOLLOW, // if AT_SYMLINK_FOLLOW in flag_arg
	FOLLOW_INOTIFY,   // unless IN_DONT_FOLLOW in flag_arg
	FOLLOW_FANOTIFY,  // unless FAN_MARK_DONT_FOLLOW in flag_arg
};

enum : unsigned char {
	EMPTY_NO,
	EMPTY_YES,
	EMPTY_AT, // if AT_EMPTY_PATH in flag_arg
};

// Argument indexes; CWD stands for AT_FDCWD, NA for "no such argument".
enum : signed char { CWD = -1, NA = -1 };

// Everything the policy needs to know about one call. The second name of
// the two-name calls has the first one's mode and is never followed nor
// empty. For the socket shapes `path` is the address argument and `path2`
// the length argument (sendmsg: `path` is the msghdr). For SHAPE_TARGET
// `path` and `path2` are the pid arguments.
struct call_rule {
	rule_shape shape;
	signed char dirfd;
	signed char path;
	unsigned char mode; // ACCESS_* or MODE_*
	signed char mode_arg;
	signed char flag_arg;
	unsigned char follow;
	unsigned char empty;
	signed char dirfd2;
	signed char path2;
};

// Only these open flags make an open change anything; O_PATH without them
// reaches metadata alone.
static const uint64_t OPEN_WRITE_FLAGS = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND;

// One row per trapped call of this build, numbers from the platform's
// headers; the legacy calls exist only where those headers define them.
static call_rule rule_for(long nr)
{
	const rule_shape N = SHAPE_NAME, T = SHAPE_TWO_NAMES;
	const unsigned char S = ACCESS_STAT, W = ACCESS_WRITE, D = ACCESS_DELETE, X = ACCESS_EXEC,
			    OF = MODE_OPEN_FLAGS, AT = MODE_ACCESS_TEST, R = ACCESS_READ,
			    RN = ACCESS_RENAME;

	// clang-format off
	switch (nr) {
	//                                   shape dirfd path mode mode_arg flag_arg follow   empty   dirfd2 path2
#ifdef __NR_open
	case __NR_open:              return {N, CWD, 0, OF, 1, NA, FOLLOW_OPEN, EMPTY_NO, NA, NA};
#endif
#ifdef __NR_creat
	case __NR_creat:             return {N, CWD, 0, W,  NA, NA, FOLLOW_YES, EMPTY_NO, NA, NA};
#endif
	case __NR_openat:            return {N, 0, 1, OF, 2, NA, FOLLOW_OPEN, EMPTY_NO, NA, NA};
	case __NR_openat2:           return {N, 0, 1, MODE_OPEN_HOW, 2, NA, FOLLOW_OPEN, EMPTY_NO, NA, NA};
#ifdef __NR_stat
	case __NR_stat:              return {N, CWD, 0, S, NA, NA, FOLLOW_YES, EMPTY_NO, NA, NA};
#endif
#ifdef __NR_lstat
	case __NR_lstat:             return {N, CWD, 0, S, NA, NA, FOLLOW_NO, EMPTY_NO, NA, NA};
#endif
	case __NR_newfstatat:        return {N, 0, 1, S, NA, 3, FOLLOW_AT, EMPTY_AT, NA, NA};
	case __NR_statx:             return {N, 0, 1, S, NA, 2, FOLLOW_AT, EMPTY_AT, NA, NA};
#ifdef __NR_access
	case __NR_access:            return {N, CWD, 0, AT, 1, NA, FOLLOW_YES, EMPTY_NO, NA, NA};
#endif
	case __NR_faccessat:         return {N, 0, 1, AT, 2, NA, FOLLOW_YES, EMPTY_NO, NA, NA};
	case __NR_faccessat2:        return {N, 0, 1, AT, 2, 3, FOLLOW_AT, EMPTY_AT, NA, NA};
#ifdef __NR_readlink
	case __NR_readlink:          return {N, CWD, 0, S, NA, NA, FOLLOW_NO, EMPTY_NO, NA, NA};
#endif
	case __NR_readlinkat:        return {N, 0, 1, S, NA, NA, FOLLOW_NO, EMPTY_YES, NA, NA};
#ifdef __NR_mkdir
	case __NR_mkdir:             return {SHAPE_MKDIR, CWD, 0, W, NA, NA, FOLLOW_NO, EMPTY_NO, NA, NA};
#endif
	case __NR_mkdirat:           return {SHAPE_MKDIR, 0, 1, W, NA, NA, FOLLOW_NO, EMPTY_NO, NA, NA};
#ifdef __NR_mknod
	case __NR_mknod:             return {N, CWD, 0, W, NA, NA, FOLLOW_NO, EMPTY_NO, NA, NA};
#endif
	case __NR_mknodat:           return {N, 0, 1, W, NA, NA, FOLLOW_NO, EMPTY_NO, NA, NA};
#ifdef __NR_unlink
	case __NR_unlink:            return {N, CWD, 0, D, NA, NA, FOLLOW_NO, EMPTY_NO, NA, NA};
#endif
	case __NR_unlinkat:          return {N, 0, 1, D, NA, NA, FOLLOW_NO, EMPTY_NO, NA, NA};
#ifdef __NR_rmdir
	case __NR_rmdir:             return {N, CWD, 0, D, NA, NA, FOLLOW_NO, EMPTY_NO, NA, NA};
#endif
#ifdef __NR_rename
	case __NR_rename:            return {T, CWD, 0, RN, NA, NA, FOLLOW_NO, EMPTY_NO, CWD, 1};
#endif
	case __NR_renameat:          return {T, 0, 1, RN, NA, NA, FOLLOW_NO, EMPTY_NO, 2, 3};
	case __NR_renameat2:         return {T, 0, 1, RN, NA, NA, FOLLOW_NO, EMPTY_NO, 2, 3};
#ifdef __NR_link
	case __NR_link:              return {T, CWD, 0, W, NA, NA, FOLLOW_YES, EMPTY_NO, CWD, 1};
#endif
	case __NR_linkat:            return {T, 0, 1, W, NA, 4, FOLLOW_YES, EMPTY_AT, 2, 3};
#ifdef __NR_symlink
	case __NR_symlink:           return {N, CWD, 1, W, NA, NA, FOLLOW_NO, EMPTY_NO, NA, NA};
#endif
	case __NR_symlinkat:         return {N, 1, 2, W, NA, NA, FOLLOW_NO, EMPTY_NO, NA, NA};
#ifdef __NR_chmod
	case __NR_chmod:             return {N, CWD, 0, W, NA, NA, FOLLOW_YES, EMPTY_NO, NA, NA};
#endif
	case __NR_fchmodat:          return {N, 0, 1, W, NA, NA, FOLLOW_YES, EMPTY_NO, NA, NA};
	case __NR_fchmodat2:         return {N, 0, 1, W, NA, 3, FOLLOW_YES, EMPTY_AT, NA, NA};
#ifdef __NR_chown
	case __NR_chown:             return {N, CWD, 0, W, NA, NA, FOLLOW_YES, EMPTY_NO, NA, NA};
#endif
#ifdef __NR_lchown
	case __NR_lchown:            return {N, CWD, 0, W, NA, NA, FOLLOW_NO, EMPTY_NO, NA, NA};
#endif
	case __NR_fchownat:          return {N, 0, 1, W, NA, 4, FOLLOW_AT, EMPTY_AT, NA, NA};
	case __NR_truncate:          return {N, CWD, 0, W, NA, NA, FOLLOW_YES, EMPTY_NO, NA, NA};
	case __NR_utimensat:         return {SHAPE_NAME_OR_NULL, 0, 1, W, NA, 3, FOLLOW_AT, EMPTY_AT, NA, NA};
	case __NR_execve:            return {N, CWD, 0, X, NA, NA, FOLLOW_YES, EMPTY_NO, NA, NA};
	case __NR_execveat:          return {N, 0, 1, X, NA, 4, FOLLOW_AT, EMPTY_AT, NA, NA};
	case __NR_connect:           return {SHAPE_SOCKADDR, NA, 1, 0, NA, NA, 0, 0, NA, 2};
	// sendto without a destination reaches the connected peer, which
	// connect has judged; check_sockaddr lets a null address through.
	case __NR_sendto:            return {SHAPE_SOCKADDR, NA, 4, 0, NA, NA, 0, 0, NA, 5};
	case __NR_sendmsg:           return {SHAPE_MSGHDR, NA, 1, 0, NA, NA, 0, 0, NA, NA};
	case __NR_sendmmsg:          return {SHAPE_MMSGHDR, NA, 1, 0, NA, NA, 0, 0, NA, 2};
	case __NR_bind:              return {SHAPE_UNIX_BIND, NA, 1, 0, NA, NA, 0, 0, NA, 2};
	case __NR_ptrace:            return {SHAPE_DENY, NA, NA, 0, NA, NA, 0, 0, NA, NA};
	case __NR_process_vm_readv:  return {SHAPE_DENY, NA, NA, 0, NA, NA, 0, 0, NA, NA};
	case __NR_process_vm_writev: return {SHAPE_DENY, NA, NA, 0, NA, NA, 0, 0, NA, NA};
	case __NR_kill:              return {SHAPE_KILL, NA, NA, 0, NA, NA, 0, 0, NA, NA};
	case __NR_tkill:             return {SHAPE_THREAD_KILL, NA, NA, 0, NA, NA, 0, 0, NA, NA};
	case __NR_tgkill:            return {SHAPE_THREAD_KILL, NA, NA, 0, NA, NA, 0, 0, NA, NA};
	// Times, attributes, modes and owners: through a descriptor, judged
	// at its file; an attribute's value is content.
#ifdef __NR_utime
	case __NR_utime:             return {N, CWD, 0, W, NA, NA, FOLLOW_YES, EMPTY_NO, NA, NA};
#endif
#ifdef __NR_utimes
	case __NR_utimes:            return {N, CWD, 0, W, NA, NA, FOLLOW_YES, EMPTY_NO, NA, NA};
#endif
#ifdef __NR_futimesat
	case __NR_futimesat:         return {SHAPE_NAME_OR_NULL, 0, 1, W, NA, NA, FOLLOW_YES, EMPTY_NO, NA, NA};
#endif
	case __NR_fchmod:            return {SHAPE_FD, 0, NA, W, NA, NA, FOLLOW_NO, EMPTY_YES, NA, NA};
	case __NR_fchown:            return {SHAPE_FD, 0, NA, W, NA, NA, FOLLOW_NO, EMPTY_YES, NA, NA};
	case __NR_setxattr:          return {N, CWD, 0, W, NA, NA, FOLLOW_YES, EMPTY_NO, NA, NA};
	case __NR_lsetxattr:         return {N, CWD, 0, W, NA, NA, FOLLOW_NO, EMPTY_NO, NA, NA};
	case __NR_fsetxattr:         return {SHAPE_FD, 0, NA, W, NA, NA, FOLLOW_NO, EMPTY_YES, NA, NA};
	case __NR_removexattr:       return {N, CWD, 0, W, NA, NA, FOLLOW_YES, EMPTY_NO, NA, NA};
	case __NR_lremovexattr:      return {N, CWD, 0, W, NA, NA, FOLLOW_NO, EMPTY_NO, NA, NA};
	case __NR_fremovexattr:      return {SHAPE_FD, 0, NA, W, NA, NA, FOLLOW_NO, EMPTY_YES, NA, NA};
	case __NR_getxattr:          return {N, CWD, 0, R, NA, NA, FOLLOW_YES, EMPTY_NO, NA, NA};
	case __NR_lgetxattr:         return {N, CWD, 0, R, NA, NA, FOLLOW_NO, EMPTY_NO, NA, NA};
	case __NR_listxattr:         return {N, CWD, 0, R, NA, NA, FOLLOW_YES, EMPTY_NO, NA, NA};
	case __NR_llistxattr:        return {N, CWD, 0, R, NA, NA, FOLLOW_NO, EMPTY_NO, NA, NA};
	case __NR_setxattrat:        return {N, 0, 1, W, NA, 2, FOLLOW_AT, EMPTY_AT, NA, NA};
	case __NR_getxattrat:        return {N, 0, 1, R, NA, 2, FOLLOW_AT, EMPTY_AT, NA, NA};
	case __NR_listxattrat:       return {N, 0, 1, R, NA, 2, FOLLOW_AT, EMPTY_AT, NA, NA};
	case __NR_removexattrat:     return {N, 0, 1, W, NA, 2, FOLLOW_AT, EMPTY_AT, NA, NA};
	case __NR_statfs:            return {N, CWD, 0, S, NA, NA, FOLLOW_YES, EMPTY_NO, NA, NA};
	case __NR_chdir:             return {N, CWD, 0, S, NA, NA, FOLLOW_YES, EMPTY_NO, NA, NA};
	case __NR_name_to_handle_at: return {N, 0, 1, S, NA, 4, FOLLOW_AT_FOLLOW, EMPTY_AT, NA, NA};
	// A watch reveals the names and changes below what it watches.
	case __NR_inotify_add_watch: return {N, CWD, 1, R, NA, 2, FOLLOW_INOTIFY, EMPTY_NO, NA, NA};
	case __NR_fanotify_mark:     return {SHAPE_MARK, 3, 4, R, NA, 1, FOLLOW_FANOTIFY, EMPTY_NO, NA, NA};
	// Queued signals: the same targets as kill and tgkill.
	case __NR_rt_sigqueueinfo:   return {SHAPE_KILL, NA, NA, 0, NA, NA, 0, 0, NA, NA};
	case __NR_rt_tgsigqueueinfo: return {SHAPE_THREAD_KILL, NA, NA, 0, NA, NA, 0, 0, NA, NA};
	case __NR_pidfd_open:        return {SHAPE_PIDFD_OPEN, NA, NA, 0, NA, NA, 0, 0, NA, NA};
	case __NR_pidfd_send_signal: return {SHAPE_PIDFD_SIGNAL, NA, NA, 0, NA, NA, 0, 0, NA, NA};
	case __NR_pidfd_getfd:       return {SHAPE_PIDFD_GETFD, NA, NA, 0, NA, NA, 0, 0, NA, NA};
	case __NR_fcntl:             return {SHAPE_FCNTL_OWNER, NA, NA, 0, NA, NA, 0, 0, NA, NA};
	case __NR_ioctl:             return {SHAPE_IOCTL_OWNER, NA, NA, 0, NA, NA, 0, 0, NA, NA};
	// Trapped only for RLIMIT_CORE, and only where cores go to files;
	// prlimit64 is judged with the targets below, and for its core limit.
	case __NR_setrlimit:         return {SHAPE_CORE_LIMIT, NA, 1, 0, NA, NA, 0, 0, NA, NA};
	case __NR_keyctl:            return {SHAPE_KEYCTL, NA, NA, 0, NA, NA, 0, 0, NA, NA};
	case __NR_add_key:           return {SHAPE_ADD_KEY, NA, NA, 0, NA, NA, 0, 0, NA, NA};
	case __NR_request_key:       return {SHAPE_REQUEST_KEY, NA, NA, 0, NA, NA, 0, 0, NA, NA};
	// What changes another process: its pid, group or user.
	case __NR_prlimit64:         return {SHAPE_RLIMIT, NA, 0, 0, NA, NA, 0, 0, NA, NA};
	case __NR_setpriority:       return {SHAPE_PRIORITY, NA, NA, 0, NA, NA, 0, 0, NA, NA};
	case __NR_ioprio_set:        return {SHAPE_IOPRIO, NA, NA, 0, NA, NA, 0, 0, NA, NA};
	case __NR_sched_setaffinity: return {SHAPE_TARGET, NA, 0, 0, NA, NA, 0, 0, NA, NA};
	case __NR_sched_setscheduler: return {SHAPE_TARGET, NA, 0, 0, NA, NA, 0, 0, NA, NA};
	case __NR_sched_setparam:    return {SHAPE_TARGET, NA, 0, 0, NA, NA, 0, 0, NA, NA};
	case __NR_sched_setattr:     return {SHAPE_TARGET, NA, 0, 0, NA, NA, 0, 0, NA, NA};
	case __NR_migrate_pages:     return {SHAPE_TARGET, NA, 0, 0, NA, NA, 0, 0, NA, NA};
	case __NR_move_pages:        return {SHAPE_TARGET, NA, 0, 0, NA, NA, 0, 0, NA, NA};
	case __NR_get_robust_list:   return {SHAPE_TARGET, NA, 0, 0, NA, NA, 0, 0, NA, NA};
	case __NR_kcmp:              return {SHAPE_TARGET, NA, 0, 0, NA, NA, 0, 0, NA, 1};
	case __NR_perf_event_open:   return {SHAPE_PERF, NA, NA, 0, NA, NA, 0, 0, NA, NA};
	default:                     return {SHAPE_NONE, NA, NA, 0, NA, NA, 0, 0, NA, NA};
	}
	// clang-format on
}

// 1 when name `index` (0 the first, 1 the second) of call `nr` is made by
// it, which decides how a refusal answers: a name made in a directory that
// may be seen is refused by that directory (EACCES), one looked up answers
// ENOENT where it is missing or hidden.
static int call_creates_name(long nr, int index, uint64_t open_flags)
{
	switch (nr) {
#ifdef __NR_open
	case __NR_open:
#endif
	case __NR_openat:
	case __NR_openat2: return (open_flags & O_CREAT) != 0;
#ifdef __NR_creat
	case __NR_creat:
#endif
#ifdef __NR_mkdir
	case __NR_mkdir:
#endif
#ifdef __NR_mknod
	case __NR_mknod:
#endif
#ifdef __NR_symlink
	case __NR_symlink:
#endif
	case __NR_mkdirat:
	case __NR_mknodat:
	case __NR_symlinkat: return 1;
#ifdef __NR_rename
	case __NR_rename:
#endif
#ifdef __NR_link
	case __NR_link:
#endif
	case __NR_renameat:
	case __NR_renameat2:
	case __NR_linkat: return index == 1;
	default: return 0;
	}
}

// ioctl is judged by its command: those that change a file's flags,
// attributes, version, verity or encryption are writes of the descriptor's
// file, even through a descriptor open for reading; TIOCSPGRP moves the
// terminal's foreground; the others the filter sends are SIGIO owners.
static call_rule ioctl_rule(unsigned cmd)
{
	switch (cmd) {
	case FS_IOC_SETFLAGS:
	case FS_IOC32_SETFLAGS:
	case FS_IOC_FSSETXATTR:
	case FS_IOC_SETVERSION:
	case FS_IOC32_SETVERSION:
	case FS_IOC_ENABLE_VERITY:
	case FS_IOC_SET_ENCRYPTION_POLICY:
		return {SHAPE_FD, 0, NA, ACCESS_WRITE, NA, NA, FOLLOW_NO, EMPTY_YES, NA, NA};
	case TIOCSPGRP: return {SHAPE_TERMINAL_GROUP, NA, NA, 0, NA, NA, 0, 0, NA, NA};
	default: return rule_for(__NR_ioctl);
	}
}

// What the supervisor learns once at start, before the first call is
// judged, and never changes after: the process group the command was
// started in (the launcher's, where the terminal's foreground was; -1 until
// said), and whether the command's core limit was forced to 0 because the
// kernel writes cores to files.
static int start_group = -1;
static int core_limited = 0;

void dispatch_set_start(int pgid, int cores_limited)
{
	start_group = pgid;
	core_limited = cores_limited;
}

// What stays fixed while one notification is judged.
struct dispatch_context {
	const sandbox_policy *policy;
	int listener;
	const struct seccomp_notif *req;
	int child_pid;
	int supervisor_pid;
	call_judgement *j; // where the deciding rules are recorded, or NULL
};

// Records a rule that needs no name or address (j may be NULL).
static int note_call(const dispatch_context *ctx, int kind, int err, int rule, long number = 0)
{
	if (ctx->j != NULL) {
		ctx->j->kind = kind;
		(void)note_rule(&ctx->j->why, err == 0, rule, NULL, number);
	}
	return err;
}

// For judges that answer with an errno alone: a refusal is recorded under
// `rule`, the one rule of that kind of call; an answer of 0 records nothing.
static int note_refusal(const dispatch_context *ctx, int err, int rule)
{
	return err != 0 ? note_call(ctx, JUDGED_FIXED, err, rule) : 0;
}

static int open_access_mode(uint64_t flags)
{
	if (flags & OPEN_WRITE_FLAGS)
		return ACCESS_WRITE;
	if (flags & O_PATH)
		return ACCESS_STAT;
	return ACCESS_READ;
}

static int access_test_mode(uint64_t mode)
{
	if (mode & W_OK)
		return ACCESS_WRITE;
	if (mode & R_OK)
		return ACCESS_READ;
	return ACCESS_STAT; // F_OK, or X_OK alone: existence and metadata
}

// `index` is 0 for the first name of a call, 1 for the second.
static int check_name(const dispatch_context *ctx, int index, int dirfd_arg, int path_arg,
		      int mode, int follow, int empty)
{
	const __u64 *args = ctx->req->data.args;
	int dirfd = dirfd_arg == CWD ? AT_FDCWD : (int)args[dirfd_arg];
	// No path argument: the call acts on dirfd itself, like a null path
	// that the empty-path flag lets through.
	unsigned long path = path_arg == NA ? 0 : (unsigned long)args[path_arg];
	name_verdict *v = NULL;

	if (ctx->j != NULL) {
		v = &ctx->j->names[index];
		v->addr = path;
		ctx->j->kind = JUDGED_PATHS;
		ctx->j->mode = mode == ACCESS_RENAME ? ACCESS_DELETE : mode;
		ctx->j->name_count = index + 1;
	}
	return judge_tracee_path(ctx->policy, ctx->listener, ctx->req->id, ctx->req->pid, dirfd,
				 path, mode, follow, empty, ctx->child_pid, ctx->supervisor_pid, v);
}

// fanotify_mark before its path is judged: 1 to judge it with `*mode`, 0
// to continue unjudged, or minus the errno of a refusal. The events of a
// group that reports descriptors carry files opened with the group's own
// flags: a read-write group reaches its files for writing.
static int judge_fanotify_mark(const dispatch_context *ctx, uint64_t flags, int *mode)
{
	const __u64 *args = ctx->req->data.args;
	unsigned init_flags, event_flags;

	if (flags & FAN_MARK_FLUSH)
		return 0; // removes marks, names no file
	if ((flags & FAN_MARK_ADD) == 0)
		return 1; // removing a mark reveals nothing; judged as a read
	// A mount or a whole file system reports on files that no rule
	// here has judged, hidden and denied ones included.
	if (flags & (FAN_MARK_MOUNT | FAN_MARK_FILESYSTEM))
		return -note_call(ctx, JUDGED_FIXED, EACCES, RULE_FANOTIFY_WIDE_MARK);
	if (fanotify_group_flags(ctx->req->pid, (int)args[0], &init_flags, &event_flags) < 0)
		return -note_call(ctx, JUDGED_FIXED, EACCES, RULE_FANOTIFY_UNKNOWN);
	if (init_flags & (FAN_REPORT_FID | FAN_REPORT_DIR_FID))
		return 1; // handles and names, no open files
	// Children of a directory are opened for the group unjudged.
	if (args[2] & FAN_EVENT_ON_CHILD)
		return -note_call(ctx, JUDGED_FIXED, EACCES, RULE_FANOTIFY_CHILD);
	if ((event_flags & O_ACCMODE) != O_RDONLY)
		*mode = ACCESS_WRITE;
	return 1;
}

// The first name of a path call: 0 to continue, or the errno of the refusal.
static int judge_names(const dispatch_context *ctx, const call_rule *r)
{
	const __u64 *args = ctx->req->data.args;
	uint64_t flags = r->flag_arg == NA ? 0 : args[r->flag_arg];
	uint64_t open_flags = 0;
	int mode = r->mode, follow, empty;

	if (r->mode == MODE_OPEN_FLAGS) {
		open_flags = args[r->mode_arg];
	} else if (r->mode == MODE_OPEN_HOW) {
		struct open_how how;
		// The kernel reads at least these 24 bytes itself, and fails
		// with EFAULT where they are not mapped.
		int copied = read_tracee_record(ctx->req->pid, (unsigned long)args[r->mode_arg],
						&how, sizeof(how));
		if (copied < 0)
			return copied == TRACEE_FAULT
				       ? note_call(ctx, JUDGED_FIXED, EFAULT, RULE_OPEN_HOW_FAULT)
				       : note_call(ctx, JUDGED_FIXED, EACCES, RULE_OPEN_HOW_UNREADABLE);
		// RESOLVE_IN_ROOT makes the kernel resolve the path below dirfd,
		// "/" and ".." included, so it would open another file than the
		// one judged here. The other resolve flags only narrow the walk.
		if (how.resolve & RESOLVE_IN_ROOT)
			return note_call(ctx, JUDGED_FIXED, EACCES, RULE_RESOLVE_IN_ROOT);
		open_flags = how.flags;
	}
	if (r->mode == MODE_OPEN_FLAGS || r->mode == MODE_OPEN_HOW)
		mode = open_access_mode(open_flags);
	else if (r->mode == MODE_ACCESS_TEST)
		mode = access_test_mode(args[r->mode_arg]);

	switch (r->follow) {
	case FOLLOW_OPEN: follow = (open_flags & O_NOFOLLOW) == 0; break;
	case FOLLOW_AT: follow = (flags & AT_SYMLINK_NOFOLLOW) == 0; break;
	case FOLLOW_AT_FOLLOW: follow = (flags & AT_SYMLINK_FOLLOW) != 0; break;
	case FOLLOW_INOTIFY: follow = (flags & IN_DONT_FOLLOW) == 0; break;
	case FOLLOW_FANOTIFY: follow = (flags & FAN_MARK_DONT_FOLLOW) == 0; break;
	default: follow = r->follow == FOLLOW_YES;
	}
	empty = r->empty == EMPTY_YES || (r->empty == EMPTY_AT && (flags & AT_EMPTY_PATH));

	if (r->shape == SHAPE_MARK) {
		int verdict = judge_fanotify_mark(ctx, flags, &mode);
		if (verdict <= 0)
			return -verdict;
	}
	// A null path acts on dirfd itself, like futimens: the file behind
	// it is judged. AT_FDCWD is no descriptor there: the kernel looks the
	// null path up (utimensat, futimesat: EFAULT) or finds no open file
	// (fanotify_mark: EBADF), and no file is involved.
	if ((r->shape == SHAPE_NAME_OR_NULL || r->shape == SHAPE_MARK) && args[r->path] == 0) {
		if ((int)args[r->dirfd] != AT_FDCWD)
			empty = 1;
		else if (r->shape == SHAPE_MARK)
			return note_call(ctx, JUDGED_FIXED, EBADF, RULE_DESCRIPTOR_NOT_OPEN);
		else
			empty = 0;
	}
	int verdict = check_name(ctx, 0, r->dirfd, r->path, mode, follow, empty);
	if (verdict > 0)
		return 0;
	if (verdict < 0)
		return -verdict; // the kernel's own answer, which tells nothing hidden
	if (r->shape == SHAPE_MKDIR &&
	    tracee_path_exists_visible(ctx->policy, ctx->listener, ctx->req->id, ctx->req->pid,
				       r->dirfd == CWD ? AT_FDCWD : (int)args[r->dirfd],
				       (unsigned long)args[r->path], ctx->child_pid,
				       ctx->supervisor_pid))
		return EEXIST; // what the kernel would say, and no more
	return name_refusal_errno(ctx->policy, &ctx->j->names[0], mode, follow,
				  call_creates_name(ctx->req->data.nr, 0, open_flags), ctx->child_pid,
				  ctx->supervisor_pid);
}

// kill, tkill, tgkill and the queued rt_sigqueueinfo, rt_tgsigqueueinfo: a
// signal may reach only the sandbox tree. 0 or EPERM.
static int judge_signal(const dispatch_context *ctx, int is_kill)
{
	int target = (int)(uint32_t)ctx->req->data.args[0];
	int child = ctx->child_pid, supervisor = ctx->supervisor_pid;

	if (target > 0)
		return is_in_sandbox_tree(target, child, supervisor)
			       ? note_call(ctx, JUDGED_SIGNAL, 0, RULE_SIGNAL_MEMBER, target)
			       : note_call(ctx, JUDGED_SIGNAL, outside_signal_errno(target),
					   RULE_SIGNAL_OUTSIDE, target);
	if (!is_kill) // the kernel fails these with EINVAL itself
		return note_call(ctx, JUDGED_SIGNAL, 0, RULE_UNJUDGED, target);
	if (target == -1) // every process the caller may signal
		return note_call(ctx, JUDGED_SIGNAL, EPERM, RULE_SIGNAL_EVERYONE, target);
	if (target == 0) {
		int group = process_group_of(ctx->req->pid);
		return group > 0 && is_in_sandbox_tree(group, child, supervisor)
			       ? note_call(ctx, JUDGED_SIGNAL, 0, RULE_SIGNAL_MEMBER, target)
			       : note_call(ctx, JUDGED_SIGNAL, EPERM, RULE_SIGNAL_OWN_GROUP, target);
	}
	if (target == INT_MIN) // names no group: -INT_MIN does not exist
		return note_call(ctx, JUDGED_SIGNAL, EPERM, RULE_SIGNAL_GROUP, target);
	return is_in_sandbox_tree(-target, child, supervisor)
		       ? note_call(ctx, JUDGED_SIGNAL, 0, RULE_SIGNAL_MEMBER, target)
		       : note_call(ctx, JUDGED_SIGNAL, outside_signal_errno(target),
				   RULE_SIGNAL_GROUP, -(long)target);
}

// A call that changes process `target` (a pid or a thread id), with the
// signal rule: 0 is the caller itself, a member of the tree is allowed;
// 0 or EPERM. A negative pid names nobody: the kernel fails it.
static int judge_target(const dispatch_context *ctx, int target)
{
	if (target <= 0)
		return 0;
	return is_in_sandbox_tree(target, ctx->child_pid, ctx->supervisor_pid)
		       ? 0
		       : note_call(ctx, JUDGED_FIXED, EPERM, RULE_TARGET_OUTSIDE, target);
}

// The same for process group `group`, 0 being the caller's own: as kill(),
// a group whose leader is in the tree.
static int judge_target_group(const dispatch_context *ctx, int group)
{
	if (group < 0)
		return 0; // the kernel fails it with EINVAL or ESRCH
	if (group == 0)
		group = process_group_of(ctx->req->pid);
	if (group > 0 && is_in_sandbox_tree(group, ctx->child_pid, ctx->supervisor_pid))
		return 0;
	return note_call(ctx, JUDGED_FIXED, EPERM, RULE_TARGET_GROUP, group);
}

// setpriority(which, who, prio) and ioprio_set(which, who, ioprio): the
// target is a process, a process group or every process of a user, by
// `which`, whose values the two calls number differently. Another value
// is the kernel's EINVAL.
static int judge_which_target(const dispatch_context *ctx, int process, int group, int user)
{
	int which = (int)(uint32_t)ctx->req->data.args[0];
	int who = (int)(uint32_t)ctx->req->data.args[1];

	if (which == process)
		return judge_target(ctx, who);
	if (which == group)
		return judge_target_group(ctx, who);
	if (which == user)
		return note_call(ctx, JUDGED_FIXED, EPERM, RULE_TARGET_USER, who);
	return 0;
}

// perf_event_open(attr, pid, cpu, group_fd, flags): pid -1 counts every
// process on a CPU, and with PERF_FLAG_PID_CGROUP the pid is a cgroup's
// descriptor; both reach outside the tree.
static int judge_perf(const dispatch_context *ctx)
{
	const unsigned long PID_IS_CGROUP = 1ul << 2; // PERF_FLAG_PID_CGROUP
	int pid = (int)(uint32_t)ctx->req->data.args[1];

	if ((ctx->req->data.args[4] & PID_IS_CGROUP) || pid < 0)
		return note_call(ctx, JUDGED_FIXED, EPERM, RULE_PERF_WIDE, pid);
	return judge_target(ctx, pid);
}

// ioctl(fd, TIOCSPGRP, pid_t *group): the terminal's foreground may go to
// a group of the tree, or back to the one the command was started in, as
// an interactive shell gives it back on its way out.
static int judge_terminal_group(const dispatch_context *ctx)
{
	int group;

	if (read_tracee_mem(ctx->req->pid, (unsigned long)ctx->req->data.args[2], &group,
			    sizeof(group)) < 0)
		return note_call(ctx, JUDGED_FIXED, EPERM, RULE_TERMINAL_GROUP, 0);
	uint64_t id = ctx->req->id;
	if (ioctl(ctx->listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &id) != 0)
		return note_call(ctx, JUDGED_FIXED, EPERM, RULE_CALL_GONE);
	if (group > 0 && (group == start_group ||
			  is_in_sandbox_tree(group, ctx->child_pid, ctx->supervisor_pid)))
		return 0;
	return note_call(ctx, JUDGED_FIXED, EPERM, RULE_TERMINAL_GROUP, group);
}

// 1 when a name of the call was refused for being the refusal report or
// holding it, else 0.
static int refuses_report(const call_judgement *j)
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

// Puts the rules' answer `err` (0: the call may go on) into `resp` and
// `j->answer`. In report-only mode (T 1) a refusal is recorded and the call
// goes on all the same, but for a refusal of the report's own path: the
// command could otherwise write lines of its own into the report that
// drafts the next policy.
static void answer_call(const sandbox_policy *policy, call_judgement *j, int err,
			struct seccomp_notif_resp *resp)
{
	j->answer = err;
	if (err != 0 && policy->report_only && !refuses_report(j))
		err = 0;
	if (err)
		resp->error = -err;
	else
		resp->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
}

int is_judged_call(long nr)
{
	return rule_for(nr).shape != SHAPE_NONE;
}

void dispatch_notification(const sandbox_policy *policy, int listener,
			   const struct seccomp_notif *req, int child_pid, int supervisor_pid,
			   struct seccomp_notif_resp *resp)
{
	dispatch_judged(policy, listener, req, child_pid, supervisor_pid, resp, NULL);
}

void dispatch_judged(const sandbox_policy *policy, int listener, const struct seccomp_notif *req,
		     int child_pid, int supervisor_pid, struct seccomp_notif_resp *resp,
		     call_judgement *j)
{
	// The deciding rules are recorded even when no report asks for them:
	// the answer to a refused name depends on its rule.
	call_judgement local;
	if (j == NULL) {
		local.names[0].trace = NULL;
		local.names[1].trace = NULL;
		j = &local;
	}
	const dispatch_context ctx = {policy, listener, req, child_pid, supervisor_pid, j};
	const process_call pc = {listener, req->id, (int)req->pid, child_pid, supervisor_pid};
	const call_rule r = req->data.nr == __NR_ioctl ? ioctl_rule((unsigned)req->data.args[1])
						       : rule_for(req->data.nr);
	const __u64 *args = req->data.args;
	int err = 0;

	memset(resp, 0, sizeof(*resp));
	resp->id = req->id;
	if (j != NULL) {
		j->kind = JUDGED_NOTHING;
		j->name_count = 0;
		(void)note_rule(&j->why, 1, RULE_UNJUDGED);
	}

	// A call of another calling convention (int 0x80 on x86-64) has other
	// numbers and argument layouts: no row here would read it right. The
	// filter ends such callers; this holds should one ever get here.
	if (req->data.arch != NATIVE_AUDIT_ARCH) {
		answer_call(policy, j, note_call(&ctx, JUDGED_FIXED, EACCES, RULE_OTHER_ARCH), resp);
		return;
	}
	switch (r.shape) {
	case SHAPE_NONE: break;
	case SHAPE_NAME:
	case SHAPE_NAME_OR_NULL:
	case SHAPE_FD:
	case SHAPE_MARK:
	case SHAPE_MKDIR: err = judge_names(&ctx, &r); break;
	case SHAPE_TWO_NAMES: {
		// The second name is not even read once the first is refused,
		// unless every refusal is to be reported (report-only mode).
		err = judge_names(&ctx, &r);
		if (err == 0 || policy->report_only) {
			int verdict = check_name(&ctx, 1, r.dirfd2, r.path2, r.mode, 0, 0);
			if (verdict <= 0 && err == 0)
				err = verdict < 0 ? -verdict
						  : name_refusal_errno(policy, &j->names[1], r.mode, 0,
								       call_creates_name(req->data.nr, 1, 0),
								       child_pid, supervisor_pid);
		}
		break;
	}
	case SHAPE_SOCKADDR:
		if (j != NULL)
			j->kind = JUDGED_ADDRESS;
		if (!judge_sockaddr(policy, listener, req->id, req->pid, args[r.path],
				    args[r.path2], child_pid, supervisor_pid,
				    j != NULL ? &j->address : NULL))
			err = unix_connect_errno(policy, listener, req->id, req->pid, &j->address,
						 child_pid, supervisor_pid);
		break;
	case SHAPE_MSGHDR:
	case SHAPE_MMSGHDR:
	case SHAPE_UNIX_BIND: {
		address_verdict *a = j != NULL ? &j->address : NULL;
		int allowed;
		if (j != NULL)
			j->kind = JUDGED_ADDRESS;
		if (r.shape == SHAPE_MSGHDR)
			allowed = judge_msghdr_destination(policy, listener, req->id, req->pid,
							   args[r.path], child_pid, supervisor_pid,
							   a);
		else if (r.shape == SHAPE_MMSGHDR)
			allowed = judge_mmsghdr_destinations(policy, listener, req->id, req->pid,
							     args[r.path], args[r.path2], child_pid,
							     supervisor_pid, a);
		else
			allowed = judge_unix_bind(policy, listener, req->id, req->pid, args[r.path],
						  args[r.path2], child_pid, supervisor_pid, a);
		if (!allowed)
			err = EACCES;
		break;
	}
	case SHAPE_KILL:
	case SHAPE_THREAD_KILL: err = judge_signal(&ctx, r.shape == SHAPE_KILL); break;
	case SHAPE_PIDFD_OPEN:
		err = note_refusal(&ctx, judge_pidfd_open(&pc, args[0]), RULE_PIDFD_OUTSIDE);
		break;
	case SHAPE_PIDFD_SIGNAL:
		err = judge_pidfd_signal(&pc, args[0], args[3]);
		err = note_refusal(&ctx, err, err == EBADF ? RULE_PIDFD_NOT_PIDFD : RULE_PIDFD_OUTSIDE);
		break;
	case SHAPE_PIDFD_GETFD:
		err = judge_pidfd_getfd(&pc, args[0]);
		err = note_refusal(&ctx, err, err == EBADF ? RULE_PIDFD_NOT_PIDFD : RULE_PIDFD_OUTSIDE);
		break;
	case SHAPE_FCNTL_OWNER:
		err = note_refusal(&ctx, judge_fcntl_owner(&pc, args[1], args[2]),
				   RULE_OWNER_OUTSIDE);
		break;
	case SHAPE_IOCTL_OWNER:
		err = note_refusal(&ctx, judge_ioctl_owner(&pc, args[1], args[2]),
				   RULE_OWNER_OUTSIDE);
		break;

	case SHAPE_TERMINAL_GROUP: err = judge_terminal_group(&ctx); break;
	case SHAPE_TARGET:
		err = judge_target(&ctx, (int)(uint32_t)args[r.path]);
		if (err == 0 && r.path2 != NA)
			err = judge_target(&ctx, (int)(uint32_t)args[r.path2]);
		break;
	case SHAPE_RLIMIT:
		// Without a new limit the call only reads, as getrlimit does.
		if (args[2] != 0)
			err = judge_target(&ctx, (int)(uint32_t)args[r.path]);
		// The core limit forced to 0 stays there, for every member.
		if (err == 0 && args[2] != 0 && core_limited && (uint32_t)args[1] == RLIMIT_CORE) {
			int rule = RULE_NONE;
			err = note_refusal(&ctx, judge_core_limit(&pc, args[2], &rule), rule);
		}
		break;
	case SHAPE_PRIORITY: err = judge_which_target(&ctx, PRIO_PROCESS, PRIO_PGRP, PRIO_USER); break;
	case SHAPE_IOPRIO:
		err = judge_which_target(&ctx, IOPRIO_WHO_PROCESS, IOPRIO_WHO_PGRP, IOPRIO_WHO_USER);
		break;
	case SHAPE_PERF: err = judge_perf(&ctx); break;

	case SHAPE_DENY: err = note_call(&ctx, JUDGED_FIXED, EPERM, RULE_DEBUG_CALL); break;
	case SHAPE_CORE_LIMIT:
	case SHAPE_KEYCTL:
	case SHAPE_ADD_KEY:
	case SHAPE_REQUEST_KEY: {
		int rule = RULE_NONE;
		if (r.shape == SHAPE_CORE_LIMIT)
			err = judge_core_limit(&pc, args[r.path], &rule);
		else if (r.shape == SHAPE_KEYCTL)
			err = judge_keyctl(&pc, args, &rule);
		else if (r.shape == SHAPE_ADD_KEY)
			err = judge_add_key(&pc, args, &rule);
		else
			err = judge_request_key(&pc, args, &rule);
		err = note_refusal(&ctx, err, rule);
		break;
	}
	}
	answer_call(policy, j, err, resp);
}

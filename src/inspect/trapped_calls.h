// The system calls the sandbox deals with: one row per call, and per
// argument test where several rows share a number. Each row says, once,
// everything the program knows of the call: its number (from the platform's
// headers) and name, how the seccomp filter treats it, and for the calls
// sent to the supervisor the rule they are judged by. The filter
// (supervision/filter.cpp) is built from the rows in their order, the
// dispatcher (dispatch.cpp) finds the row of each notification here, and the
// refusal report names calls by the rows' names (call_names.cpp).
//
// One list serves both architectures: the legacy calls exist only where the
// platform headers define them, so the AArch64 list is the x86-64 one
// without them, in the same order.
//
// A row either sends the call to the supervisor (notify) or has the filter
// answer it at once with an errno (refuse), never reaching the kernel. A row
// may carry a register test, and a second one on another argument: then only
// calls whose arguments pass both take the row's action, and the others of
// that number are allowed. Several rows may share a number (ioctl, fcntl,
// socket, prlimit64); the filter tries them in table order, and each
// notifying row carries the rule for the calls its tests catch (ioctl is
// judged by its command).
//
//   notify(NR(x), rule)                          the supervisor judges every x
//   refuse(NR(x), EPERM)                         the filter answers EPERM
//   notify_if(NR(x), 1, ARG_EQUALS, V, rule)     notify when args[1] is V
//   refuse_if(NR(x), EPERM, 0, ARG_HAS_BIT, M)   EPERM when args[0] & M
//   refuse_if_also(NR(x), EACCES, 0, ARG_EQUALS, V, 1, M, W)
//                                                EACCES when args[0] is V and
//                                                args[1] & M is W
//   only_when(CASE_x, row)                       the row, in a filter built for
//                                                CASE_x only (see trap_case)
//
// The rule of a notifying row (call_rule) says which arguments are the
// paths, descriptors, flags or pids the judge reads:
//
//   path_rule(shape, dirfd, path, mode, mode_arg, flag_arg, follow, empty, made)
//   two_names(dirfd, path, mode, flag_arg, follow, empty, dirfd2, path2)
//   judged(shape, arg, arg2)                     a judge of its own (SHAPE_*)
//
// Adding a call is adding its row here, with its tests: a row in the
// end-to-end cases (tests/e2e/cases.cpp) and, for a call AArch64 has, its
// name in tests/unit/asm_generic_numbers.cpp; then update both row counts
// at the end of this file.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/types.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>	    // PR_CAPBSET_DROP, PR_SET_SECUREBITS
#include <linux/fs.h>	    // FS_IOC_*, FIFREEZE
#include <linux/fsverity.h> // FS_IOC_ENABLE_VERITY
#include <sys/resource.h>   // RLIMIT_CORE
#include <sys/socket.h>	    // FIOSETOWN, SIOCSPGRP
#include <sys/syscall.h>

#include "path_check.h" // ACCESS_*, ACCESS_RENAME
// Calls the oldest platform headers the project builds with (Linux 6.1's)
// lack. Every call numbered from 424 on has the same number on all
// architectures. Add a call here, not in another file, when its number is
// newer than those headers.
#ifndef __NR_fchmodat2
#define __NR_fchmodat2 452
#endif
#ifndef __NR_setxattrat
#define __NR_setxattrat 463
#endif
#ifndef __NR_getxattrat
#define __NR_getxattrat 464
#endif
#ifndef __NR_listxattrat
#define __NR_listxattrat 465
#endif
#ifndef __NR_removexattrat
#define __NR_removexattrat 466
#endif

static constexpr int numbers_beyond_headers[] = {
    __NR_fchmodat2, __NR_setxattrat, __NR_getxattrat, __NR_listxattrat, __NR_removexattrat,
};

constexpr int highest_of(const int *numbers, int count)
{
	int highest = 0;
	for (int i = 0; i < count; i++)
		if (numbers[i] > highest)
			highest = numbers[i];
	return highest;
}

// The highest system-call number this build knows the meaning of: the
// newest number above. A number beyond it belongs to a kernel newer than the
// table: it might take a path or reach another process, so the filter
// answers ENOSYS, as a kernel without the call would, and programs fall back
// on the older calls. Adding a newer number above raises the cutoff: first
// look at every call up to it, since those the table does not name run
// unjudged.
static constexpr int HIGHEST_KNOWN_NR =
    highest_of(numbers_beyond_headers,
	       (int)(sizeof(numbers_beyond_headers) / sizeof(numbers_beyond_headers[0])));

enum trap_action : unsigned char {
	TRAP_NOTIFY, // the supervisor judges the call
	TRAP_REFUSE, // the filter answers with the row's errno
};

// The register test of a row, on the low 32 bits of one argument: every
// argument tested here is an int or unsigned int to the kernel.
enum arg_test : unsigned char {
	ARG_ANY,	// no test: every call of the number
	ARG_HAS_BIT,	// the argument shares a bit with the value (a flag mask)
	ARG_EQUALS,	// the argument is the value (a command)
	ARG_NOT_EQUALS, // the argument is not the value (a pid other than 0)
};

// What the command's process found when it set itself up, that some rows
// depend on. A row with a case is in the filter only when the process
// reports that case to build_filter; a row without one (CASE_ALWAYS) always
// is. One bit each, so that a filter can be built for several at once.
enum trap_case : unsigned char {
	CASE_ALWAYS = 0,
	CASE_CORE_LIMITED = 1,	      // core dumps go to a file: RLIMIT_CORE was set to 0
	CASE_IPC_SHARED = 2,	      // no IPC namespace of its own could be made
	CASE_CREDENTIALS_WATCHED = 4, // calls are carried out (C) and the command
				      // holds capabilities: it could give some up
	CASE_CARRIED = 8,	      // calls are carried out (C)
};
static constexpr unsigned EVERY_TRAP_CASE =
    CASE_CORE_LIMITED | CASE_IPC_SHARED | CASE_CREDENTIALS_WATCHED | CASE_CARRIED;

// Every flag that makes a new namespace. clone() keeps its exit signal in the
// low byte, where unshare() has CLONE_NEWTIME, so clone's mask goes without it.
static constexpr unsigned CLONE_NAMESPACE_FLAGS = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS |
						  CLONE_NEWIPC | CLONE_NEWUSER | CLONE_NEWPID |
						  CLONE_NEWNET;
static constexpr unsigned UNSHARE_NAMESPACE_FLAGS = CLONE_NAMESPACE_FLAGS | 0x80; // CLONE_NEWTIME

// The bits of socket()'s type that name the type; the kernel takes the
// others for SOCK_NONBLOCK and SOCK_CLOEXEC.
static constexpr unsigned SOCK_TYPE_BITS = 0xf;

// How a notified call is judged.
enum rule_shape : unsigned char {
	SHAPE_NONE,	      // no rule: continue unjudged (every refusing row)
	SHAPE_NAME,	      // one path argument
	SHAPE_NAME_OR_NULL,   // utimensat, futimesat: a null path acts on dirfd itself
	SHAPE_FD,	      // fchmod and its kind: the file behind the descriptor in dirfd
	SHAPE_MARK,	      // fanotify_mark: as SHAPE_NAME_OR_NULL; a flush names nothing
	SHAPE_TWO_NAMES,      // rename and link families: first name, then second
	SHAPE_MKDIR,	      // one path; a visible existing directory gives EEXIST
	SHAPE_SOCKADDR,	      // connect, sendto: destination address and length
	SHAPE_MSGHDR,	      // sendmsg: destination inside a msghdr
	SHAPE_MMSGHDR,	      // sendmmsg: a destination in every msghdr of a vector
	SHAPE_UNIX_BIND,      // bind: a Unix socket path is a file written
	SHAPE_PIDFD_OPEN,     // pidfd_open: a process of the tree only
	SHAPE_PIDFD_SIGNAL,   // pidfd_send_signal: the process behind the pidfd
	SHAPE_PIDFD_GETFD,    // pidfd_getfd: the process behind the pidfd
	SHAPE_FCNTL_OWNER,    // fcntl F_SETOWN, F_SETOWN_EX: where SIGIO goes
	SHAPE_IOCTL_OWNER,    // ioctl FIOSETOWN, SIOCSPGRP: the same
	SHAPE_KILL,	      // kill: a pid, a process group, or everyone
	SHAPE_THREAD_KILL,    // tkill, tgkill
	SHAPE_DENY,	      // ptrace, process_vm_readv/writev
	SHAPE_CORE_LIMIT,     // setrlimit of RLIMIT_CORE: new limit at `path`
	SHAPE_KEYCTL,	      // keyctl: serials by command
	SHAPE_ADD_KEY,	      // add_key: the keyring it goes to
	SHAPE_REQUEST_KEY,    // request_key: callout and destination
	SHAPE_TERMINAL_GROUP, // ioctl TIOCSPGRP: the terminal's new foreground group
	SHAPE_TARGET,	      // a pid in `path`, and in `path2` when not NO_ARG (kcmp)
	SHAPE_RLIMIT,	      // prlimit64: the pid in `path`, when the call sets a limit
	SHAPE_PRIORITY,	      // setpriority: PRIO_PROCESS, PRIO_PGRP or PRIO_USER
	SHAPE_IOPRIO,	      // ioprio_set: IOPRIO_WHO_PROCESS, _PGRP or _USER
	SHAPE_PERF,	      // perf_event_open: a pid, or every process on a CPU
	SHAPE_CREDENTIALS,    // setuid and its kind: noted, never refused
	SHAPE_UMASK,	      // umask: noted, never refused
};

// Access modes decided by an argument rather than fixed by the call; the
// fixed ones are the ACCESS_* of policy.h.
enum : unsigned char {
	MODE_OPEN_FLAGS = 16, // open flags in mode_arg
	MODE_OPEN_HOW,	      // open flags in the open_how at mode_arg
	MODE_ACCESS_TEST,     // F_OK/R_OK/W_OK/X_OK in mode_arg
};

enum : unsigned char {
	FOLLOW_NO,
	FOLLOW_YES,
	FOLLOW_OPEN,	  // unless O_NOFOLLOW in the open flags
	FOLLOW_AT,	  // unless AT_SYMLINK_NOFOLLOW in flag_arg
	FOLLOW_AT_FOLLOW, // if AT_SYMLINK_FOLLOW in flag_arg
	FOLLOW_INOTIFY,	  // unless IN_DONT_FOLLOW in flag_arg
	FOLLOW_FANOTIFY,  // unless FAN_MARK_DONT_FOLLOW in flag_arg
};

enum : unsigned char {
	EMPTY_NO,
	EMPTY_YES,
	EMPTY_AT, // if AT_EMPTY_PATH in flag_arg
};

// Which name the call makes rather than looks up. That decides how a
// refusal answers: a name made in a directory that may be seen is refused
// by that directory (EACCES), one looked up answers ENOENT where it is
// missing or hidden.
enum : unsigned char {
	MADE_NO,
	MADE_FIRST,    // the name (creat, mkdir, mknod, symlink)
	MADE_SECOND,   // the second name (rename and link families)
	MADE_IF_CREAT, // with O_CREAT in the open flags
};

// How the supervisor carries a call out itself when the policy asks it to
// (key C) and the verdict is one the kernel layer cannot hold
// (carry_out.h). A row without a way is judged and continued.
enum carry_way : unsigned char {
	CARRY_NONE,
	CARRY_OPEN,	// open flags at mode_arg, mode at carry_arg
	CARRY_OPEN_HOW, // open_how at mode_arg, its size at carry_arg
	CARRY_CREAT,	// creat: O_CREAT|O_WRONLY|O_TRUNC, mode at carry_arg
	// Calls that look their name up (carry_calls.h); flags at flag_arg.
	CARRY_STAT,	     // a struct stat into the buffer at carry_arg
	CARRY_STATX,	     // statx: mask at 3, a struct statx into carry_arg
	CARRY_ACCESS,	     // the test at mode_arg
	CARRY_READLINK,	     // the buffer at carry_arg, its size next
	CARRY_CHMOD,	     // the mode at carry_arg
	CARRY_CHOWN,	     // the owner at carry_arg, the group next
	CARRY_UTIMENS,	     // two timespecs at carry_arg, or none
	CARRY_UTIME,	     // a struct utimbuf at carry_arg, or none
	CARRY_UTIMES,	     // two timevals at carry_arg, or none
	CARRY_TRUNCATE,	     // the length at carry_arg
	CARRY_SETXATTR,	     // attribute name at carry_arg, value, size, flags next
	CARRY_REMOVEXATTR,   // attribute name at carry_arg
	CARRY_SETXATTRAT,    // attribute name at carry_arg, the record, its size next
	CARRY_REMOVEXATTRAT, // attribute name at carry_arg
	CARRY_GETXATTR,	     // attribute name at carry_arg, the buffer, its size next
	CARRY_GETXATTRAT,    // attribute name at carry_arg, the record, its size next
	CARRY_LISTXATTR,     // the buffer at carry_arg, its size next
	CARRY_LISTXATTRAT,   // the buffer at carry_arg, its size next
	CARRY_STATFS,	     // a struct statfs into the buffer at carry_arg
	// Calls on a directory entry, from here on.
	CARRY_MKDIR,   // the mode at carry_arg
	CARRY_MKNOD,   // the mode at carry_arg, the device next
	CARRY_SYMLINK, // the link's text at carry_arg
	CARRY_UNLINK,  // unlinkat's flags at carry_arg, or none
	CARRY_RMDIR,
	CARRY_RENAME, // renameat2's flags at carry_arg, or none
	CARRY_LINK,   // linkat's flags at carry_arg, or none
};

// 1 for a way that looks its name up and acts on what it finds (a stat,
// chmod and their kind); the later ways act on a directory entry.
static inline int carry_looks_up(unsigned char way)
{
	return way >= CARRY_STAT && way < CARRY_MKDIR;
}

// Argument indexes: DIRFD_CWD stands for AT_FDCWD, NO_ARG for "no such
// argument".
enum : signed char { DIRFD_CWD = -1, NO_ARG = -1 };

// Everything the policy needs to know about one call. The second name of
// the two-name calls has the first one's mode and is never followed nor
// empty. For the socket shapes `path` is the address argument and `path2`
// the length argument (sendmsg: `path` is the msghdr). For SHAPE_TARGET
// and SHAPE_RLIMIT `path` and `path2` are the pid arguments, for
// SHAPE_CORE_LIMIT `path` is the new limit.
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
	unsigned char made;		  // MADE_*
	unsigned char carry = CARRY_NONE; // carry_way
	signed char carry_arg = -1;	  // the argument the way names, or NO_ARG
};

constexpr call_rule path_rule(rule_shape shape, int dirfd, int path, int mode, int mode_arg,
			      int flag_arg, int follow, int empty, int made)
{
	return {shape,
		(signed char)dirfd,
		(signed char)path,
		(unsigned char)mode,
		(signed char)mode_arg,
		(signed char)flag_arg,
		(unsigned char)follow,
		(unsigned char)empty,
		NO_ARG,
		NO_ARG,
		(unsigned char)made};
}

// rename and link: two names, the second one made.
constexpr call_rule two_names(int dirfd, int path, int mode, int flag_arg, int follow, int empty,
			      int dirfd2, int path2)
{
	return {SHAPE_TWO_NAMES,
		(signed char)dirfd,
		(signed char)path,
		(unsigned char)mode,
		NO_ARG,
		(signed char)flag_arg,
		(unsigned char)follow,
		(unsigned char)empty,
		(signed char)dirfd2,
		(signed char)path2,
		MADE_SECOND};
}

// A judge of its own, reading arguments `arg` and `arg2` as its shape says.
constexpr call_rule judged(rule_shape shape, int arg = NO_ARG, int arg2 = NO_ARG)
{
	return {shape,	  NO_ARG, (signed char)arg,  0,	     NO_ARG, NO_ARG, FOLLOW_NO,
		EMPTY_NO, NO_ARG, (signed char)arg2, MADE_NO};
}

// The rule of a row the filter answers itself.
constexpr call_rule no_rule(void)
{
	return judged(SHAPE_NONE);
}

struct trapped_call {
	int nr;
	const char *name; // the kernel's name of the call, for the report
	trap_action action;
	unsigned char error; // errno of TRAP_REFUSE
	arg_test test;
	unsigned char arg; // the argument tested, 0 to 5
	unsigned value;
	trap_case when; // CASE_ALWAYS, or the one case the row belongs to
	// The second test, of a row with a first one: the low 32 bits of
	// args[also_arg], masked with also_mask, are also_value. A mask of 0
	// asks nothing more.
	unsigned char also_arg;
	unsigned also_mask;
	unsigned also_value;
	call_rule rule; // how the supervisor judges a call of a notifying row
};

// The number and the name of call x, from one token: NR(openat).
#define NR(x) __NR_##x, #x

constexpr trapped_call notify(int nr, const char *name, call_rule rule)
{
	return {nr, name, TRAP_NOTIFY, 0, ARG_ANY, 0, 0, CASE_ALWAYS, 0, 0, 0, rule};
}

constexpr trapped_call refuse(int nr, const char *name, int error)
{
	return {nr, name, TRAP_REFUSE, (unsigned char)error, ARG_ANY, 0, 0, CASE_ALWAYS, 0,
		0,  0,	  no_rule()};
}

constexpr trapped_call notify_if(int nr, const char *name, int arg, arg_test test, unsigned value,
				 call_rule rule)
{
	return {nr,    name,	    TRAP_NOTIFY, 0, test, (unsigned char)arg,
		value, CASE_ALWAYS, 0,		 0, 0,	  rule};
}

constexpr trapped_call refuse_if(int nr, const char *name, int error, int arg, arg_test test,
				 unsigned value)
{
	return {nr,	     name,
		TRAP_REFUSE, (unsigned char)error,
		test,	     (unsigned char)arg,
		value,	     CASE_ALWAYS,
		0,	     0,
		0,	     no_rule()};
}

constexpr trapped_call refuse_if_also(int nr, const char *name, int error, int arg, arg_test test,
				      unsigned value, int also_arg, unsigned also_mask,
				      unsigned also_value)
{
	return {nr,
		name,
		TRAP_REFUSE,
		(unsigned char)error,
		test,
		(unsigned char)arg,
		value,
		CASE_ALWAYS,
		(unsigned char)also_arg,
		also_mask,
		also_value,
		no_rule()};
}

// A row that holds only in one case, chosen when the filter is built. The
// condition is known before the filter exists and never changes after, so
// the filter carries the row or not; it costs nothing where it is left out.
constexpr trapped_call only_when(trap_case when, trapped_call row)
{
	row.when = when;
	return row;
}

// A row whose call the supervisor may carry out itself, `way` reading
// argument `arg` (see carry_way).
constexpr trapped_call carried(carry_way way, int arg, trapped_call row)
{
	row.rule.carry = way;
	row.rule.carry_arg = (signed char)arg;
	return row;
}

// 1 when a filter built for `cases` carries the row.
constexpr int row_applies(const trapped_call &row, unsigned cases)
{
	return row.when == CASE_ALWAYS || (cases & row.when) != 0;
}

// Shorthands of the table alone, undefined after it.
#define CWD DIRFD_CWD
#define NA NO_ARG
#define N SHAPE_NAME
#define S ACCESS_STAT
#define R ACCESS_READ
#define W ACCESS_WRITE
#define D ACCESS_DELETE
#define X ACCESS_EXEC
#define RN ACCESS_RENAME
#define OF MODE_OPEN_FLAGS
#define OH MODE_OPEN_HOW
#define AT MODE_ACCESS_TEST
// A change of the file behind the descriptor in args[0].
#define FD_WRITE path_rule(SHAPE_FD, 0, NA, W, NA, NA, FOLLOW_NO, EMPTY_YES, MADE_NO)

// clang-format off
inline constexpr trapped_call trapped_calls[] = {
	//                               shape dirfd path mode mode_arg flag_arg follow  empty  made
	carried(CARRY_OPEN, 3,
	notify(NR(openat),     path_rule(N, 0,   1, OF, 2,  NA, FOLLOW_OPEN, EMPTY_NO, MADE_IF_CREAT))),
	carried(CARRY_OPEN_HOW, 3,
	notify(NR(openat2),    path_rule(N, 0,   1, OH, 2,  NA, FOLLOW_OPEN, EMPTY_NO, MADE_IF_CREAT))),
#ifdef __NR_open
	carried(CARRY_OPEN, 2,
	notify(NR(open),       path_rule(N, CWD, 0, OF, 1,  NA, FOLLOW_OPEN, EMPTY_NO, MADE_IF_CREAT))),
#endif
#ifdef __NR_creat
	carried(CARRY_CREAT, 1,
	notify(NR(creat),      path_rule(N, CWD, 0, W,  NA, NA, FOLLOW_YES,  EMPTY_NO, MADE_FIRST))),
#endif
	carried(CARRY_STATX, 4,
	notify(NR(statx),      path_rule(N, 0,   1, S,  NA, 2,  FOLLOW_AT,   EMPTY_AT, MADE_NO))),
	carried(CARRY_STAT, 2,
	notify(NR(newfstatat), path_rule(N, 0,   1, S,  NA, 3,  FOLLOW_AT,   EMPTY_AT, MADE_NO))),
#ifdef __NR_stat
	carried(CARRY_STAT, 1,
	notify(NR(stat),       path_rule(N, CWD, 0, S,  NA, NA, FOLLOW_YES,  EMPTY_NO, MADE_NO))),
#endif
#ifdef __NR_lstat
	carried(CARRY_STAT, 1,
	notify(NR(lstat),      path_rule(N, CWD, 0, S,  NA, NA, FOLLOW_NO,   EMPTY_NO, MADE_NO))),
#endif
#ifdef __NR_access
	carried(CARRY_ACCESS, NA,
	notify(NR(access),     path_rule(N, CWD, 0, AT, 1,  NA, FOLLOW_YES,  EMPTY_NO, MADE_NO))),
#endif
	carried(CARRY_ACCESS, NA,
	notify(NR(faccessat),  path_rule(N, 0,   1, AT, 2,  NA, FOLLOW_YES,  EMPTY_NO, MADE_NO))),
	carried(CARRY_ACCESS, NA,
	notify(NR(faccessat2), path_rule(N, 0,   1, AT, 2,  3,  FOLLOW_AT,   EMPTY_AT, MADE_NO))),
	carried(CARRY_READLINK, 2,
	notify(NR(readlinkat), path_rule(N, 0,   1, S,  NA, NA, FOLLOW_NO,   EMPTY_YES, MADE_NO))),
#ifdef __NR_readlink
	carried(CARRY_READLINK, 1,
	notify(NR(readlink),   path_rule(N, CWD, 0, S,  NA, NA, FOLLOW_NO,   EMPTY_NO, MADE_NO))),
#endif
	carried(CARRY_MKDIR, 2,
	notify(NR(mkdirat),    path_rule(SHAPE_MKDIR, 0,   1, W, NA, NA, FOLLOW_NO, EMPTY_NO, MADE_FIRST))),
#ifdef __NR_mkdir
	carried(CARRY_MKDIR, 1,
	notify(NR(mkdir),      path_rule(SHAPE_MKDIR, CWD, 0, W, NA, NA, FOLLOW_NO, EMPTY_NO, MADE_FIRST))),
#endif
	carried(CARRY_UNLINK, 2,
	notify(NR(unlinkat),   path_rule(N, 0,   1, D,  NA, NA, FOLLOW_NO,   EMPTY_NO, MADE_NO))),
#ifdef __NR_unlink
	carried(CARRY_UNLINK, NA,
	notify(NR(unlink),     path_rule(N, CWD, 0, D,  NA, NA, FOLLOW_NO,   EMPTY_NO, MADE_NO))),
#endif
#ifdef __NR_rmdir
	carried(CARRY_RMDIR, NA,
	notify(NR(rmdir),      path_rule(N, CWD, 0, D,  NA, NA, FOLLOW_NO,   EMPTY_NO, MADE_NO))),
#endif
	//                               dirfd path mode flag_arg follow  empty  dirfd2 path2
	carried(CARRY_RENAME, NA,
	notify(NR(renameat),   two_names(0,   1, RN, NA, FOLLOW_NO,  EMPTY_NO, 2,   3))),
	carried(CARRY_RENAME, 4,
	notify(NR(renameat2),  two_names(0,   1, RN, NA, FOLLOW_NO,  EMPTY_NO, 2,   3))),
#ifdef __NR_rename
	carried(CARRY_RENAME, NA,
	notify(NR(rename),     two_names(CWD, 0, RN, NA, FOLLOW_NO,  EMPTY_NO, CWD, 1))),
#endif
	carried(CARRY_LINK, 4,
	notify(NR(linkat),     two_names(0,   1, W,  4,  FOLLOW_AT_FOLLOW, EMPTY_AT, 2, 3))),
#ifdef __NR_link
	carried(CARRY_LINK, NA,
	notify(NR(link),       two_names(CWD, 0, W,  NA, FOLLOW_NO,  EMPTY_NO, CWD, 1))),
#endif
	carried(CARRY_SYMLINK, 0,
	notify(NR(symlinkat),  path_rule(N, 1,   2, W,  NA, NA, FOLLOW_NO,   EMPTY_NO, MADE_FIRST))),
#ifdef __NR_symlink
	carried(CARRY_SYMLINK, 0,
	notify(NR(symlink),    path_rule(N, CWD, 1, W,  NA, NA, FOLLOW_NO,   EMPTY_NO, MADE_FIRST))),
#endif
	carried(CARRY_CHMOD, 2,
	notify(NR(fchmodat),   path_rule(N, 0,   1, W,  NA, NA, FOLLOW_YES,  EMPTY_NO, MADE_NO))),
	carried(CARRY_CHMOD, 2,
	notify(NR(fchmodat2),  path_rule(N, 0,   1, W,  NA, 3,  FOLLOW_AT,   EMPTY_AT, MADE_NO))),
#ifdef __NR_chmod
	carried(CARRY_CHMOD, 1,
	notify(NR(chmod),      path_rule(N, CWD, 0, W,  NA, NA, FOLLOW_YES,  EMPTY_NO, MADE_NO))),
#endif
	carried(CARRY_CHOWN, 2,
	notify(NR(fchownat),   path_rule(N, 0,   1, W,  NA, 4,  FOLLOW_AT,   EMPTY_AT, MADE_NO))),
#ifdef __NR_chown
	carried(CARRY_CHOWN, 1,
	notify(NR(chown),      path_rule(N, CWD, 0, W,  NA, NA, FOLLOW_YES,  EMPTY_NO, MADE_NO))),
#endif
#ifdef __NR_lchown
	carried(CARRY_CHOWN, 1,
	notify(NR(lchown),     path_rule(N, CWD, 0, W,  NA, NA, FOLLOW_NO,   EMPTY_NO, MADE_NO))),
#endif
	carried(CARRY_TRUNCATE, 1,
	notify(NR(truncate),   path_rule(N, CWD, 0, W,  NA, NA, FOLLOW_YES,  EMPTY_NO, MADE_NO))),
	carried(CARRY_MKNOD, 2,
	notify(NR(mknodat),    path_rule(N, 0,   1, W,  NA, NA, FOLLOW_NO,   EMPTY_NO, MADE_FIRST))),
#ifdef __NR_mknod
	carried(CARRY_MKNOD, 1,
	notify(NR(mknod),      path_rule(N, CWD, 0, W,  NA, NA, FOLLOW_NO,   EMPTY_NO, MADE_FIRST))),
#endif
	carried(CARRY_UTIMENS, 2,
	notify(NR(utimensat),  path_rule(SHAPE_NAME_OR_NULL, 0, 1, W, NA, 3, FOLLOW_AT, EMPTY_AT, MADE_NO))),
	notify(NR(execve),     path_rule(N, CWD, 0, X,  NA, NA, FOLLOW_YES,  EMPTY_NO, MADE_NO)),
	notify(NR(execveat),   path_rule(N, 0,   1, X,  NA, 4,  FOLLOW_AT,   EMPTY_AT, MADE_NO)),
	// Destination address and its length. sendto without a destination
	// reaches the connected peer, which connect has judged; judge_sockaddr
	// lets a null address through.
	notify(NR(connect),    judged(SHAPE_SOCKADDR, 1, 2)),
	notify(NR(sendto),     judged(SHAPE_SOCKADDR, 4, 5)),
	notify(NR(ptrace),            judged(SHAPE_DENY)),
	notify(NR(process_vm_readv),  judged(SHAPE_DENY)),
	notify(NR(process_vm_writev), judged(SHAPE_DENY)),
	notify(NR(kill),       judged(SHAPE_KILL)),
	notify(NR(tkill),      judged(SHAPE_THREAD_KILL)),
	notify(NR(tgkill),     judged(SHAPE_THREAD_KILL)),

	// Times, attributes, modes and owners through descriptors and the
	// paths not trapped before; watches and handles. Through a descriptor
	// a change is judged at its file; an attribute's value is content.
#ifdef __NR_utime
	carried(CARRY_UTIME, 1,
	notify(NR(utime),      path_rule(N, CWD, 0, W,  NA, NA, FOLLOW_YES,  EMPTY_NO, MADE_NO))),
#endif
#ifdef __NR_utimes
	carried(CARRY_UTIMES, 1,
	notify(NR(utimes),     path_rule(N, CWD, 0, W,  NA, NA, FOLLOW_YES,  EMPTY_NO, MADE_NO))),
#endif
#ifdef __NR_futimesat
	carried(CARRY_UTIMES, 2,
	notify(NR(futimesat),  path_rule(SHAPE_NAME_OR_NULL, 0, 1, W, NA, NA, FOLLOW_YES, EMPTY_NO, MADE_NO))),
#endif
	carried(CARRY_CHMOD, 1,
	notify(NR(fchmod),       FD_WRITE)),
	carried(CARRY_CHOWN, 1,
	notify(NR(fchown),       FD_WRITE)),
	carried(CARRY_SETXATTR, 1,
	notify(NR(setxattr),     path_rule(N, CWD, 0, W, NA, NA, FOLLOW_YES, EMPTY_NO, MADE_NO))),
	carried(CARRY_SETXATTR, 1,
	notify(NR(lsetxattr),    path_rule(N, CWD, 0, W, NA, NA, FOLLOW_NO,  EMPTY_NO, MADE_NO))),
	carried(CARRY_SETXATTR, 1,
	notify(NR(fsetxattr),    FD_WRITE)),
	carried(CARRY_REMOVEXATTR, 1,
	notify(NR(removexattr),  path_rule(N, CWD, 0, W, NA, NA, FOLLOW_YES, EMPTY_NO, MADE_NO))),
	carried(CARRY_REMOVEXATTR, 1,
	notify(NR(lremovexattr), path_rule(N, CWD, 0, W, NA, NA, FOLLOW_NO,  EMPTY_NO, MADE_NO))),
	carried(CARRY_REMOVEXATTR, 1,
	notify(NR(fremovexattr), FD_WRITE)),
	carried(CARRY_GETXATTR, 1,
	notify(NR(getxattr),     path_rule(N, CWD, 0, R, NA, NA, FOLLOW_YES, EMPTY_NO, MADE_NO))),
	carried(CARRY_GETXATTR, 1,
	notify(NR(lgetxattr),    path_rule(N, CWD, 0, R, NA, NA, FOLLOW_NO,  EMPTY_NO, MADE_NO))),
	carried(CARRY_LISTXATTR, 1,
	notify(NR(listxattr),    path_rule(N, CWD, 0, R, NA, NA, FOLLOW_YES, EMPTY_NO, MADE_NO))),
	carried(CARRY_LISTXATTR, 1,
	notify(NR(llistxattr),   path_rule(N, CWD, 0, R, NA, NA, FOLLOW_NO,  EMPTY_NO, MADE_NO))),
	carried(CARRY_SETXATTRAT, 3,
	notify(NR(setxattrat),   path_rule(N, 0,   1, W, NA, 2,  FOLLOW_AT,  EMPTY_AT, MADE_NO))),
	carried(CARRY_GETXATTRAT, 3,
	notify(NR(getxattrat),   path_rule(N, 0,   1, R, NA, 2,  FOLLOW_AT,  EMPTY_AT, MADE_NO))),
	carried(CARRY_LISTXATTRAT, 3,
	notify(NR(listxattrat),  path_rule(N, 0,   1, R, NA, 2,  FOLLOW_AT,  EMPTY_AT, MADE_NO))),
	carried(CARRY_REMOVEXATTRAT, 3,
	notify(NR(removexattrat), path_rule(N, 0,  1, W, NA, 2,  FOLLOW_AT,  EMPTY_AT, MADE_NO))),
	carried(CARRY_STATFS, 1,
	notify(NR(statfs),       path_rule(N, CWD, 0, S, NA, NA, FOLLOW_YES, EMPTY_NO, MADE_NO))),
	notify(NR(chdir),        path_rule(N, CWD, 0, S, NA, NA, FOLLOW_YES, EMPTY_NO, MADE_NO)),
	notify(NR(name_to_handle_at), path_rule(N, 0, 1, S, NA, 4, FOLLOW_AT_FOLLOW, EMPTY_AT, MADE_NO)),
	// A watch reveals the names and changes below what it watches.
	notify(NR(inotify_add_watch), path_rule(N, CWD, 1, R, NA, 2, FOLLOW_INOTIFY, EMPTY_NO, MADE_NO)),
	notify(NR(fanotify_mark), path_rule(SHAPE_MARK, 3, 4, R, NA, 1, FOLLOW_FANOTIFY, EMPTY_NO, MADE_NO)),

	// Messages with a destination of their own, and Unix socket files.
	notify(NR(sendmsg),    judged(SHAPE_MSGHDR, 1)),
	notify(NR(sendmmsg),   judged(SHAPE_MMSGHDR, 1, 2)),
	notify(NR(bind),       judged(SHAPE_UNIX_BIND, 1, 2)),

	// Other ways to reach a process: queued signals (the same targets as
	// kill and tgkill), pidfds, and the owner that SIGIO and SIGURG go to.
	notify(NR(rt_sigqueueinfo),   judged(SHAPE_KILL)),
	notify(NR(rt_tgsigqueueinfo), judged(SHAPE_THREAD_KILL)),
	notify(NR(pidfd_open),        judged(SHAPE_PIDFD_OPEN)),
	notify(NR(pidfd_send_signal), judged(SHAPE_PIDFD_SIGNAL)),
	notify(NR(pidfd_getfd),       judged(SHAPE_PIDFD_GETFD)),
	notify_if(NR(fcntl), 1, ARG_EQUALS, F_SETOWN,    judged(SHAPE_FCNTL_OWNER)),
	notify_if(NR(fcntl), 1, ARG_EQUALS, F_SETOWN_EX, judged(SHAPE_FCNTL_OWNER)),
	notify_if(NR(ioctl), 1, ARG_EQUALS, FIOSETOWN,   judged(SHAPE_IOCTL_OWNER)),
	notify_if(NR(ioctl), 1, ARG_EQUALS, SIOCSPGRP,   judged(SHAPE_IOCTL_OWNER)),
	// Typing into the terminal the sandbox was started from.
	refuse_if(NR(ioctl), EPERM, 1, ARG_EQUALS, TIOCSTI),
	refuse_if(NR(ioctl), EPERM, 1, ARG_EQUALS, TIOCLINUX),

	// Work submitted to io_uring never passes through the filter. Answered
	// as a kernel without io_uring would: programs fall back on plain calls.
	refuse(NR(io_uring_setup), ENOSYS),
	refuse(NR(io_uring_enter), ENOSYS),
	refuse(NR(io_uring_register), ENOSYS),

	// Namespaces and mounts change what a path names. clone3 keeps its
	// flags in memory the filter cannot read: ENOSYS sends the C library
	// back to clone, whose flags it can.
	refuse(NR(clone3), ENOSYS),
	refuse_if(NR(clone), EPERM, 0, ARG_HAS_BIT, CLONE_NAMESPACE_FLAGS),
	refuse_if(NR(unshare), EPERM, 0, ARG_HAS_BIT, UNSHARE_NAMESPACE_FLAGS),
	refuse(NR(setns), EPERM),
	refuse(NR(mount), EPERM),
	refuse(NR(umount2), EPERM),
	refuse(NR(pivot_root), EPERM),
	refuse(NR(chroot), EPERM),
	refuse(NR(open_tree), EPERM),
	refuse(NR(move_mount), EPERM),
	refuse(NR(fsopen), EPERM),
	refuse(NR(fsconfig), EPERM),
	refuse(NR(fsmount), EPERM),
	refuse(NR(fspick), EPERM),
	refuse(NR(mount_setattr), EPERM),

	// Opens a file from a handle, with no path to judge.
	refuse(NR(open_by_handle_at), EPERM),

	// ---- Objects the kernel keeps outside the file system ----

	// Core dumps. Where the kernel writes a core to a file (its pattern
	// does not start with "|"), the command's process set RLIMIT_CORE to
	// 0: no core lands where the tree may not write. Root may raise its
	// hard limit again: a new value above 0 is refused (EPERM). Only the
	// resource is tested here; which process prlimit64 names is another
	// row's business, and its judge checks both.
	only_when(CASE_CORE_LIMITED, notify_if(NR(setrlimit), 0, ARG_EQUALS, RLIMIT_CORE, judged(SHAPE_CORE_LIMIT, 1))),
	only_when(CASE_CORE_LIMITED, notify_if(NR(prlimit64), 1, ARG_EQUALS, RLIMIT_CORE, judged(SHAPE_RLIMIT, 0))),

	// Keys. The command starts in a new, empty session keyring; the user
	// keyrings, persistent and named keyrings stay out of reach.
	notify(NR(keyctl),      judged(SHAPE_KEYCTL)),
	notify(NR(add_key),     judged(SHAPE_ADD_KEY)),
	notify(NR(request_key), judged(SHAPE_REQUEST_KEY)),

	// System V IPC and POSIX message queues, where the command's process
	// could not make an IPC namespace of its own (unprivileged): objects
	// made outside cannot be told from the tree's own, so none are reached,
	// answered as by a kernel built without them.
	only_when(CASE_IPC_SHARED, refuse(NR(shmget), ENOSYS)),
	only_when(CASE_IPC_SHARED, refuse(NR(shmat), ENOSYS)),
	only_when(CASE_IPC_SHARED, refuse(NR(shmctl), ENOSYS)),
	only_when(CASE_IPC_SHARED, refuse(NR(shmdt), ENOSYS)),
	only_when(CASE_IPC_SHARED, refuse(NR(semget), ENOSYS)),
	only_when(CASE_IPC_SHARED, refuse(NR(semop), ENOSYS)),
	only_when(CASE_IPC_SHARED, refuse(NR(semtimedop), ENOSYS)),
	only_when(CASE_IPC_SHARED, refuse(NR(semctl), ENOSYS)),
	only_when(CASE_IPC_SHARED, refuse(NR(msgget), ENOSYS)),
	only_when(CASE_IPC_SHARED, refuse(NR(msgsnd), ENOSYS)),
	only_when(CASE_IPC_SHARED, refuse(NR(msgrcv), ENOSYS)),
	only_when(CASE_IPC_SHARED, refuse(NR(msgctl), ENOSYS)),
	only_when(CASE_IPC_SHARED, refuse(NR(mq_open), ENOSYS)),
	only_when(CASE_IPC_SHARED, refuse(NR(mq_unlink), ENOSYS)),
	only_when(CASE_IPC_SHARED, refuse(NR(mq_timedsend), ENOSYS)),
	only_when(CASE_IPC_SHARED, refuse(NR(mq_timedreceive), ENOSYS)),
	only_when(CASE_IPC_SHARED, refuse(NR(mq_notify), ENOSYS)),
	only_when(CASE_IPC_SHARED, refuse(NR(mq_getsetattr), ENOSYS)),

	// Raw, packet and XDP sockets write the headers the port rules would
	// read: no rule can judge what they send. The low four bits of the
	// type are the type, the others flags; AF_INET with SOCK_PACKET is the
	// old name of a packet socket. Ping sockets (SOCK_DGRAM, IPPROTO_ICMP)
	// are datagram sockets like the others.
	refuse_if_also(NR(socket), EACCES, 0, ARG_EQUALS, AF_INET, 1, SOCK_TYPE_BITS, SOCK_RAW),
	refuse_if_also(NR(socket), EACCES, 0, ARG_EQUALS, AF_INET, 1, SOCK_TYPE_BITS, SOCK_PACKET),
	refuse_if_also(NR(socket), EACCES, 0, ARG_EQUALS, AF_INET6, 1, SOCK_TYPE_BITS, SOCK_RAW),
	refuse_if(NR(socket), EACCES, 0, ARG_EQUALS, AF_PACKET),
	refuse_if(NR(socket), EACCES, 0, ARG_EQUALS, AF_XDP),

	// ioctls that change a file's flags, attributes, version, verity or
	// encryption through any descriptor, one open for reading included:
	// writes of the descriptor's file. Freezing and relabelling act on a
	// whole file system: refused as to a user without CAP_SYS_ADMIN.
	notify_if(NR(ioctl), 1, ARG_EQUALS, FS_IOC_SETFLAGS, FD_WRITE),
	notify_if(NR(ioctl), 1, ARG_EQUALS, FS_IOC32_SETFLAGS, FD_WRITE),
	notify_if(NR(ioctl), 1, ARG_EQUALS, FS_IOC_FSSETXATTR, FD_WRITE),
	notify_if(NR(ioctl), 1, ARG_EQUALS, FS_IOC_SETVERSION, FD_WRITE),
	notify_if(NR(ioctl), 1, ARG_EQUALS, FS_IOC32_SETVERSION, FD_WRITE),
	notify_if(NR(ioctl), 1, ARG_EQUALS, FS_IOC_ENABLE_VERITY, FD_WRITE),
	notify_if(NR(ioctl), 1, ARG_EQUALS, FS_IOC_SET_ENCRYPTION_POLICY, FD_WRITE),
	refuse_if(NR(ioctl), EPERM, 1, ARG_EQUALS, FIFREEZE),
	refuse_if(NR(ioctl), EPERM, 1, ARG_EQUALS, FS_IOC_SETFSLABEL),

	// The terminal shared with the launcher: hanging it up signals its
	// session leader; stealing it (TIOCSCTTY 1), changing its line
	// discipline or taking the console's output act on other sessions.
	// TIOCSCTTY 0, as a new session takes a pty of its own, is untouched.
	// The foreground group is judged.
	refuse(NR(vhangup), EPERM),
	refuse_if(NR(ioctl), EPERM, 1, ARG_EQUALS, TIOCVHANGUP),
	refuse_if_also(NR(ioctl), EPERM, 1, ARG_EQUALS, TIOCSCTTY, 2, 0xffffffffu, 1),
	refuse_if(NR(ioctl), EPERM, 1, ARG_EQUALS, TIOCSETD),
	refuse_if(NR(ioctl), EPERM, 1, ARG_EQUALS, TIOCCONS),
	notify_if(NR(ioctl), 1, ARG_EQUALS, TIOCSPGRP, judged(SHAPE_TERMINAL_GROUP)),

	// Calls that change another process, a process group or every
	// process of a user: the same targets as a signal, by the pid
	// arguments named. prlimit64 on the caller (pid 0), which every
	// program's start makes, stays in the filter.
	notify_if(NR(prlimit64), 0, ARG_NOT_EQUALS, 0, judged(SHAPE_RLIMIT, 0)),
	notify(NR(setpriority),        judged(SHAPE_PRIORITY)),
	notify(NR(sched_setaffinity),  judged(SHAPE_TARGET, 0)),
	notify(NR(sched_setscheduler), judged(SHAPE_TARGET, 0)),
	notify(NR(sched_setparam),     judged(SHAPE_TARGET, 0)),
	notify(NR(sched_setattr),      judged(SHAPE_TARGET, 0)),
	notify(NR(ioprio_set),         judged(SHAPE_IOPRIO)),
	notify(NR(migrate_pages),      judged(SHAPE_TARGET, 0)),
	notify(NR(move_pages),         judged(SHAPE_TARGET, 0)),
	notify(NR(kcmp),               judged(SHAPE_TARGET, 0, 1)),
	notify(NR(get_robust_list),    judged(SHAPE_TARGET, 0)),
	notify(NR(perf_event_open),    judged(SHAPE_PERF)),

	// A file made by a call carried out takes the caller's umask. Until
	// the command changes one, it is the one it started with; from the
	// first umask call on, the caller's is read for each such call.
	only_when(CASE_CARRIED, notify(NR(umask), judged(SHAPE_UMASK))),
	// A command with capabilities may give some up, or change its ids:
	// from then on each call carried out for it compares the caller's
	// credentials with the supervisor's. Until one of these is seen,
	// they are the supervisor's, and nothing is compared.
	only_when(CASE_CREDENTIALS_WATCHED, notify(NR(setuid),    judged(SHAPE_CREDENTIALS))),
	only_when(CASE_CREDENTIALS_WATCHED, notify(NR(setgid),    judged(SHAPE_CREDENTIALS))),
	only_when(CASE_CREDENTIALS_WATCHED, notify(NR(setreuid),  judged(SHAPE_CREDENTIALS))),
	only_when(CASE_CREDENTIALS_WATCHED, notify(NR(setregid),  judged(SHAPE_CREDENTIALS))),
	only_when(CASE_CREDENTIALS_WATCHED, notify(NR(setresuid), judged(SHAPE_CREDENTIALS))),
	only_when(CASE_CREDENTIALS_WATCHED, notify(NR(setresgid), judged(SHAPE_CREDENTIALS))),
	only_when(CASE_CREDENTIALS_WATCHED, notify(NR(setfsuid),  judged(SHAPE_CREDENTIALS))),
	only_when(CASE_CREDENTIALS_WATCHED, notify(NR(setfsgid),  judged(SHAPE_CREDENTIALS))),
	only_when(CASE_CREDENTIALS_WATCHED, notify(NR(setgroups), judged(SHAPE_CREDENTIALS))),
	only_when(CASE_CREDENTIALS_WATCHED, notify(NR(capset),    judged(SHAPE_CREDENTIALS))),
	// What a process may keep across exec; the bounding set also limits
	// what an exec as root gets.
	only_when(CASE_CREDENTIALS_WATCHED, notify_if(NR(prctl), 0, ARG_EQUALS, PR_CAPBSET_DROP, judged(SHAPE_CREDENTIALS))),
	only_when(CASE_CREDENTIALS_WATCHED, notify_if(NR(prctl), 0, ARG_EQUALS, PR_SET_SECUREBITS, judged(SHAPE_CREDENTIALS))),

	// Quotas: a path or descriptor the rules would have to judge, for
	// answers programs do without. As a kernel built without quotas.
	refuse(NR(quotactl), ENOSYS),
	refuse(NR(quotactl_fd), ENOSYS),
};
// clang-format on

#undef CWD
#undef NA
#undef N
#undef S
#undef R
#undef W
#undef D
#undef X
#undef RN
#undef OF
#undef OH
#undef AT
#undef FD_WRITE

inline constexpr int TRAPPED_CALLS_COUNT = (int)(sizeof(trapped_calls) / sizeof(trapped_calls[0]));

// 1 when the call's arguments pass the row's tests, as the filter reads
// them: the low 32 bits of each.
constexpr int row_catches(const trapped_call &row, const __u64 *args)
{
	const unsigned a = (unsigned)args[row.arg];
	const int first = row.test == ARG_ANY ||
			  (row.test == ARG_HAS_BIT && (a & row.value) != 0) ||
			  (row.test == ARG_EQUALS && a == row.value) ||
			  (row.test == ARG_NOT_EQUALS && a != row.value);
	return first && ((unsigned)args[row.also_arg] & row.also_mask) == row.also_value;
}

// The row of a call the filter sent to the supervisor: the first notifying
// row of its number whose tests its arguments pass, the row the filter
// chose. A call of the number that no row catches (which the filter does
// not send) takes the first notifying row of its number. NULL when no row
// notifies the number.
inline const trapped_call *notified_row(long nr, const __u64 *args)
{
	const trapped_call *first = nullptr;

	for (int i = 0; i < TRAPPED_CALLS_COUNT; i++) {
		const trapped_call *row = &trapped_calls[i];
		if (row->nr != nr || row->action != TRAP_NOTIFY)
			continue;
		if (row_catches(*row, args))
			return row;
		if (first == nullptr)
			first = row;
	}
	return first;
}

// What the table promises about itself, checked as it compiles.
constexpr int table_is_sound(void)
{
	for (int i = 0; i < TRAPPED_CALLS_COUNT; i++) {
		const trapped_call &row = trapped_calls[i];
		// A row above the cutoff would never be reached: the ENOSYS
		// answer comes first. Raise the cutoff (numbers_beyond_headers)
		// with the row.
		if (row.nr < 0 || row.nr > HIGHEST_KNOWN_NR)
			return 0;
		// A call sent to the supervisor has a rule there; one the
		// filter answers has an errno and no rule.
		if ((row.action == TRAP_NOTIFY) != (row.rule.shape != SHAPE_NONE))
			return 0;
		if ((row.action == TRAP_REFUSE) != (row.error != 0))
			return 0;
		// Rows of one number share its name.
		for (int k = 0; k < i; k++) {
			if (trapped_calls[k].nr != row.nr)
				continue;
			// A row without a test takes every call of its number: a
			// later row of the same number could never be reached.
			if (trapped_calls[k].test == ARG_ANY)
				return 0;
			const char *a = trapped_calls[k].name, *b = row.name;
			while (*a != 0 && *a == *b)
				a++, b++;
			if (*a != *b)
				return 0;
		}
	}
	return 1;
}
static_assert(table_is_sound(), "a row of trapped_calls breaks a rule of the table");

// The filter tests arguments by their low 32 bits at the start of each
// 64-bit slot of seccomp_data.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the filter reads little-endian args");

// The rows of each architecture, counted: a row lost to a misspelt #ifdef
// shows up here. The x86-64 build checks the AArch64 count as well, against
// the kernel's generic table (tests/unit/trapped_calls_test.cpp).
inline constexpr int X86_64_TRAPPED_ROWS = 172, AARCH64_TRAPPED_ROWS = 153;

// The calling convention the numbers above belong to. A call made through
// another one (int 0x80 or x32 on x86-64) has other numbers for the same
// operations, so the filter ends the process instead of letting it past.
#if defined(__x86_64__)
static_assert(TRAPPED_CALLS_COUNT == X86_64_TRAPPED_ROWS, "the x86-64 row count changed");
static const unsigned NATIVE_AUDIT_ARCH = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
static_assert(TRAPPED_CALLS_COUNT == AARCH64_TRAPPED_ROWS, "the AArch64 row count changed");
static const unsigned NATIVE_AUDIT_ARCH = AUDIT_ARCH_AARCH64;
#else
#error "sandbox is built for x86-64 and AArch64 only"
#endif

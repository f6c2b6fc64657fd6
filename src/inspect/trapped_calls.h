// The system calls the filter deals with, in the order of its comparisons.
// One list serves both architectures: the legacy calls exist only where the
// platform headers define them, so the AArch64 list is the x86-64 one without
// them, in the same order.
//
// A row either sends the call to the supervisor (notify) or has the filter
// answer it at once with an errno (refuse), never reaching the kernel. A row
// may carry a register test, and a second one on another argument: then only
// calls whose arguments pass both take the row's action, and the others of
// that number are allowed. Several rows may share a number (ioctl, fcntl,
// socket); the filter tries them in table order.
//
//   notify(__NR_x)                              the supervisor judges every x
//   refuse(__NR_x, EPERM)                       the filter answers EPERM
//   notify_if(__NR_x, 1, ARG_EQUALS, VALUE)     notify when args[1] is VALUE
//   refuse_if(__NR_x, EPERM, 0, ARG_HAS_BIT, M) EPERM when args[0] & M
//   only_when(CASE_x, row)                      the row, in a filter built for
//                                               CASE_x only (see trap_case)
//   refuse_if_also(__NR_x, EACCES, 0, ARG_EQUALS, V, 1, M, W)
//                                               EACCES when args[0] is V and
//                                               args[1] & M is W
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <linux/fs.h>	     // FS_IOC_*, FIFREEZE
#include <linux/fsverity.h> // FS_IOC_ENABLE_VERITY
#include <sys/resource.h>   // RLIMIT_CORE
#include <sys/socket.h>	     // FIOSETOWN, SIOCSPGRP
#include <sys/syscall.h>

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
	ARG_ANY,     // no test: every call of the number
	ARG_HAS_BIT, // the argument shares a bit with the value (a flag mask)
	ARG_EQUALS,  // the argument is the value (a command)
	ARG_NOT_EQUALS, // the argument is not the value (a pid other than 0)
};

// What the command's process found when it set itself up, that some rows
// depend on. A row with a case is in the filter only when the process
// reports that case to build_filter; a row without one (CASE_ALWAYS) always
// is. One bit each, so that a filter can be built for several at once.
enum trap_case : unsigned char {
	CASE_ALWAYS = 0,
	CASE_CORE_LIMITED = 1, // core dumps go to a file: RLIMIT_CORE was set to 0
	CASE_IPC_SHARED = 2,   // no IPC namespace of its own could be made
};
static constexpr unsigned EVERY_TRAP_CASE = CASE_CORE_LIMITED | CASE_IPC_SHARED;

struct trapped_call {
	int nr;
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
};

constexpr trapped_call notify(int nr)
{
	return {nr, TRAP_NOTIFY, 0, ARG_ANY, 0, 0, CASE_ALWAYS, 0, 0, 0};
}

constexpr trapped_call refuse(int nr, int error)
{
	return {nr, TRAP_REFUSE, (unsigned char)error, ARG_ANY, 0, 0, CASE_ALWAYS, 0, 0, 0};
}

constexpr trapped_call notify_if(int nr, int arg, arg_test test, unsigned value)
{
	return {nr, TRAP_NOTIFY, 0, test, (unsigned char)arg, value, CASE_ALWAYS, 0, 0, 0};
}

constexpr trapped_call refuse_if(int nr, int error, int arg, arg_test test, unsigned value)
{
	return {nr, TRAP_REFUSE, (unsigned char)error, test, (unsigned char)arg, value, CASE_ALWAYS,
		0, 0, 0};
}

constexpr trapped_call refuse_if_also(int nr, int error, int arg, arg_test test, unsigned value,
				      int also_arg, unsigned also_mask, unsigned also_value)
{
	return {nr,	    TRAP_REFUSE, (unsigned char)error, test,	     (unsigned char)arg,
		value, CASE_ALWAYS, (unsigned char)also_arg, also_mask, also_value};
}

// A row that holds only in one case, chosen when the filter is built. The
// condition is known before the filter exists and never changes after, so
// the filter carries the row or not; it costs nothing where it is left out.
constexpr trapped_call only_when(trap_case when, trapped_call row)
{
	row.when = when;
	return row;
}

// 1 when a filter built for `cases` carries the row.
constexpr int row_applies(const trapped_call &row, unsigned cases)
{
	return row.when == CASE_ALWAYS || (cases & row.when) != 0;
}

// Every flag that makes a new namespace. clone() keeps its exit signal in the
// low byte, where unshare() has CLONE_NEWTIME, so clone's mask goes without it.
static constexpr unsigned CLONE_NAMESPACE_FLAGS = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS |
						  CLONE_NEWIPC | CLONE_NEWUSER | CLONE_NEWPID |
						  CLONE_NEWNET;
static constexpr unsigned UNSHARE_NAMESPACE_FLAGS = CLONE_NAMESPACE_FLAGS | 0x80; // CLONE_NEWTIME

// The bits of socket()'s type that name the type; the kernel takes the
// others for SOCK_NONBLOCK and SOCK_CLOEXEC.
static constexpr unsigned SOCK_TYPE_BITS = 0xf;

// clang-format off
static constexpr trapped_call trapped_calls[] = {
	notify(__NR_openat),
	notify(__NR_openat2),
#ifdef __NR_open
	notify(__NR_open),
#endif
#ifdef __NR_creat
	notify(__NR_creat),
#endif
	notify(__NR_statx),
	notify(__NR_newfstatat),
#ifdef __NR_stat
	notify(__NR_stat),
#endif
#ifdef __NR_lstat
	notify(__NR_lstat),
#endif
#ifdef __NR_access
	notify(__NR_access),
#endif
	notify(__NR_faccessat),
	notify(__NR_faccessat2),
	notify(__NR_readlinkat),
#ifdef __NR_readlink
	notify(__NR_readlink),
#endif
	notify(__NR_mkdirat),
#ifdef __NR_mkdir
	notify(__NR_mkdir),
#endif
	notify(__NR_unlinkat),
#ifdef __NR_unlink
	notify(__NR_unlink),
#endif
#ifdef __NR_rmdir
	notify(__NR_rmdir),
#endif
	notify(__NR_renameat),
	notify(__NR_renameat2),
#ifdef __NR_rename
	notify(__NR_rename),
#endif
	notify(__NR_linkat),
#ifdef __NR_link
	notify(__NR_link),
#endif
	notify(__NR_symlinkat),
#ifdef __NR_symlink
	notify(__NR_symlink),
#endif
	notify(__NR_fchmodat),
	notify(__NR_fchmodat2),
#ifdef __NR_chmod
	notify(__NR_chmod),
#endif
	notify(__NR_fchownat),
#ifdef __NR_chown
	notify(__NR_chown),
#endif
#ifdef __NR_lchown
	notify(__NR_lchown),
#endif
	notify(__NR_truncate),
	notify(__NR_mknodat),
#ifdef __NR_mknod
	notify(__NR_mknod),
#endif
	notify(__NR_utimensat),
	notify(__NR_execve),
	notify(__NR_execveat),
	notify(__NR_connect),
	notify(__NR_sendto),
	notify(__NR_ptrace),
	notify(__NR_process_vm_readv),
	notify(__NR_process_vm_writev),
	notify(__NR_kill),
	notify(__NR_tkill),
	notify(__NR_tgkill),

	// Times, attributes, modes and owners through descriptors and the
	// paths not trapped before; watches and handles.
#ifdef __NR_utime
	notify(__NR_utime),
#endif
#ifdef __NR_utimes
	notify(__NR_utimes),
#endif
#ifdef __NR_futimesat
	notify(__NR_futimesat),
#endif
	notify(__NR_fchmod),
	notify(__NR_fchown),
	notify(__NR_setxattr),
	notify(__NR_lsetxattr),
	notify(__NR_fsetxattr),
	notify(__NR_removexattr),
	notify(__NR_lremovexattr),
	notify(__NR_fremovexattr),
	notify(__NR_getxattr),
	notify(__NR_lgetxattr),
	notify(__NR_listxattr),
	notify(__NR_llistxattr),
	notify(__NR_setxattrat),
	notify(__NR_getxattrat),
	notify(__NR_listxattrat),
	notify(__NR_removexattrat),
	notify(__NR_statfs),
	notify(__NR_chdir),
	notify(__NR_name_to_handle_at),
	notify(__NR_inotify_add_watch),
	notify(__NR_fanotify_mark),

	// Messages with a destination of their own, and Unix socket files.
	notify(__NR_sendmsg),
	notify(__NR_sendmmsg),
	notify(__NR_bind),

	// Other ways to reach a process: queued signals, pidfds, and the owner
	// that SIGIO and SIGURG go to.
	notify(__NR_rt_sigqueueinfo),
	notify(__NR_rt_tgsigqueueinfo),
	notify(__NR_pidfd_open),
	notify(__NR_pidfd_send_signal),
	notify(__NR_pidfd_getfd),
	notify_if(__NR_fcntl, 1, ARG_EQUALS, F_SETOWN),
	notify_if(__NR_fcntl, 1, ARG_EQUALS, F_SETOWN_EX),
	notify_if(__NR_ioctl, 1, ARG_EQUALS, FIOSETOWN),
	notify_if(__NR_ioctl, 1, ARG_EQUALS, SIOCSPGRP),
	// Typing into the terminal the sandbox was started from.
	refuse_if(__NR_ioctl, EPERM, 1, ARG_EQUALS, TIOCSTI),
	refuse_if(__NR_ioctl, EPERM, 1, ARG_EQUALS, TIOCLINUX),

	// Work submitted to io_uring never passes through the filter. Answered
	// as a kernel without io_uring would: programs fall back on plain calls.
	refuse(__NR_io_uring_setup, ENOSYS),
	refuse(__NR_io_uring_enter, ENOSYS),
	refuse(__NR_io_uring_register, ENOSYS),

	// Namespaces and mounts change what a path names. clone3 keeps its
	// flags in memory the filter cannot read: ENOSYS sends the C library
	// back to clone, whose flags it can.
	refuse(__NR_clone3, ENOSYS),
	refuse_if(__NR_clone, EPERM, 0, ARG_HAS_BIT, CLONE_NAMESPACE_FLAGS),
	refuse_if(__NR_unshare, EPERM, 0, ARG_HAS_BIT, UNSHARE_NAMESPACE_FLAGS),
	refuse(__NR_setns, EPERM),
	refuse(__NR_mount, EPERM),
	refuse(__NR_umount2, EPERM),
	refuse(__NR_pivot_root, EPERM),
	refuse(__NR_chroot, EPERM),
	refuse(__NR_open_tree, EPERM),
	refuse(__NR_move_mount, EPERM),
	refuse(__NR_fsopen, EPERM),
	refuse(__NR_fsconfig, EPERM),
	refuse(__NR_fsmount, EPERM),
	refuse(__NR_fspick, EPERM),
	refuse(__NR_mount_setattr, EPERM),

	// Opens a file from a handle, with no path to judge.
	refuse(__NR_open_by_handle_at, EPERM),

	// ---- Objects the kernel keeps outside the file system ----

	// Core dumps. Where the kernel writes a core to a file (its pattern
	// does not start with "|"), the command's process set RLIMIT_CORE to
	// 0: no core lands where the tree may not write. Root may raise its
	// hard limit again: a new value above 0 is refused (EPERM). Only the
	// resource is tested here; which process prlimit64 names is another
	// row's business.
	only_when(CASE_CORE_LIMITED, notify_if(__NR_setrlimit, 0, ARG_EQUALS, RLIMIT_CORE)),
	only_when(CASE_CORE_LIMITED, notify_if(__NR_prlimit64, 1, ARG_EQUALS, RLIMIT_CORE)),

	// Keys. The command starts in a new, empty session keyring; the user
	// keyrings, persistent and named keyrings stay out of reach.
	notify(__NR_keyctl),
	notify(__NR_add_key),
	notify(__NR_request_key),

	// System V IPC and POSIX message queues, where the command's process
	// could not make an IPC namespace of its own (unprivileged): objects
	// made outside cannot be told from the tree's own, so none are reached,
	// answered as by a kernel built without them.
	only_when(CASE_IPC_SHARED, refuse(__NR_shmget, ENOSYS)),
	only_when(CASE_IPC_SHARED, refuse(__NR_shmat, ENOSYS)),
	only_when(CASE_IPC_SHARED, refuse(__NR_shmctl, ENOSYS)),
	only_when(CASE_IPC_SHARED, refuse(__NR_shmdt, ENOSYS)),
	only_when(CASE_IPC_SHARED, refuse(__NR_semget, ENOSYS)),
	only_when(CASE_IPC_SHARED, refuse(__NR_semop, ENOSYS)),
	only_when(CASE_IPC_SHARED, refuse(__NR_semtimedop, ENOSYS)),
	only_when(CASE_IPC_SHARED, refuse(__NR_semctl, ENOSYS)),
	only_when(CASE_IPC_SHARED, refuse(__NR_msgget, ENOSYS)),
	only_when(CASE_IPC_SHARED, refuse(__NR_msgsnd, ENOSYS)),
	only_when(CASE_IPC_SHARED, refuse(__NR_msgrcv, ENOSYS)),
	only_when(CASE_IPC_SHARED, refuse(__NR_msgctl, ENOSYS)),
	only_when(CASE_IPC_SHARED, refuse(__NR_mq_open, ENOSYS)),
	only_when(CASE_IPC_SHARED, refuse(__NR_mq_unlink, ENOSYS)),
	only_when(CASE_IPC_SHARED, refuse(__NR_mq_timedsend, ENOSYS)),
	only_when(CASE_IPC_SHARED, refuse(__NR_mq_timedreceive, ENOSYS)),
	only_when(CASE_IPC_SHARED, refuse(__NR_mq_notify, ENOSYS)),
	only_when(CASE_IPC_SHARED, refuse(__NR_mq_getsetattr, ENOSYS)),

	// Raw, packet and XDP sockets write the headers the port rules would
	// read: no rule can judge what they send. The low four bits of the
	// type are the type, the others flags; AF_INET with SOCK_PACKET is the
	// old name of a packet socket. Ping sockets (SOCK_DGRAM, IPPROTO_ICMP)
	// are datagram sockets like the others.
	refuse_if_also(__NR_socket, EACCES, 0, ARG_EQUALS, AF_INET, 1, SOCK_TYPE_BITS, SOCK_RAW),
	refuse_if_also(__NR_socket, EACCES, 0, ARG_EQUALS, AF_INET, 1, SOCK_TYPE_BITS, SOCK_PACKET),
	refuse_if_also(__NR_socket, EACCES, 0, ARG_EQUALS, AF_INET6, 1, SOCK_TYPE_BITS, SOCK_RAW),
	refuse_if(__NR_socket, EACCES, 0, ARG_EQUALS, AF_PACKET),
	refuse_if(__NR_socket, EACCES, 0, ARG_EQUALS, AF_XDP),

	// ioctls that change a file's flags, attributes, version, verity or
	// encryption through any descriptor, one open for reading included:
	// writes of the descriptor's file. Freezing and relabelling act on a
	// whole file system: refused as to a user without CAP_SYS_ADMIN.
	notify_if(__NR_ioctl, 1, ARG_EQUALS, FS_IOC_SETFLAGS),
	notify_if(__NR_ioctl, 1, ARG_EQUALS, FS_IOC32_SETFLAGS),
	notify_if(__NR_ioctl, 1, ARG_EQUALS, FS_IOC_FSSETXATTR),
	notify_if(__NR_ioctl, 1, ARG_EQUALS, FS_IOC_SETVERSION),
	notify_if(__NR_ioctl, 1, ARG_EQUALS, FS_IOC32_SETVERSION),
	notify_if(__NR_ioctl, 1, ARG_EQUALS, FS_IOC_ENABLE_VERITY),
	notify_if(__NR_ioctl, 1, ARG_EQUALS, FS_IOC_SET_ENCRYPTION_POLICY),
	refuse_if(__NR_ioctl, EPERM, 1, ARG_EQUALS, FIFREEZE),
	refuse_if(__NR_ioctl, EPERM, 1, ARG_EQUALS, FS_IOC_SETFSLABEL),

	// The terminal shared with the launcher: hanging it up signals its
	// session leader; stealing it (TIOCSCTTY 1), changing its line
	// discipline or taking the console's output act on other sessions.
	// TIOCSCTTY 0, as a new session takes a pty of its own, is untouched.
	// The foreground group is judged.
	refuse(__NR_vhangup, EPERM),
	refuse_if(__NR_ioctl, EPERM, 1, ARG_EQUALS, TIOCVHANGUP),
	refuse_if_also(__NR_ioctl, EPERM, 1, ARG_EQUALS, TIOCSCTTY, 2, 0xffffffffu, 1),
	refuse_if(__NR_ioctl, EPERM, 1, ARG_EQUALS, TIOCSETD),
	refuse_if(__NR_ioctl, EPERM, 1, ARG_EQUALS, TIOCCONS),
	notify_if(__NR_ioctl, 1, ARG_EQUALS, TIOCSPGRP),

	// Calls that change another process, a process group or every
	// process of a user: the same targets as a signal. prlimit64 on the
	// caller (pid 0), which every program's start makes, stays in the
	// filter.
	notify_if(__NR_prlimit64, 0, ARG_NOT_EQUALS, 0),
	notify(__NR_setpriority),
	notify(__NR_sched_setaffinity),
	notify(__NR_sched_setscheduler),
	notify(__NR_sched_setparam),
	notify(__NR_sched_setattr),
	notify(__NR_ioprio_set),
	notify(__NR_migrate_pages),
	notify(__NR_move_pages),
	notify(__NR_kcmp),
	notify(__NR_get_robust_list),
	notify(__NR_perf_event_open),

	// Quotas: a path or descriptor the rules would have to judge, for
	// answers programs do without. As a kernel built without quotas.
	refuse(__NR_quotactl, ENOSYS),
	refuse(__NR_quotactl_fd, ENOSYS),
};
// clang-format on

enum { TRAPPED_CALLS_COUNT = sizeof(trapped_calls) / sizeof(trapped_calls[0]) };

constexpr int all_numbers_known(void)
{
	for (int i = 0; i < TRAPPED_CALLS_COUNT; i++)
		if (trapped_calls[i].nr < 0 || trapped_calls[i].nr > HIGHEST_KNOWN_NR)
			return 0;
	return 1;
}

// A row above the cutoff would never be reached: the ENOSYS answer comes
// first. Raise the cutoff (numbers_beyond_headers) with the row.
static_assert(all_numbers_known(), "a trapped call lies above HIGHEST_KNOWN_NR");

// The filter tests arguments by their low 32 bits at the start of each
// 64-bit slot of seccomp_data.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the filter reads little-endian args");

// The calling convention the numbers above belong to. A call made through
// another one (int 0x80 or x32 on x86-64) has other numbers for the same
// operations, so the filter ends the process instead of letting it past.
#if defined(__x86_64__)
static_assert(TRAPPED_CALLS_COUNT == 159, "x86-64 has 159 rows");
static const unsigned NATIVE_AUDIT_ARCH = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
static_assert(TRAPPED_CALLS_COUNT == 140, "AArch64 has 140 rows");
static const unsigned NATIVE_AUDIT_ARCH = AUDIT_ARCH_AARCH64;
#else
#error "sandbox is built for x86-64 and AArch64 only"
#endif

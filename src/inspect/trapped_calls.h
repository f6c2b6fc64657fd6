// The system calls the filter sends to the supervisor, in the order of the
// filter's comparisons. One list serves both architectures: the legacy calls
// exist only where the platform headers define them, so the AArch64 list is
// the x86-64 one without them, in the same order.
#pragma once

#include <linux/audit.h>
#include <sys/syscall.h>

// Debian 12's headers predate fchmodat2; the kernel's number is the same on
// both architectures.
#ifndef __NR_fchmodat2
#define __NR_fchmodat2 452
#endif
// Nor the *xattrat calls of Linux 6.13, numbered alike on both.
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

// clang-format off
static const int syscalls[] = {
	__NR_openat,
	__NR_openat2,
#ifdef __NR_open
	__NR_open,
#endif
#ifdef __NR_creat
	__NR_creat,
#endif
	__NR_statx,
	__NR_newfstatat,
#ifdef __NR_stat
	__NR_stat,
#endif
#ifdef __NR_lstat
	__NR_lstat,
#endif
#ifdef __NR_access
	__NR_access,
#endif
	__NR_faccessat,
	__NR_faccessat2,
	__NR_readlinkat,
#ifdef __NR_readlink
	__NR_readlink,
#endif
	__NR_mkdirat,
#ifdef __NR_mkdir
	__NR_mkdir,
#endif
	__NR_unlinkat,
#ifdef __NR_unlink
	__NR_unlink,
#endif
#ifdef __NR_rmdir
	__NR_rmdir,
#endif
	__NR_renameat,
	__NR_renameat2,
#ifdef __NR_rename
	__NR_rename,
#endif
	__NR_linkat,
#ifdef __NR_link
	__NR_link,
#endif
	__NR_symlinkat,
#ifdef __NR_symlink
	__NR_symlink,
#endif
	__NR_fchmodat,
	__NR_fchmodat2,
#ifdef __NR_chmod
	__NR_chmod,
#endif
	__NR_fchownat,
#ifdef __NR_chown
	__NR_chown,
#endif
#ifdef __NR_lchown
	__NR_lchown,
#endif
	__NR_truncate,
	__NR_mknodat,
#ifdef __NR_mknod
	__NR_mknod,
#endif
	__NR_utimensat,
	__NR_execve,
	__NR_execveat,
	__NR_connect,
	__NR_sendto,
	__NR_ptrace,
	__NR_process_vm_readv,
	__NR_process_vm_writev,
	__NR_kill,
	__NR_tkill,
	__NR_tgkill,
	// Times, attributes, modes and owners through descriptors and the
	// paths not trapped before; watches and handles.
#ifdef __NR_utime
	__NR_utime,
#endif
#ifdef __NR_utimes
	__NR_utimes,
#endif
#ifdef __NR_futimesat
	__NR_futimesat,
#endif
	__NR_fchmod,
	__NR_fchown,
	__NR_setxattr,
	__NR_lsetxattr,
	__NR_fsetxattr,
	__NR_removexattr,
	__NR_lremovexattr,
	__NR_fremovexattr,
	__NR_getxattr,
	__NR_lgetxattr,
	__NR_listxattr,
	__NR_llistxattr,
	__NR_setxattrat,
	__NR_getxattrat,
	__NR_listxattrat,
	__NR_removexattrat,
	__NR_statfs,
	__NR_chdir,
	__NR_name_to_handle_at,
	__NR_inotify_add_watch,
	__NR_fanotify_mark,
};
// clang-format on

enum { SYSCALLS_COUNT = sizeof(syscalls) / sizeof(syscalls[0]) };

// The calling convention the numbers above belong to. A call made through
// another one (int 0x80 or x32 on x86-64) has other numbers for the same
// operations, so the filter ends the process instead of letting it past.
#if defined(__x86_64__)
static_assert(SYSCALLS_COUNT == 69, "x86-64 traps 69 calls");
static const unsigned NATIVE_AUDIT_ARCH = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
static_assert(SYSCALLS_COUNT == 50, "AArch64 traps 50 calls");
static const unsigned NATIVE_AUDIT_ARCH = AUDIT_ARCH_AARCH64;
#else
#error "sandbox is built for x86-64 and AArch64 only"
#endif

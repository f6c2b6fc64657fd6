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
};
// clang-format on

enum { SYSCALLS_COUNT = sizeof(syscalls) / sizeof(syscalls[0]) };

// The calling convention the numbers above belong to. A call made through
// another one (int 0x80 or x32 on x86-64) has other numbers for the same
// operations, so the filter ends the process instead of letting it past.
#if defined(__x86_64__)
static_assert(SYSCALLS_COUNT == 45, "x86-64 traps 45 calls");
static const unsigned NATIVE_AUDIT_ARCH = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
static_assert(SYSCALLS_COUNT == 29, "AArch64 traps 29 calls");
static const unsigned NATIVE_AUDIT_ARCH = AUDIT_ARCH_AARCH64;
#else
#error "sandbox is built for x86-64 and AArch64 only"
#endif

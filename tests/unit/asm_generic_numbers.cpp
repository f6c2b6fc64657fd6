// The kernel's generic system-call table, configured as AArch64 configures
// it, in a file of its own: its __NR_ names clash with the native ones of
// any other architecture. With it, the x86-64 build checks the AArch64
// numbers too, against the kernel's own definitions.
//
// AArch64's <asm/unistd.h> asks for these before including the generic one.
#define __ARCH_WANT_RENAMEAT
#define __ARCH_WANT_NEW_STAT
#define __ARCH_WANT_SET_GET_RLIMIT
#define __ARCH_WANT_TIME32_SYSCALLS
#define __ARCH_WANT_SYS_CLONE3
#define __ARCH_WANT_MEMFD_SECRET
#include <asm-generic/unistd.h>

#include <string.h>

#include "asm_generic_numbers.h"

// Debian 12's headers predate fchmodat2, 452 in the generic table.
#ifndef __NR_fchmodat2
#define __NR_fchmodat2 452
#endif
// Nor the *xattrat calls, 463 to 466.
#ifndef __NR_setxattrat
#define __NR_setxattrat 463
#endif
#ifndef __NR_getxattrat
// Used just when the installed header has no number of its own, so a definition from the header
// wins over this one. The getxattrat row in generic_rows has no #ifdef around it, unlike the row
// for open. Without this fallback an older header would therefore stop the build instead of
// dropping the row.
#define __NR_getxattrat 464
#endif
#ifndef __NR_listxattrat
// Each name has its own guard, so a header that defines some of these calls but not others still
// works, and no macro gets defined twice.
#define __NR_listxattrat 465
#endif
#ifndef __NR_removexattrat
// These fallbacks have to stand above generic_rows, because the macros are expanded where the
// table's initializers use them.
#define __NR_removexattrat 466
#endif

namespace
{

// One pair of the lookup table. It is a plain aggregate filled by position, name first and number
// second, so a new field belongs at the end or every row has to change.
struct generic_row {
	// Points to a string literal, so it lives as long as the program and nothing frees it. The
	// lookup passes it straight to strcmp, so it must not be null and has to match the caller's
	// spelling exactly, case included.
	const char *name;
	// The macro is expanded here, against the generic header, which is what makes the value an
	// AArch64 number: openat gives 56, where x86-64's native table has 257. The header chooses
	// some names by word size. fcntl, truncate, statfs and newfstatat exist under these names in a
	// 64-bit build, and their rows are unguarded, so this file needs one.
	int nr;
};

// The legacy calls are looked up as well: the generic table defines them
// only for architectures that ask for them, which AArch64 does not.
const generic_row generic_rows[] = {
    {"openat", __NR_openat},
    {"openat2", __NR_openat2},
#ifdef __NR_open
    {"open", __NR_open},
#endif
#ifdef __NR_creat
    {"creat", __NR_creat},
#endif
    {"statx", __NR_statx},
    {"newfstatat", __NR_newfstatat},
#ifdef __NR_stat
    {"stat", __NR_stat},
#endif
#ifdef __NR_lstat
    {"lstat", __NR_lstat},
#endif
#ifdef __NR_access
    {"access", __NR_access},
#endif
    {"faccessat", __NR_faccessat},
    {"faccessat2", __NR_faccessat2},
    {"readlinkat", __NR_readlinkat},
#ifdef __NR_readlink
    {"readlink", __NR_readlink},
#endif
    {"mkdirat", __NR_mkdirat},
#ifdef __NR_mkdir
    {"mkdir", __NR_mkdir},
#endif
    {"unlinkat", __NR_unlinkat},
#ifdef __NR_unlink
    {"unlink", __NR_unlink},
#endif
#ifdef __NR_rmdir
    {"rmdir", __NR_rmdir},
#endif
    {"renameat", __NR_renameat},
    {"renameat2", __NR_renameat2},
#ifdef __NR_rename
    {"rename", __NR_rename},
#endif
    {"linkat", __NR_linkat},
#ifdef __NR_link
    {"link", __NR_link},
#endif
    {"symlinkat", __NR_symlinkat},
#ifdef __NR_symlink
    {"symlink", __NR_symlink},
#endif
    {"fchmodat", __NR_fchmodat},
    {"fchmodat2", __NR_fchmodat2},
#ifdef __NR_chmod
    {"chmod", __NR_chmod},
#endif
    {"fchownat", __NR_fchownat},
#ifdef __NR_chown
    {"chown", __NR_chown},
#endif
#ifdef __NR_lchown
    {"lchown", __NR_lchown},
#endif
    {"truncate", __NR_truncate},
    {"mknodat", __NR_mknodat},
#ifdef __NR_mknod
    {"mknod", __NR_mknod},
#endif
    {"utimensat", __NR_utimensat},
    {"execve", __NR_execve},
    {"execveat", __NR_execveat},
    {"connect", __NR_connect},
    {"sendto", __NR_sendto},
    {"ptrace", __NR_ptrace},
    {"process_vm_readv", __NR_process_vm_readv},
    {"process_vm_writev", __NR_process_vm_writev},
    {"kill", __NR_kill},
    {"tkill", __NR_tkill},
    {"tgkill", __NR_tgkill},
#ifdef __NR_utime
    {"utime", __NR_utime},
#endif
#ifdef __NR_utimes
    {"utimes", __NR_utimes},
#endif
#ifdef __NR_futimesat
    {"futimesat", __NR_futimesat},
#endif
    {"fchmod", __NR_fchmod},
    {"fchown", __NR_fchown},
    {"setxattr", __NR_setxattr},
    {"lsetxattr", __NR_lsetxattr},
    {"fsetxattr", __NR_fsetxattr},
    {"removexattr", __NR_removexattr},
    {"lremovexattr", __NR_lremovexattr},
    {"fremovexattr", __NR_fremovexattr},
    {"getxattr", __NR_getxattr},
    {"lgetxattr", __NR_lgetxattr},
    {"listxattr", __NR_listxattr},
    {"llistxattr", __NR_llistxattr},
    {"setxattrat", __NR_setxattrat},
    {"getxattrat", __NR_getxattrat},
    {"listxattrat", __NR_listxattrat},
    {"removexattrat", __NR_removexattrat},
    {"statfs", __NR_statfs},
    {"chdir", __NR_chdir},
    {"name_to_handle_at", __NR_name_to_handle_at},
    {"inotify_add_watch", __NR_inotify_add_watch},
    {"fanotify_mark", __NR_fanotify_mark},
    {"sendmsg", __NR_sendmsg},
    {"sendmmsg", __NR_sendmmsg},
    {"bind", __NR_bind},
    {"rt_sigqueueinfo", __NR_rt_sigqueueinfo},
    {"rt_tgsigqueueinfo", __NR_rt_tgsigqueueinfo},
    {"pidfd_open", __NR_pidfd_open},
    {"pidfd_send_signal", __NR_pidfd_send_signal},
    {"pidfd_getfd", __NR_pidfd_getfd},
    {"fcntl", __NR_fcntl},
    {"ioctl", __NR_ioctl},
    {"io_uring_setup", __NR_io_uring_setup},
    {"io_uring_enter", __NR_io_uring_enter},
    {"io_uring_register", __NR_io_uring_register},
    {"clone3", __NR_clone3},
    {"clone", __NR_clone},
    {"unshare", __NR_unshare},
    {"setns", __NR_setns},
    {"setuid", __NR_setuid},
    {"setgid", __NR_setgid},
    {"setreuid", __NR_setreuid},
    {"setregid", __NR_setregid},
    {"setresuid", __NR_setresuid},
    {"setresgid", __NR_setresgid},
    {"setfsuid", __NR_setfsuid},
    {"setfsgid", __NR_setfsgid},
    {"setgroups", __NR_setgroups},
    {"capset", __NR_capset},
    {"prctl", __NR_prctl},
    {"umask", __NR_umask},
    {"mount", __NR_mount},
    {"umount2", __NR_umount2},
    {"pivot_root", __NR_pivot_root},
    {"chroot", __NR_chroot},
    {"open_tree", __NR_open_tree},
    {"move_mount", __NR_move_mount},
    {"fsopen", __NR_fsopen},
    {"fsconfig", __NR_fsconfig},
    {"fsmount", __NR_fsmount},
    {"fspick", __NR_fspick},
    {"mount_setattr", __NR_mount_setattr},
    {"open_by_handle_at", __NR_open_by_handle_at},
    {"setrlimit", __NR_setrlimit},
    {"prlimit64", __NR_prlimit64},
    {"keyctl", __NR_keyctl},
    {"add_key", __NR_add_key},
    {"request_key", __NR_request_key},
    {"shmget", __NR_shmget},
    {"shmat", __NR_shmat},
    {"shmctl", __NR_shmctl},
    {"shmdt", __NR_shmdt},
    {"semget", __NR_semget},
    {"semop", __NR_semop},
    {"semtimedop", __NR_semtimedop},
    {"semctl", __NR_semctl},
    {"msgget", __NR_msgget},
    {"msgsnd", __NR_msgsnd},
    {"msgrcv", __NR_msgrcv},
    {"msgctl", __NR_msgctl},
    {"mq_open", __NR_mq_open},
    {"mq_unlink", __NR_mq_unlink},
    {"mq_timedsend", __NR_mq_timedsend},
    {"mq_timedreceive", __NR_mq_timedreceive},
    {"mq_notify", __NR_mq_notify},
    {"mq_getsetattr", __NR_mq_getsetattr},
    {"seccomp", __NR_seccomp},
    {"socket", __NR_socket},
    {"vhangup", __NR_vhangup},
    {"prlimit64", __NR_prlimit64},
    {"setpriority", __NR_setpriority},
    {"sched_setaffinity", __NR_sched_setaffinity},
    {"sched_setscheduler", __NR_sched_setscheduler},
    {"sched_setparam", __NR_sched_setparam},
    {"sched_setattr", __NR_sched_setattr},
    {"ioprio_set", __NR_ioprio_set},
    {"migrate_pages", __NR_migrate_pages},
    {"move_pages", __NR_move_pages},
    {"kcmp", __NR_kcmp},
    {"get_robust_list", __NR_get_robust_list},
    {"perf_event_open", __NR_perf_event_open},
    {"quotactl", __NR_quotactl},
    {"quotactl_fd", __NR_quotactl_fd},
};

} // namespace

// Compares the name with each row in turn. "openat" matches the first row and returns its number.
// "open" finds no row, since its #ifdef left it out of the table, and ends at -1. A null name is
// not allowed, as strcmp would read through it.
int asm_generic_number(const char *name)
{
	// The first match wins, so rows may stand in any order as long as a name listed more than once
	// carries the same number each time.
	for (const generic_row &row : generic_rows)
		if (strcmp(row.name, name) == 0)
			return row.nr;
	// Call numbers are never negative, so -1 cannot be mistaken for one. Zero can be a real
	// number, io_setup in the generic table, so callers must compare with -1 and not test for
	// zero. A call that AArch64 has but that is not listed above, such as read, also ends here;
	// add a row before looking up a new name.
	return -1;
}

#include "call_names.h"

#include <stddef.h>
#include <sys/syscall.h>

#include "trapped_calls.h"

// Names for the report, by this build's numbers. A number missing here is
// reported by its value; nothing is judged by this table.
const char *call_name(long nr)
{
	switch (nr) {
#ifdef __NR_openat
	case __NR_openat: return "openat";
#endif
#ifdef __NR_openat2
	case __NR_openat2: return "openat2";
#endif
#ifdef __NR_open
	case __NR_open: return "open";
#endif
#ifdef __NR_creat
	case __NR_creat: return "creat";
#endif
#ifdef __NR_statx
	case __NR_statx: return "statx";
#endif
#ifdef __NR_newfstatat
	case __NR_newfstatat: return "newfstatat";
#endif
#ifdef __NR_stat
	case __NR_stat: return "stat";
#endif
#ifdef __NR_lstat
	case __NR_lstat: return "lstat";
#endif
#ifdef __NR_access
	case __NR_access: return "access";
#endif
#ifdef __NR_faccessat
	case __NR_faccessat: return "faccessat";
#endif
#ifdef __NR_faccessat2
	case __NR_faccessat2: return "faccessat2";
#endif
#ifdef __NR_readlinkat
	case __NR_readlinkat: return "readlinkat";
#endif
#ifdef __NR_readlink
	case __NR_readlink: return "readlink";
#endif
#ifdef __NR_mkdirat
	case __NR_mkdirat: return "mkdirat";
#endif
#ifdef __NR_mkdir
	case __NR_mkdir: return "mkdir";
#endif
#ifdef __NR_unlinkat
	case __NR_unlinkat: return "unlinkat";
#endif
#ifdef __NR_unlink
	case __NR_unlink: return "unlink";
#endif
#ifdef __NR_rmdir
	case __NR_rmdir: return "rmdir";
#endif
#ifdef __NR_renameat
	case __NR_renameat: return "renameat";
#endif
#ifdef __NR_renameat2
	case __NR_renameat2: return "renameat2";
#endif
#ifdef __NR_rename
	case __NR_rename: return "rename";
#endif
#ifdef __NR_linkat
	case __NR_linkat: return "linkat";
#endif
#ifdef __NR_link
	case __NR_link: return "link";
#endif
#ifdef __NR_symlinkat
	case __NR_symlinkat: return "symlinkat";
#endif
#ifdef __NR_symlink
	case __NR_symlink: return "symlink";
#endif
#ifdef __NR_fchmodat
	case __NR_fchmodat: return "fchmodat";
#endif
#ifdef __NR_fchmodat2
	case __NR_fchmodat2: return "fchmodat2";
#endif
#ifdef __NR_chmod
	case __NR_chmod: return "chmod";
#endif
#ifdef __NR_fchownat
	case __NR_fchownat: return "fchownat";
#endif
#ifdef __NR_chown
	case __NR_chown: return "chown";
#endif
#ifdef __NR_lchown
	case __NR_lchown: return "lchown";
#endif
#ifdef __NR_truncate
	case __NR_truncate: return "truncate";
#endif
#ifdef __NR_mknodat
	case __NR_mknodat: return "mknodat";
#endif
#ifdef __NR_mknod
	case __NR_mknod: return "mknod";
#endif
#ifdef __NR_utimensat
	case __NR_utimensat: return "utimensat";
#endif
#ifdef __NR_utime
	case __NR_utime: return "utime";
#endif
#ifdef __NR_utimes
	case __NR_utimes: return "utimes";
#endif
#ifdef __NR_futimesat
	case __NR_futimesat: return "futimesat";
#endif
#ifdef __NR_execve
	case __NR_execve: return "execve";
#endif
#ifdef __NR_execveat
	case __NR_execveat: return "execveat";
#endif
#ifdef __NR_connect
	case __NR_connect: return "connect";
#endif
#ifdef __NR_sendto
	case __NR_sendto: return "sendto";
#endif
#ifdef __NR_sendmsg
	case __NR_sendmsg: return "sendmsg";
#endif
#ifdef __NR_sendmmsg
	case __NR_sendmmsg: return "sendmmsg";
#endif
#ifdef __NR_bind
	case __NR_bind: return "bind";
#endif
#ifdef __NR_listen
	case __NR_listen: return "listen";
#endif
#ifdef __NR_ptrace
	case __NR_ptrace: return "ptrace";
#endif
#ifdef __NR_process_vm_readv
	case __NR_process_vm_readv: return "process_vm_readv";
#endif
#ifdef __NR_process_vm_writev
	case __NR_process_vm_writev: return "process_vm_writev";
#endif
#ifdef __NR_kill
	case __NR_kill: return "kill";
#endif
#ifdef __NR_tkill
	case __NR_tkill: return "tkill";
#endif
#ifdef __NR_tgkill
	case __NR_tgkill: return "tgkill";
#endif
#ifdef __NR_rt_sigqueueinfo
	case __NR_rt_sigqueueinfo: return "rt_sigqueueinfo";
#endif
#ifdef __NR_rt_tgsigqueueinfo
	case __NR_rt_tgsigqueueinfo: return "rt_tgsigqueueinfo";
#endif
#ifdef __NR_pidfd_open
	case __NR_pidfd_open: return "pidfd_open";
#endif
#ifdef __NR_pidfd_send_signal
	case __NR_pidfd_send_signal: return "pidfd_send_signal";
#endif
#ifdef __NR_pidfd_getfd
	case __NR_pidfd_getfd: return "pidfd_getfd";
#endif
#ifdef __NR_setxattr
	case __NR_setxattr: return "setxattr";
#endif
#ifdef __NR_lsetxattr
	case __NR_lsetxattr: return "lsetxattr";
#endif
#ifdef __NR_removexattr
	case __NR_removexattr: return "removexattr";
#endif
#ifdef __NR_lremovexattr
	case __NR_lremovexattr: return "lremovexattr";
#endif
#ifdef __NR_getxattr
	case __NR_getxattr: return "getxattr";
#endif
#ifdef __NR_lgetxattr
	case __NR_lgetxattr: return "lgetxattr";
#endif
#ifdef __NR_listxattr
	case __NR_listxattr: return "listxattr";
#endif
#ifdef __NR_llistxattr
	case __NR_llistxattr: return "llistxattr";
#endif
#ifdef __NR_setxattrat
	case __NR_setxattrat: return "setxattrat";
#endif
#ifdef __NR_removexattrat
	case __NR_removexattrat: return "removexattrat";
#endif
#ifdef __NR_getxattrat
	case __NR_getxattrat: return "getxattrat";
#endif
#ifdef __NR_listxattrat
	case __NR_listxattrat: return "listxattrat";
#endif
#ifdef __NR_chdir
	case __NR_chdir: return "chdir";
#endif
#ifdef __NR_chroot
	case __NR_chroot: return "chroot";
#endif
#ifdef __NR_name_to_handle_at
	case __NR_name_to_handle_at: return "name_to_handle_at";
#endif
#ifdef __NR_open_by_handle_at
	case __NR_open_by_handle_at: return "open_by_handle_at";
#endif
#ifdef __NR_mount
	case __NR_mount: return "mount";
#endif
#ifdef __NR_umount2
	case __NR_umount2: return "umount2";
#endif
#ifdef __NR_move_mount
	case __NR_move_mount: return "move_mount";
#endif
#ifdef __NR_open_tree
	case __NR_open_tree: return "open_tree";
#endif
#ifdef __NR_fsopen
	case __NR_fsopen: return "fsopen";
#endif
#ifdef __NR_pivot_root
	case __NR_pivot_root: return "pivot_root";
#endif
#ifdef __NR_swapon
	case __NR_swapon: return "swapon";
#endif
#ifdef __NR_swapoff
	case __NR_swapoff: return "swapoff";
#endif
#ifdef __NR_acct
	case __NR_acct: return "acct";
#endif
#ifdef __NR_quotactl
	case __NR_quotactl: return "quotactl";
#endif
#ifdef __NR_uselib
	case __NR_uselib: return "uselib";
#endif
#ifdef __NR_statfs
	case __NR_statfs: return "statfs";
#endif
#ifdef __NR_inotify_add_watch
	case __NR_inotify_add_watch: return "inotify_add_watch";
#endif
#ifdef __NR_fanotify_mark
	case __NR_fanotify_mark: return "fanotify_mark";
#endif
#ifdef __NR_landlock_create_ruleset
	case __NR_landlock_create_ruleset: return "landlock_create_ruleset";
#endif
#ifdef __NR_io_uring_setup
	case __NR_io_uring_setup: return "io_uring_setup";
#endif
#ifdef __NR_memfd_create
	case __NR_memfd_create: return "memfd_create";
#endif
#ifdef __NR_process_madvise
	case __NR_process_madvise: return "process_madvise";
#endif
#ifdef __NR_kcmp
	case __NR_kcmp: return "kcmp";
#endif
#ifdef __NR_fchmod
	case __NR_fchmod: return "fchmod";
#endif
#ifdef __NR_fchown
	case __NR_fchown: return "fchown";
#endif
#ifdef __NR_fsetxattr
	case __NR_fsetxattr: return "fsetxattr";
#endif
#ifdef __NR_fremovexattr
	case __NR_fremovexattr: return "fremovexattr";
#endif
#ifdef __NR_fcntl
	case __NR_fcntl: return "fcntl";
#endif
#ifdef __NR_ioctl
	case __NR_ioctl: return "ioctl";
#endif
#ifdef __NR_setrlimit
	case __NR_setrlimit: return "setrlimit";
#endif
#ifdef __NR_socket
	case __NR_socket: return "socket";
#endif
#ifdef __NR_vhangup
	case __NR_vhangup: return "vhangup";
#endif
#ifdef __NR_prlimit64
	case __NR_prlimit64: return "prlimit64";
#endif
#ifdef __NR_keyctl
	case __NR_keyctl: return "keyctl";
#endif
#ifdef __NR_add_key
	case __NR_add_key: return "add_key";
#endif
#ifdef __NR_request_key
	case __NR_request_key: return "request_key";
#endif
#ifdef __NR_setpriority
	case __NR_setpriority: return "setpriority";
#endif
#ifdef __NR_sched_setaffinity
	case __NR_sched_setaffinity: return "sched_setaffinity";
#endif
#ifdef __NR_sched_setscheduler
	case __NR_sched_setscheduler: return "sched_setscheduler";
#endif
#ifdef __NR_sched_setparam
	case __NR_sched_setparam: return "sched_setparam";
#endif
#ifdef __NR_sched_setattr
	case __NR_sched_setattr: return "sched_setattr";
#endif
#ifdef __NR_ioprio_set
	case __NR_ioprio_set: return "ioprio_set";
#endif
#ifdef __NR_migrate_pages
	case __NR_migrate_pages: return "migrate_pages";
#endif
#ifdef __NR_move_pages
	case __NR_move_pages: return "move_pages";
#endif
#ifdef __NR_get_robust_list
	case __NR_get_robust_list: return "get_robust_list";
#endif
#ifdef __NR_perf_event_open
	case __NR_perf_event_open: return "perf_event_open";
#endif
#ifdef __NR_process_mrelease
	case __NR_process_mrelease: return "process_mrelease";
#endif
#ifdef __NR_quotactl_fd
	case __NR_quotactl_fd: return "quotactl_fd";
#endif
	default: return NULL;
	}
}

// The end-to-end cases. Exit statuses of the probe are errno values (0 on
// success); those of the launcher's own failures are 110..127.
//
// Every refusal has a twin: the same call allowed, most often under OPEN,
// which hides nothing and lets the whole fixture be written, so that the
// refusal is seen to come from the rule and not from the kernel. A twin that
// is the same call under another policy is the row's TWIN column; one that
// differs in more (another path, another descriptor) is a row of its own,
// named after the refusal with "_twin".
#include <errno.h>

#include "e2e.h"

// clang-format off
// @/h hidden, @/w writable but @/w/ro, everything else readable.
#define FS "R=@/h\nW=@/w\nX=@/w/ro"
// The same, with two hidden paths left to metadata queries.
#define FS_META FS "\nM=@/h/f\nM=@/h/x"
#define OPEN "R=\nW=@"
// FS with I: hidden answers as missing; @/h itself may be looked at, so a
// name directly in it is made in a directory that may be seen.
#define INV FS "\nI=1\nM=@/h"
// Every path readable, nothing writable: for the network and signal cases.
#define NET "R="
// The same, with a pty of its own: /dev/ptmx and the pty's side writable.
#define PTY NET "\nW=/dev/ptmx\nW=/dev/pts"
// The README's example policy for a build, with @/proj as the project.
#define EXAMPLE "M=/\nE=/usr\nE=/bin\nE=/lib\nE=/lib64\nE=/etc\nE=/dev\nE=/proc\nE=@/proj\nW=@/proj\nL=8080"
// The same with the project's repository writable and the directories above
// it visible to metadata queries, which git walks through.
#define PROJECT EXAMPLE "\nG=@/proj\nM=/tmp\nM=@"

// For the shell scripts below: `fail N WHAT` says on standard error which
// step failed, then exits with its number.
#define SAY_FAILED_STEP "fail() { echo \"step $1 failed: $2\" >&2; exit $1; }; "

// cp -a, tar -x, a shell's cd, and git and rsync where installed; exits with
// the number of the step that failed, after saying which.
#define REAL_PROGRAMS \
	SAY_FAILED_STEP \
	"set -u; p=$1/proj; export HOME=$p XDG_CONFIG_HOME=$p; cd $p || fail 1 'cd into the project'; " \
	"mkdir -p src/d && echo hi > src/d/f && chmod 640 src/d/f || fail 2 'mkdir, echo and chmod in src'; " \
	"cp -a src copy && test -e copy/d/f || fail 3 'cp -a'; " \
	"tar -cf t.tar src && mkdir x && tar -xf t.tar -C x && test -e x/src/d/f || fail 4 'tar -c, then -x'; " \
	"cd x/src/d && cd ../.. && cd - >/dev/null && cd $p || fail 5 'cd down and back'; " \
	"if command -v git >/dev/null; then git init -q g && cd g && echo a > a && git add a && " \
	"git -c user.name=t -c user.email=t@t commit -qm m && git mv a b && cd $p || fail 6 'git init, add, commit and mv'; fi; " \
	"if command -v rsync >/dev/null; then rsync -a src/ r/ && test -e r/d/f || fail 7 'rsync -a'; fi; " \
	"exit 0"

// nice, renice, taskset, ionice, prlimit, a shell's ulimit and python on
// themselves, and a shell renicing its own child; exits with the number of
// the step that failed, after saying which. Tools that are not installed
// are skipped.
#define OWN_PROCESSES \
	SAY_FAILED_STEP \
	"has() { command -v $1 >/dev/null; }; " \
	"if has nice; then nice -n 1 true || fail 1 'nice'; fi; " \
	"renice -n 1 $$ >/dev/null || fail 2 'renice of the shell'; " \
	"if has taskset; then taskset -p $$ >/dev/null && taskset -pc 0 $$ >/dev/null || fail 3 'taskset'; fi; " \
	"if has ionice; then ionice -c 2 -n 5 -p $$ && ionice -c 3 true || fail 4 'ionice'; fi; " \
	"if has prlimit; then prlimit --pid $$ --core=0: && prlimit --nofile=512: true || fail 5 'prlimit'; fi; " \
	"ulimit -n 256 && ulimit -c 0 || fail 6 'ulimit -n and -c'; " \
	"if has python3; then python3 -c 'import os; os.sched_setaffinity(0, os.sched_getaffinity(0)); " \
	"os.setpriority(os.PRIO_PROCESS, 0, 3)' || fail 7 'python3 sched_setaffinity and setpriority'; fi; " \
	"sleep 5 & c=$!; renice -n 4 $c >/dev/null || fail 8 'renice of a child'; kill $c; " \
	"exit 0"

#define ANY ARCH_ANY
// The twin column: the same words under another policy, and its status.
#define TWIN(policy, expect) policy, expect
#define X86 ARCH_X86_64_ONLY
#define ARM ARCH_AARCH64_ONLY

const e2e_case e2e_cases[] = {
	{"exit_zero", "R=", {"probe", "exit", "0", NULL}, 0, ANY},
	{"exit_three", "R=", {"probe", "exit", "3", NULL}, 3, ANY},
	{"killed_by_sigkill", "R=", {"probe", "raise", "9", NULL}, 137, ANY},
	{"missing_program", "R=", {"@/missing", NULL}, 127, ANY},
	{"not_executable", "R=", {"@/noexec", NULL}, 126, ANY},
	{"openat_read_continues", "R=", {"probe", "openat", "@/file", "0", "0", NULL}, 0, ANY},
	{"default_policy_hides_the_command", "", {"probe", "exit", "0", NULL}, 126, ANY},

	// open: flags to access mode, O_NOFOLLOW to follow.
	{"open_read_visible", FS, {"probe", "call", "open", "@/r/f", "O_RDONLY", NULL}, 0, X86},
	{"open_read_hidden", FS, {"probe", "call", "open", "@/h/f", "O_RDONLY", NULL}, EACCES, X86, TWIN(OPEN, 0)},
	{"open_write_readable", FS, {"probe", "call", "open", "@/r/f", "O_WRONLY", NULL}, EACCES, X86, TWIN(OPEN, 0)},
	{"open_write_writable", FS, {"probe", "call", "open", "@/w/f", "O_WRONLY", NULL}, 0, X86},
	{"open_append_readable", FS, {"probe", "call", "open", "@/r/f", "O_RDONLY|O_APPEND", NULL}, EACCES, X86},
	{"open_trunc_is_write", FS, {"probe", "call", "open", "@/r/f", "O_RDONLY|O_TRUNC", NULL}, EACCES, X86},
	{"open_trunc_is_write_twin", FS, {"probe", "call", "open", "@/w/f", "O_RDONLY|O_TRUNC", NULL}, 0, X86},
	{"open_create_in_read_only", FS, {"probe", "call", "open", "@/w/ro/new", "O_WRONLY|O_CREAT", "0644", NULL}, EACCES, X86, TWIN(OPEN, 0)},
	{"open_follows_link_to_hidden", FS, {"probe", "call", "open", "@/w/to-h", "O_RDONLY", NULL}, EACCES, X86},
	{"open_nofollow_judges_link", FS, {"probe", "call", "open", "@/w/to-h", "O_RDONLY|O_NOFOLLOW", NULL}, ELOOP, X86},

	// A descriptor's entry opens its file again: a use the descriptor does
	// not already grant is judged at the file.
	{"reopen_read_fd_for_write", FS, {"probe", "call", "openat", "AT_FDCWD", "rprocfd:@/r/f", "O_WRONLY", NULL}, EACCES, ANY, TWIN(OPEN, 0)},
	{"reopen_dev_fd_for_write", FS, {"probe", "call", "openat", "AT_FDCWD", "rdevfd:@/r/f", "O_WRONLY|O_TRUNC", NULL}, EACCES, ANY, TWIN(OPEN, 0)},
	{"reopen_path_fd_for_write", FS, {"probe", "call", "openat", "AT_FDCWD", "procfd:@/w/ro/f", "O_WRONLY", NULL}, EACCES, ANY},
	{"reopen_path_fd_for_write_writable", FS, {"probe", "call", "openat", "AT_FDCWD", "procfd:@/w/f", "O_WRONLY", NULL}, 0, ANY},
	{"reopen_metadata_only_for_read", FS_META, {"probe", "call", "openat", "AT_FDCWD", "procfd:@/h/f", "O_RDONLY", NULL}, EACCES, ANY, TWIN(OPEN, 0)},
	{"reopen_read_fd_for_read", FS, {"probe", "call", "openat", "AT_FDCWD", "rprocfd:@/r/f", "O_RDONLY", NULL}, 0, ANY},
	{"reopen_write_fd_for_write", FS, {"probe", "call", "openat", "AT_FDCWD", "wprocfd:@/w/f", "O_WRONLY", NULL}, 0, ANY},
	{"dev_fd_of_open_stdout_for_write", FS, {"probe", "call", "openat", "AT_FDCWD", "/dev/fd/1", "O_WRONLY", NULL}, 0, ANY},

	// creat: always a write.
	{"creat_writable", FS, {"probe", "call", "creat", "@/w/new", "0644", NULL}, 0, X86},
	{"creat_readable", FS, {"probe", "call", "creat", "@/r/new", "0644", NULL}, EACCES, X86, TWIN(OPEN, 0)},

	// openat: dirfd and path, flags in the third argument.
	{"openat_read_visible", FS, {"probe", "call", "openat", "AT_FDCWD", "@/r/f", "O_RDONLY", NULL}, 0, ANY},
	{"openat_read_hidden", FS, {"probe", "call", "openat", "AT_FDCWD", "@/h/f", "O_RDONLY", NULL}, EACCES, ANY, TWIN(OPEN, 0)},
	{"openat_create_writable", FS, {"probe", "call", "openat", "AT_FDCWD", "@/w/new", "O_WRONLY|O_CREAT", "0644", NULL}, 0, ANY},
	{"openat_create_read_only", FS, {"probe", "call", "openat", "AT_FDCWD", "@/w/ro/new", "O_WRONLY|O_CREAT", "0644", NULL}, EACCES, ANY},
	{"openat_rdwr_readable", FS, {"probe", "call", "openat", "AT_FDCWD", "@/r/f", "O_RDWR", NULL}, EACCES, ANY, TWIN(OPEN, 0)},
	{"openat_dirfd_relative", FS, {"probe", "call", "openat", "fd:@/r", "f", "O_RDONLY", NULL}, 0, ANY},
	{"openat_dirfd_dot_dot_hidden", FS, {"probe", "call", "openat", "fd:@/r", "../h/f", "O_RDONLY", NULL}, EACCES, ANY},
	{"openat_path_only_is_stat", FS_META, {"probe", "call", "openat", "AT_FDCWD", "@/h/f", "O_RDONLY|O_PATH", NULL}, 0, ANY},
	{"openat_read_metadata_only", FS_META, {"probe", "call", "openat", "AT_FDCWD", "@/h/f", "O_RDONLY", NULL}, EACCES, ANY},
	{"openat_path_wronly_is_write", FS, {"probe", "call", "openat", "AT_FDCWD", "@/r/f", "O_WRONLY|O_PATH", NULL}, EACCES, ANY},
	{"openat_path_wronly_is_write_twin", FS, {"probe", "call", "openat", "AT_FDCWD", "@/w/f", "O_WRONLY|O_PATH", NULL}, 0, ANY},
	{"openat_nofollow_judges_link", FS, {"probe", "call", "openat", "AT_FDCWD", "@/w/to-h", "O_RDONLY|O_NOFOLLOW", NULL}, ELOOP, ANY},
	{"openat_follows_link_to_hidden", FS, {"probe", "call", "openat", "AT_FDCWD", "@/w/to-h", "O_RDONLY", NULL}, EACCES, ANY},
	// The other architecture's O_NOFOLLOW bit does not stop following.
	{"openat_x86_nofollow_bit", FS, {"probe", "call", "openat", "AT_FDCWD", "@/w/to-h", "0x20000", NULL}, ELOOP, X86},
	{"openat_x86_largefile_bit", FS, {"probe", "call", "openat", "AT_FDCWD", "@/w/to-h", "0x8000", NULL}, EACCES, X86, TWIN(OPEN, 0)},
	{"openat_arm_nofollow_bit", FS, {"probe", "call", "openat", "AT_FDCWD", "@/w/to-h", "0x8000", NULL}, ELOOP, ARM},
	{"openat_arm_largefile_bit", FS, {"probe", "call", "openat", "AT_FDCWD", "@/w/to-h", "0x20000", NULL}, EACCES, ARM, TWIN(OPEN, 0)},

	// openat2: the flags of open_how.
	{"openat2_read_visible", FS, {"probe", "call", "openat2", "AT_FDCWD", "@/r/f", "how:O_RDONLY", "24", NULL}, 0, ANY},
	{"openat2_read_hidden", FS, {"probe", "call", "openat2", "AT_FDCWD", "@/h/f", "how:O_RDONLY", "24", NULL}, EACCES, ANY, TWIN(OPEN, 0)},
	{"openat2_write_readable", FS, {"probe", "call", "openat2", "AT_FDCWD", "@/r/f", "how:O_WRONLY", "24", NULL}, EACCES, ANY},
	{"openat2_write_writable", FS, {"probe", "call", "openat2", "AT_FDCWD", "@/w/f", "how:O_WRONLY", "24", NULL}, 0, ANY},
	{"openat2_nofollow_judges_link", FS, {"probe", "call", "openat2", "AT_FDCWD", "@/w/to-h", "how:O_RDONLY|O_NOFOLLOW", "24", NULL}, ELOOP, ANY},
	{"openat2_follows_link_to_hidden", FS, {"probe", "call", "openat2", "AT_FDCWD", "@/w/to-h", "how:O_RDONLY", "24", NULL}, EACCES, ANY},
	{"openat2_how_null", OPEN, {"probe", "call", "openat2", "AT_FDCWD", "@/r/f", "NULL", "24", NULL}, EFAULT, ANY},
	{"openat2_how_unmapped", OPEN, {"probe", "call", "openat2", "AT_FDCWD", "@/r/f", "BAD", "24", NULL}, EFAULT, ANY},
	// Resolved inside dirfd, "../f" would land in @/w/ro while @/w/f is judged.
	{"openat2_in_root_refused", FS, {"probe", "call", "openat2", "fd:@/w/ro", "../f", "how:O_WRONLY:RESOLVE_IN_ROOT", "24", NULL}, EACCES, ANY},
	{"openat2_beneath_allowed", FS, {"probe", "call", "openat2", "fd:@/w", "f", "how:O_WRONLY:RESOLVE_BENEATH", "24", NULL}, 0, ANY},

	// stat and lstat.
	{"stat_visible", FS, {"probe", "call", "stat", "@/r/f", "buf", NULL}, 0, X86},
	{"stat_hidden", FS, {"probe", "call", "stat", "@/h/f", "buf", NULL}, EACCES, X86, TWIN(OPEN, 0)},
	{"stat_metadata_only", FS_META, {"probe", "call", "stat", "@/h/f", "buf", NULL}, 0, X86},
	{"stat_follows_link_to_hidden", FS, {"probe", "call", "stat", "@/w/to-h", "buf", NULL}, EACCES, X86},
	{"lstat_link_to_hidden", FS, {"probe", "call", "lstat", "@/w/to-h", "buf", NULL}, 0, X86},
	{"lstat_hidden", FS, {"probe", "call", "lstat", "@/h/f", "buf", NULL}, EACCES, X86, TWIN(OPEN, 0)},

	// newfstatat and statx: the flag word.
	{"newfstatat_visible", FS, {"probe", "call", "newfstatat", "AT_FDCWD", "@/r/f", "buf", "0", NULL}, 0, ANY},
	{"newfstatat_hidden", FS, {"probe", "call", "newfstatat", "AT_FDCWD", "@/h/f", "buf", "0", NULL}, EACCES, ANY, TWIN(OPEN, 0)},
	{"newfstatat_metadata_only", FS_META, {"probe", "call", "newfstatat", "AT_FDCWD", "@/h/f", "buf", "0", NULL}, 0, ANY},
	{"newfstatat_follows_link", FS, {"probe", "call", "newfstatat", "AT_FDCWD", "@/w/to-h", "buf", "0", NULL}, EACCES, ANY},
	{"newfstatat_nofollow_link", FS, {"probe", "call", "newfstatat", "AT_FDCWD", "@/w/to-h", "buf", "AT_SYMLINK_NOFOLLOW", NULL}, 0, ANY},
	{"newfstatat_empty_path_flag", FS, {"probe", "call", "newfstatat", "fd:@/r/f", "", "buf", "AT_EMPTY_PATH", NULL}, 0, ANY},
	{"newfstatat_empty_path_no_flag", OPEN, {"probe", "call", "newfstatat", "fd:@/r/f", "", "buf", "0", NULL}, ENOENT, ANY},
	{"statx_visible", FS, {"probe", "call", "statx", "AT_FDCWD", "@/r/f", "0", "STATX_BASIC_STATS", "buf", NULL}, 0, ANY},
	{"statx_hidden", FS, {"probe", "call", "statx", "AT_FDCWD", "@/h/f", "0", "STATX_BASIC_STATS", "buf", NULL}, EACCES, ANY, TWIN(OPEN, 0)},
	{"statx_follows_link", FS, {"probe", "call", "statx", "AT_FDCWD", "@/w/to-h", "0", "STATX_BASIC_STATS", "buf", NULL}, EACCES, ANY},
	{"statx_nofollow_link", FS, {"probe", "call", "statx", "AT_FDCWD", "@/w/to-h", "AT_SYMLINK_NOFOLLOW", "STATX_BASIC_STATS", "buf", NULL}, 0, ANY},
	{"statx_empty_path_flag", FS, {"probe", "call", "statx", "fd:@/r/f", "", "AT_EMPTY_PATH", "STATX_BASIC_STATS", "buf", NULL}, 0, ANY},
	{"statx_empty_path_no_flag", OPEN, {"probe", "call", "statx", "fd:@/r/f", "", "0", "STATX_BASIC_STATS", "buf", NULL}, ENOENT, ANY},

	// access, faccessat, faccessat2: the access-test mode.
	{"access_read_visible", FS, {"probe", "call", "access", "@/r/f", "R_OK", NULL}, 0, X86},
	{"access_exists_hidden", FS, {"probe", "call", "access", "@/h/f", "F_OK", NULL}, EACCES, X86, TWIN(OPEN, 0)},
	{"access_execute_alone_is_stat", FS_META, {"probe", "call", "access", "@/h/x", "X_OK", NULL}, 0, X86},
	{"access_read_metadata_only", FS_META, {"probe", "call", "access", "@/h/x", "R_OK", NULL}, EACCES, X86},
	{"access_write_readable", FS, {"probe", "call", "access", "@/r/f", "W_OK", NULL}, EACCES, X86},
	{"access_read_write_readable", FS, {"probe", "call", "access", "@/r/f", "R_OK|W_OK", NULL}, EACCES, X86},
	{"access_read_write_writable", FS, {"probe", "call", "access", "@/w/f", "R_OK|W_OK", NULL}, 0, X86},
	{"faccessat_read_visible", FS, {"probe", "call", "faccessat", "AT_FDCWD", "@/r/f", "R_OK", NULL}, 0, ANY},
	{"faccessat_hidden", FS, {"probe", "call", "faccessat", "AT_FDCWD", "@/h/f", "F_OK", NULL}, EACCES, ANY, TWIN(OPEN, 0)},
	{"faccessat_execute_alone_is_stat", FS_META, {"probe", "call", "faccessat", "AT_FDCWD", "@/h/x", "X_OK", NULL}, 0, ANY},
	{"faccessat_write_readable", FS, {"probe", "call", "faccessat", "AT_FDCWD", "@/r/f", "W_OK", NULL}, EACCES, ANY},
	{"faccessat_follows_link", FS, {"probe", "call", "faccessat", "AT_FDCWD", "@/w/to-h", "F_OK", NULL}, EACCES, ANY},
	{"faccessat2_write_writable", FS, {"probe", "call", "faccessat2", "AT_FDCWD", "@/w/f", "W_OK", "0", NULL}, 0, ANY},
	{"faccessat2_write_readable", FS, {"probe", "call", "faccessat2", "AT_FDCWD", "@/r/f", "W_OK", "0", NULL}, EACCES, ANY, TWIN(OPEN, 0)},
	{"faccessat2_follows_link", FS, {"probe", "call", "faccessat2", "AT_FDCWD", "@/w/to-h", "F_OK", "0", NULL}, EACCES, ANY},
	{"faccessat2_nofollow_link", FS, {"probe", "call", "faccessat2", "AT_FDCWD", "@/w/to-h", "F_OK", "AT_SYMLINK_NOFOLLOW", NULL}, 0, ANY},
	{"faccessat2_empty_path_flag", FS, {"probe", "call", "faccessat2", "fd:@/r/f", "", "F_OK", "AT_EMPTY_PATH", NULL}, 0, ANY},
	{"faccessat2_empty_path_no_flag", OPEN, {"probe", "call", "faccessat2", "fd:@/r/f", "", "F_OK", "0", NULL}, ENOENT, ANY},

	// readlink and readlinkat: the link itself, as metadata.
	{"readlink_link_to_hidden", FS, {"probe", "call", "readlink", "@/w/to-h", "buf", "4096", NULL}, 0, X86},
	{"readlink_hidden_link", FS, {"probe", "call", "readlink", "@/h/l", "buf", "4096", NULL}, EACCES, X86, TWIN(OPEN, 0)},
	{"readlinkat_link_to_hidden", FS, {"probe", "call", "readlinkat", "AT_FDCWD", "@/w/to-h", "buf", "4096", NULL}, 0, ANY},
	{"readlinkat_hidden_link", FS, {"probe", "call", "readlinkat", "AT_FDCWD", "@/h/l", "buf", "4096", NULL}, EACCES, ANY, TWIN(OPEN, 0)},
	{"readlinkat_empty_path", FS, {"probe", "call", "readlinkat", "lfd:@/w/to-h", "", "buf", "4096", NULL}, 0, ANY},

	// mkdir and mkdirat: EEXIST only for what may be seen.
	// With I, a hidden name answers as a missing one, existing or not;
	// made directly in a directory that may be seen, it is refused.
	{"inv_stat_hidden", INV, {"probe", "call", "newfstatat", "AT_FDCWD", "@/h/f", "buf", "0", NULL}, ENOENT, ANY, TWIN(OPEN, 0)},
	{"inv_stat_hidden_missing", INV, {"probe", "call", "newfstatat", "AT_FDCWD", "@/h/none", "buf", "0", NULL}, ENOENT, ANY},
	{"inv_open_hidden", INV, {"probe", "call", "openat", "AT_FDCWD", "@/h/f", "O_RDONLY", NULL}, ENOENT, ANY},
	{"inv_open_hidden_missing", INV, {"probe", "call", "openat", "AT_FDCWD", "@/h/none", "O_RDONLY", NULL}, ENOENT, ANY},
	{"inv_create_below_hidden", INV, {"probe", "call", "openat", "AT_FDCWD", "@/h/sub/new", "O_WRONLY|O_CREAT", "0644", NULL}, ENOENT, ANY},
	{"inv_create_in_visible", INV, {"probe", "call", "openat", "AT_FDCWD", "@/h/new", "O_WRONLY|O_CREAT", "0644", NULL}, EACCES, ANY},
	{"inv_create_in_visible_existing", INV, {"probe", "call", "openat", "AT_FDCWD", "@/h/f", "O_WRONLY|O_CREAT", "0644", NULL}, EACCES, ANY},
	{"inv_mkdir_hidden_existing", INV, {"probe", "call", "mkdirat", "AT_FDCWD", "@/h/sub", "0755", NULL}, EACCES, ANY},
	{"inv_mkdir_hidden_missing", INV, {"probe", "call", "mkdirat", "AT_FDCWD", "@/h/none", "0755", NULL}, EACCES, ANY},
	{"inv_mkdir_below_hidden", INV, {"probe", "call", "mkdirat", "AT_FDCWD", "@/h/sub/x", "0755", NULL}, ENOENT, ANY},
	{"inv_mkdir_visible_existing", INV, {"probe", "call", "mkdirat", "AT_FDCWD", "@/r/sub", "0755", NULL}, EEXIST, ANY},
	{"inv_unlink_hidden", INV, {"probe", "call", "unlinkat", "AT_FDCWD", "@/h/f", "0", NULL}, ENOENT, ANY},
	{"inv_unlink_hidden_missing", INV, {"probe", "call", "unlinkat", "AT_FDCWD", "@/h/none", "0", NULL}, ENOENT, ANY},
	{"inv_rename_to_below_hidden", INV, {"probe", "call", "renameat", "AT_FDCWD", "@/w/f", "AT_FDCWD", "@/h/sub/x", NULL}, ENOENT, ANY, TWIN(OPEN, 0)},
	{"inv_follow_link_to_hidden", INV, {"probe", "call", "openat", "AT_FDCWD", "@/w/to-h", "O_RDONLY", NULL}, ENOENT, ANY},
	{"inv_dotdot_out_of_hidden", INV, {"probe", "call", "newfstatat", "AT_FDCWD", "@/h/sub/../../r/f", "buf", "0", NULL}, ENOENT, ANY},
	{"inv_dotdot_out_of_missing", INV, {"probe", "call", "newfstatat", "AT_FDCWD", "@/h/none/../../r/f", "buf", "0", NULL}, ENOENT, ANY},
	{"inv_dotdot_visible_twin", INV, {"probe", "call", "newfstatat", "AT_FDCWD", "@/r/sub/../f", "buf", "0", NULL}, 0, ANY},
	{"inv_denied_keeps_eacces", INV "\nD=@/h/sub", {"probe", "call", "newfstatat", "AT_FDCWD", "@/h/sub", "buf", "0", NULL}, EACCES, ANY},
	// Where a refusal tells nothing hidden, the kernel's own answer.
	{"kernel_open_rdwr_missing_read_only", FS, {"probe", "call", "openat", "AT_FDCWD", "@/r/none", "O_RDWR", NULL}, ENOENT, ANY},
	{"kernel_open_rdwr_existing_read_only", FS, {"probe", "call", "openat", "AT_FDCWD", "@/r/f", "O_RDWR", NULL}, EACCES, ANY},
	{"kernel_mkdir_below_missing", FS, {"probe", "call", "mkdirat", "AT_FDCWD", "@/r/none/x", "0755", NULL}, ENOENT, ANY},
	{"kernel_mkdir_below_file", FS, {"probe", "call", "mkdirat", "AT_FDCWD", "@/r/f/x", "0755", NULL}, ENOTDIR, ANY},
	{"kernel_kill_no_such_pid", NET, {"probe", "call", "kill", "4000000", "0", NULL}, ESRCH, ANY},
	{"kernel_kill_outside_pid", NET, {"probe", "call", "kill", "1", "0", NULL}, EPERM, ANY},
	{"kernel_pidfd_signal_not_pidfd", NET, {"probe", "call", "pidfd_send_signal", "rfd:@/r/f", "0", "NULL", "0", NULL}, EBADF, ANY},
	{"kernel_connect_unix_missing", NET "\nO=1", {"probe", "connect-unix", "@/r/none", NULL}, ENOENT, ANY},
	{"kernel_connect_unix_not_socket", NET "\nO=1", {"probe", "connect-unix", "@/r/f", NULL}, ECONNREFUSED, ANY},
	{"kernel_connect_unix_missing_without_o", NET, {"probe", "connect-unix", "@/r/none", NULL}, EACCES, ANY},

	{"mkdir_writable", FS, {"probe", "call", "mkdir", "@/w/new", "0755", NULL}, 0, X86},
	{"mkdir_readable", FS, {"probe", "call", "mkdir", "@/r/new", "0755", NULL}, EACCES, X86, TWIN(OPEN, 0)},
	{"mkdir_visible_existing", FS, {"probe", "call", "mkdir", "@/r/sub", "0755", NULL}, EEXIST, X86},
	{"mkdir_hidden_existing", FS, {"probe", "call", "mkdir", "@/h/sub", "0755", NULL}, EACCES, X86},
	{"mkdir_writable_existing", FS, {"probe", "call", "mkdir", "@/w/sub", "0755", NULL}, EEXIST, X86},
	{"mkdirat_writable", FS, {"probe", "call", "mkdirat", "AT_FDCWD", "@/w/new", "0755", NULL}, 0, ANY},
	{"mkdirat_dirfd_writable", FS, {"probe", "call", "mkdirat", "fd:@/w", "new", "0755", NULL}, 0, ANY},
	{"mkdirat_readable", FS, {"probe", "call", "mkdirat", "AT_FDCWD", "@/r/new", "0755", NULL}, EACCES, ANY, TWIN(OPEN, 0)},
	{"mkdirat_visible_existing", FS, {"probe", "call", "mkdirat", "AT_FDCWD", "@/r/sub", "0755", NULL}, EEXIST, ANY},
	{"mkdirat_visible_existing_file", FS, {"probe", "call", "mkdirat", "AT_FDCWD", "@/r/f", "0755", NULL}, EEXIST, ANY},
	{"mkdirat_hidden_existing", FS, {"probe", "call", "mkdirat", "AT_FDCWD", "@/h/sub", "0755", NULL}, EACCES, ANY, TWIN(OPEN, EEXIST)},

	// mknod and mknodat.
	{"mknod_writable", FS, {"probe", "call", "mknod", "@/w/fifo", "S_IFIFO|0644", "0", NULL}, 0, X86},
	{"mknod_readable", FS, {"probe", "call", "mknod", "@/r/fifo", "S_IFIFO|0644", "0", NULL}, EACCES, X86, TWIN(OPEN, 0)},
	{"mknodat_writable", FS, {"probe", "call", "mknodat", "AT_FDCWD", "@/w/fifo", "S_IFIFO|0644", "0", NULL}, 0, ANY},
	{"mknodat_readable", FS, {"probe", "call", "mknodat", "AT_FDCWD", "@/r/fifo", "S_IFIFO|0644", "0", NULL}, EACCES, ANY, TWIN(OPEN, 0)},

	// unlink, unlinkat, rmdir: deletion, links not followed.
	{"unlink_writable", FS, {"probe", "call", "unlink", "@/w/f", NULL}, 0, X86},
	{"unlink_readable", FS, {"probe", "call", "unlink", "@/r/f", NULL}, EACCES, X86, TWIN(OPEN, 0)},
	{"unlink_read_only_subtree", FS, {"probe", "call", "unlink", "@/w/ro/f", NULL}, EACCES, X86},
	{"unlink_link_to_hidden", FS, {"probe", "call", "unlink", "@/w/to-h", NULL}, 0, X86},
	{"unlinkat_writable", FS, {"probe", "call", "unlinkat", "AT_FDCWD", "@/w/f", "0", NULL}, 0, ANY},
	{"unlinkat_readable", FS, {"probe", "call", "unlinkat", "AT_FDCWD", "@/r/f", "0", NULL}, EACCES, ANY, TWIN(OPEN, 0)},
	{"unlinkat_removedir_writable", FS, {"probe", "call", "unlinkat", "AT_FDCWD", "@/w/sub", "AT_REMOVEDIR", NULL}, 0, ANY},
	{"unlinkat_removedir_readable", FS, {"probe", "call", "unlinkat", "AT_FDCWD", "@/r/sub", "AT_REMOVEDIR", NULL}, EACCES, ANY},
	{"unlinkat_link_to_hidden", FS, {"probe", "call", "unlinkat", "AT_FDCWD", "@/w/to-h", "0", NULL}, 0, ANY},
	{"rmdir_writable", FS, {"probe", "call", "rmdir", "@/w/sub", NULL}, 0, X86},
	{"rmdir_readable", FS, {"probe", "call", "rmdir", "@/r/sub", NULL}, EACCES, X86, TWIN(OPEN, 0)},

	// rename family: both names deleted, first judged first.
	{"rename_writable", FS, {"probe", "call", "rename", "@/w/f", "@/w/moved", NULL}, 0, X86},
	{"rename_first_refused", FS, {"probe", "call", "rename", "@/r/f", "@/w/moved", NULL}, EACCES, X86, TWIN(OPEN, 0)},
	{"rename_first_refused_second_unreadable", FS, {"probe", "call", "rename", "@/r/f", "BAD", NULL}, EACCES, X86},
	{"rename_second_refused", FS, {"probe", "call", "rename", "@/w/f", "@/r/moved", NULL}, EACCES, X86},
	{"rename_second_unreadable", FS, {"probe", "call", "rename", "@/w/f", "BAD", NULL}, EFAULT, X86},
	{"rename_link_to_hidden", FS, {"probe", "call", "rename", "@/w/to-h", "@/w/moved", NULL}, 0, X86},
	{"renameat_writable", FS, {"probe", "call", "renameat", "AT_FDCWD", "@/w/f", "fd:@/w", "moved", NULL}, 0, ANY},
	{"renameat_first_refused", FS, {"probe", "call", "renameat", "AT_FDCWD", "@/r/f", "AT_FDCWD", "@/w/moved", NULL}, EACCES, ANY, TWIN(OPEN, 0)},
	{"renameat_second_refused", FS, {"probe", "call", "renameat", "AT_FDCWD", "@/w/f", "AT_FDCWD", "@/h/moved", NULL}, EACCES, ANY},
	{"renameat2_writable", FS, {"probe", "call", "renameat2", "AT_FDCWD", "@/w/f", "AT_FDCWD", "@/w/moved", "0", NULL}, 0, ANY},
	{"renameat2_noreplace_left_to_kernel", FS, {"probe", "call", "renameat2", "AT_FDCWD", "@/w/f", "AT_FDCWD", "@/w/g", "RENAME_NOREPLACE", NULL}, EEXIST, ANY},
	{"renameat2_exchange_refused", FS, {"probe", "call", "renameat2", "AT_FDCWD", "@/w/f", "AT_FDCWD", "@/r/f", "RENAME_EXCHANGE", NULL}, EACCES, ANY},
	{"renameat2_exchange_twin", OPEN, {"probe", "call", "renameat2", "AT_FDCWD", "@/w/f", "AT_FDCWD", "@/r/f", "RENAME_EXCHANGE", NULL}, 0, ANY},

	// link family: both names written.
	{"link_writable", FS, {"probe", "call", "link", "@/w/f", "@/w/hard", NULL}, 0, X86},
	{"link_first_refused", FS, {"probe", "call", "link", "@/r/f", "@/w/hard", NULL}, EACCES, X86, TWIN(OPEN, 0)},
	{"link_second_refused", FS, {"probe", "call", "link", "@/w/f", "@/r/hard", NULL}, EACCES, X86},
	{"linkat_writable", FS, {"probe", "call", "linkat", "AT_FDCWD", "@/w/f", "AT_FDCWD", "@/w/hard", "0", NULL}, 0, ANY},
	{"linkat_first_refused", FS, {"probe", "call", "linkat", "AT_FDCWD", "@/h/f", "AT_FDCWD", "@/w/hard", "0", NULL}, EACCES, ANY, TWIN(OPEN, 0)},
	{"linkat_second_refused", FS, {"probe", "call", "linkat", "AT_FDCWD", "@/w/f", "AT_FDCWD", "@/w/ro/hard", "0", NULL}, EACCES, ANY},
	{"linkat_empty_path_flag", FS, {"probe", "call", "linkat", "rfd:@/w/f", "", "AT_FDCWD", "@/w/hard", "AT_EMPTY_PATH", NULL}, 0, ANY},
	{"linkat_empty_path_read_only", FS, {"probe", "keeps", "@/w/hard", "call", "linkat", "rfd:@/r/f", "", "AT_FDCWD", "@/w/hard", "AT_EMPTY_PATH", NULL}, EACCES, ANY},
	{"linkat_empty_path_unnamed_file", FS, {"probe", "call", "linkat", "tmpfile:@/w", "", "AT_FDCWD", "@/w/hard", "AT_EMPTY_PATH", NULL}, 0, ANY},
	{"linkat_empty_path_no_flag", OPEN, {"probe", "call", "linkat", "rfd:@/w/f", "", "AT_FDCWD", "@/w/hard", "0", NULL}, ENOENT, ANY},

	// symlink family: the new name only; the target text is not judged.
	{"symlink_target_not_judged", FS, {"probe", "call", "symlink", "@/h/f", "@/w/l", NULL}, 0, X86},
	{"symlink_readable", FS, {"probe", "call", "symlink", "f", "@/r/l", NULL}, EACCES, X86, TWIN(OPEN, 0)},
	{"symlinkat_target_not_judged", FS, {"probe", "call", "symlinkat", "/etc/shadow", "AT_FDCWD", "@/w/l", NULL}, 0, ANY},
	{"symlinkat_dirfd", FS, {"probe", "call", "symlinkat", "../h/f", "fd:@/w", "l", NULL}, 0, ANY},
	{"symlinkat_readable", FS, {"probe", "call", "symlinkat", "f", "AT_FDCWD", "@/r/l", NULL}, EACCES, ANY, TWIN(OPEN, 0)},

	// chmod family: writes, links followed.
	{"chmod_writable", FS, {"probe", "call", "chmod", "@/w/f", "0600", NULL}, 0, X86},
	{"chmod_readable", FS, {"probe", "call", "chmod", "@/r/f", "0600", NULL}, EACCES, X86, TWIN(OPEN, 0)},
	{"chmod_through_link", FS, {"probe", "call", "chmod", "@/w/to-r", "0600", NULL}, EACCES, X86},
	{"fchmodat_writable", FS, {"probe", "call", "fchmodat", "AT_FDCWD", "@/w/f", "0600", NULL}, 0, ANY},
	{"fchmodat_readable", FS, {"probe", "call", "fchmodat", "AT_FDCWD", "@/r/f", "0600", NULL}, EACCES, ANY, TWIN(OPEN, 0)},
	// Kernels before 6.6 (the AArch64 test machine's 6.1) answer fchmodat2
	// with ENOSYS once the sandbox has let it through.
	{"fchmodat2_writable", FS, {"probe", "call", "fchmodat2", "AT_FDCWD", "@/w/f", "0600", "0", NULL}, E2E_NOT_REFUSED, ANY},
	{"fchmodat2_readable", FS, {"probe", "call", "fchmodat2", "AT_FDCWD", "@/r/f", "0600", "0", NULL}, EACCES, ANY, TWIN(OPEN, E2E_NOT_REFUSED)},
	{"fchmodat2_empty_path_flag", OPEN, {"probe", "call", "fchmodat2", "fd:@/w/f", "", "0600", "AT_EMPTY_PATH", NULL}, E2E_NOT_REFUSED, ANY},
	{"fchmodat2_empty_path_read_only", FS, {"probe", "call", "fchmodat2", "fd:@/r/f", "", "0600", "AT_EMPTY_PATH", NULL}, EACCES, ANY},
	{"fchmodat2_empty_path_no_flag", OPEN, {"probe", "call", "fchmodat2", "fd:@/w/f", "", "0600", "0", NULL}, ENOENT, ANY},

	// chown family.
	{"chown_writable", FS, {"probe", "call", "chown", "@/w/f", "0", "0", NULL}, 0, X86},
	{"chown_readable", FS, {"probe", "call", "chown", "@/r/f", "0", "0", NULL}, EACCES, X86, TWIN(OPEN, 0)},
	{"lchown_writable", FS, {"probe", "call", "lchown", "@/w/f", "0", "0", NULL}, 0, X86},
	{"lchown_readable", FS, {"probe", "call", "lchown", "@/r/f", "0", "0", NULL}, EACCES, X86, TWIN(OPEN, 0)},
	{"fchownat_writable", FS, {"probe", "call", "fchownat", "AT_FDCWD", "@/w/f", "0", "0", "0", NULL}, 0, ANY},
	{"fchownat_readable", FS, {"probe", "call", "fchownat", "AT_FDCWD", "@/r/f", "0", "0", "0", NULL}, EACCES, ANY, TWIN(OPEN, 0)},
	{"fchownat_empty_path_flag", FS, {"probe", "call", "fchownat", "fd:@/w/f", "", "0", "0", "AT_EMPTY_PATH", NULL}, 0, ANY},
	{"fchownat_empty_path_read_only", FS, {"probe", "keeps", "@/r/f", "call", "fchownat", "fd:@/r/f", "", "0", "0", "AT_EMPTY_PATH", NULL}, EACCES, ANY},
	{"fchownat_empty_path_cwd_read_only", FS, {"probe", "call", "fchownat", "AT_FDCWD", "", "0", "0", "AT_EMPTY_PATH", NULL}, EACCES, ANY},
	{"fchownat_empty_path_no_flag", OPEN, {"probe", "call", "fchownat", "fd:@/w/f", "", "0", "0", "0", NULL}, ENOENT, ANY},

	// truncate.
	{"truncate_writable", FS, {"probe", "call", "truncate", "@/w/f", "0", NULL}, 0, ANY},
	{"truncate_readable", FS, {"probe", "call", "truncate", "@/r/f", "0", NULL}, EACCES, ANY, TWIN(OPEN, 0)},

	// utimensat: without a path it acts on the descriptor, unjudged.
	{"utimensat_writable", FS, {"probe", "call", "utimensat", "AT_FDCWD", "@/w/f", "NULL", "0", NULL}, 0, ANY},
	{"utimensat_readable", FS, {"probe", "call", "utimensat", "AT_FDCWD", "@/r/f", "NULL", "0", NULL}, EACCES, ANY, TWIN(OPEN, 0)},
	{"utimensat_null_path", FS, {"probe", "call", "utimensat", "rfd:@/w/f", "NULL", "NULL", "0", NULL}, 0, ANY},
	{"utimensat_null_path_read_only", FS, {"probe", "keeps", "@/r/f", "call", "utimensat", "rfd:@/r/f", "NULL", "NULL", "0", NULL}, EACCES, ANY},
	{"utimensat_empty_path_flag", FS, {"probe", "call", "utimensat", "rfd:@/w/f", "", "NULL", "AT_EMPTY_PATH", NULL}, 0, ANY},
	{"utimensat_empty_path_read_only", FS, {"probe", "keeps", "@/r/f", "call", "utimensat", "rfd:@/r/f", "", "NULL", "AT_EMPTY_PATH", NULL}, EACCES, ANY},
	{"utimensat_empty_path_no_flag", OPEN, {"probe", "call", "utimensat", "rfd:@/w/f", "", "NULL", "0", NULL}, ENOENT, ANY},
	// A null path with AT_FDCWD names no descriptor: the kernel looks the
	// null path up and answers EFAULT, whatever the flags; the twin is
	// utimensat_null_path above.
	{"utimensat_null_path_cwd", FS, {"probe", "call", "utimensat", "AT_FDCWD", "NULL", "NULL", "0", NULL}, EFAULT, ANY},
	{"utimensat_null_path_cwd_empty_flag", FS, {"probe", "call", "utimensat", "AT_FDCWD", "NULL", "NULL", "AT_EMPTY_PATH", NULL}, EFAULT, ANY},
	{"utimensat_nofollow_link", FS, {"probe", "call", "utimensat", "AT_FDCWD", "@/w/to-r", "NULL", "AT_SYMLINK_NOFOLLOW", NULL}, EACCES, ANY},

	// execve and execveat: execution judged at the link's target.
	{"execve_visible", FS, {"probe", "call", "execve", "@/r/x", "NULL", "NULL", NULL}, 0, ANY},
	{"execve_hidden", FS, {"probe", "call", "execve", "@/h/x", "NULL", "NULL", NULL}, EACCES, ANY, TWIN(OPEN, 0)},
	{"execve_metadata_only", FS_META, {"probe", "call", "execve", "@/h/x", "NULL", "NULL", NULL}, EACCES, ANY},
	{"execveat_visible", FS, {"probe", "call", "execveat", "AT_FDCWD", "@/r/x", "NULL", "NULL", "0", NULL}, 0, ANY},
	{"execveat_dirfd", FS, {"probe", "call", "execveat", "fd:@/r", "x", "NULL", "NULL", "0", NULL}, 0, ANY},
	{"execveat_hidden", FS, {"probe", "call", "execveat", "AT_FDCWD", "@/h/x", "NULL", "NULL", "0", NULL}, EACCES, ANY, TWIN(OPEN, 0)},
	{"execveat_empty_path_flag", FS, {"probe", "call", "execveat", "rfd:@/r/x", "", "NULL", "NULL", "AT_EMPTY_PATH", NULL}, 0, ANY},
	{"execveat_empty_path_hidden", FS_META, {"probe", "call", "execveat", "fd:@/h/x", "", "NULL", "NULL", "AT_EMPTY_PATH", NULL}, EACCES, ANY, TWIN(OPEN, 0)},
	{"execveat_empty_path_path_fd", FS, {"probe", "call", "execveat", "fd:@/r/x", "", "NULL", "NULL", "AT_EMPTY_PATH", NULL}, 0, ANY},
	{"execveat_empty_path_no_flag", OPEN, {"probe", "call", "execveat", "rfd:@/r/x", "", "NULL", "NULL", "0", NULL}, ENOENT, ANY},

	// Through a descriptor: judged at the file behind it. Objects without
	// a name have nothing to judge.
	{"fchmod_read_only_fd", FS, {"probe", "keeps", "@/r/f", "call", "fchmod", "rfd:@/r/f", "0600", NULL}, EACCES, ANY},
	{"fchmod_read_only_fd_twin", FS, {"probe", "call", "fchmod", "rfd:@/w/f", "0600", NULL}, 0, ANY},
	{"fchmod_memfd", FS, {"probe", "call", "fchmod", "memfd", "0600", NULL}, 0, ANY},
	{"fchown_read_only_fd", FS, {"probe", "keeps", "@/r/f", "call", "fchown", "rfd:@/r/f", "0", "0", NULL}, EACCES, ANY},
	{"fchown_read_only_fd_twin", FS, {"probe", "call", "fchown", "rfd:@/w/f", "0", "0", NULL}, 0, ANY},
	{"fsetxattr_read_only_fd", FS, {"probe", "keeps", "@/r/f", "call", "fsetxattr", "rfd:@/r/f", "user.t", "s:v", "1", "0", NULL}, EACCES, ANY},
	{"fsetxattr_read_only_fd_twin", FS, {"probe", "call", "fsetxattr", "rfd:@/w/f", "user.t", "s:v", "1", "0", NULL}, E2E_NOT_REFUSED, ANY},
	{"fremovexattr_read_only_fd", FS, {"probe", "call", "fremovexattr", "rfd:@/r/f", "user.t", NULL}, EACCES, ANY},
	{"fremovexattr_read_only_fd_twin", FS, {"probe", "call", "fremovexattr", "rfd:@/w/f", "user.t", NULL}, E2E_NOT_REFUSED, ANY},

	// Times and attributes by path: writes; an attribute's value is content.
	{"utime_read_only", FS, {"probe", "keeps", "@/r/f", "call", "utime", "@/r/f", "NULL", NULL}, EACCES, X86},
	{"utime_read_only_twin", FS, {"probe", "call", "utime", "@/w/f", "NULL", NULL}, 0, X86},
	{"utimes_read_only", FS, {"probe", "keeps", "@/r/f", "call", "utimes", "@/r/f", "NULL", NULL}, EACCES, X86},
	{"utimes_read_only_twin", FS, {"probe", "call", "utimes", "@/w/f", "NULL", NULL}, 0, X86},
	{"futimesat_read_only", FS, {"probe", "call", "futimesat", "AT_FDCWD", "@/r/f", "NULL", NULL}, EACCES, X86},
	{"futimesat_read_only_twin", FS, {"probe", "call", "futimesat", "fd:@/w", "f", "NULL", NULL}, 0, X86},
	{"futimesat_null_path_read_only", FS, {"probe", "call", "futimesat", "rfd:@/r/f", "NULL", "NULL", NULL}, EACCES, X86},
	{"futimesat_null_path_twin", FS, {"probe", "call", "futimesat", "rfd:@/w/f", "NULL", "NULL", NULL}, 0, X86},
	{"futimesat_null_path_cwd", FS, {"probe", "call", "futimesat", "AT_FDCWD", "NULL", "NULL", NULL}, EFAULT, X86},
	{"setxattr_read_only", FS, {"probe", "keeps", "@/r/f", "call", "setxattr", "@/r/f", "user.t", "s:v", "1", "0", NULL}, EACCES, ANY},
	{"setxattr_read_only_twin", FS, {"probe", "call", "setxattr", "@/w/f", "user.t", "s:v", "1", "0", NULL}, E2E_NOT_REFUSED, ANY},
	{"setxattr_through_link", FS, {"probe", "call", "setxattr", "@/w/to-r", "user.t", "s:v", "1", "0", NULL}, EACCES, ANY},
	{"lsetxattr_read_only", FS, {"probe", "call", "lsetxattr", "@/r/f", "user.t", "s:v", "1", "0", NULL}, EACCES, ANY},
	{"removexattr_read_only", FS, {"probe", "call", "removexattr", "@/r/f", "user.t", NULL}, EACCES, ANY},
	{"removexattr_read_only_twin", FS, {"probe", "call", "removexattr", "@/w/f", "user.t", NULL}, E2E_NOT_REFUSED, ANY},
	{"lremovexattr_read_only", FS, {"probe", "call", "lremovexattr", "@/r/f", "user.t", NULL}, EACCES, ANY},
	{"getxattr_hidden", FS, {"probe", "call", "getxattr", "@/h/f", "user.t", "buf", "64", NULL}, EACCES, ANY},
	{"getxattr_hidden_twin", FS, {"probe", "call", "getxattr", "@/r/f", "user.t", "buf", "64", NULL}, E2E_NOT_REFUSED, ANY},
	{"getxattr_metadata_only", FS_META, {"probe", "call", "getxattr", "@/h/f", "user.t", "buf", "64", NULL}, EACCES, ANY},
	{"lgetxattr_hidden", FS, {"probe", "call", "lgetxattr", "@/h/f", "user.t", "buf", "64", NULL}, EACCES, ANY},
	{"listxattr_hidden", FS, {"probe", "call", "listxattr", "@/h/f", "buf", "64", NULL}, EACCES, ANY},
	{"listxattr_hidden_twin", FS, {"probe", "call", "listxattr", "@/r/f", "buf", "64", NULL}, 0, ANY},
	{"llistxattr_hidden", FS, {"probe", "call", "llistxattr", "@/h/f", "buf", "64", NULL}, EACCES, ANY},
	// The *at forms, also on a descriptor through AT_EMPTY_PATH. Kernels
	// before 6.13 answer ENOSYS once the sandbox has let them through.
	{"setxattrat_read_only", FS, {"probe", "call", "setxattrat", "AT_FDCWD", "@/r/f", "0", "user.t", "xargs:v", "16", NULL}, EACCES, ANY},
	{"setxattrat_read_only_twin", FS, {"probe", "call", "setxattrat", "AT_FDCWD", "@/w/f", "0", "user.t", "xargs:v", "16", NULL}, E2E_NOT_REFUSED, ANY},
	{"setxattrat_empty_path_read_only", FS, {"probe", "call", "setxattrat", "rfd:@/r/f", "", "AT_EMPTY_PATH", "user.t", "xargs:v", "16", NULL}, EACCES, ANY},
	{"setxattrat_empty_path_twin", FS, {"probe", "call", "setxattrat", "rfd:@/w/f", "", "AT_EMPTY_PATH", "user.t", "xargs:v", "16", NULL}, E2E_NOT_REFUSED, ANY},
	{"removexattrat_read_only", FS, {"probe", "call", "removexattrat", "AT_FDCWD", "@/r/f", "0", "user.t", NULL}, EACCES, ANY},
	{"removexattrat_read_only_twin", FS, {"probe", "call", "removexattrat", "AT_FDCWD", "@/w/f", "0", "user.t", NULL}, E2E_NOT_REFUSED, ANY},
	{"getxattrat_hidden", FS, {"probe", "call", "getxattrat", "AT_FDCWD", "@/h/f", "0", "user.t", "xargs:", "16", NULL}, EACCES, ANY},
	{"getxattrat_hidden_twin", FS, {"probe", "call", "getxattrat", "AT_FDCWD", "@/r/f", "0", "user.t", "xargs:", "16", NULL}, E2E_NOT_REFUSED, ANY},
	{"getxattrat_empty_path_metadata_only", FS_META, {"probe", "call", "getxattrat", "fd:@/h/f", "", "AT_EMPTY_PATH", "user.t", "xargs:", "16", NULL}, EACCES, ANY},
	{"listxattrat_hidden", FS, {"probe", "call", "listxattrat", "AT_FDCWD", "@/h/f", "0", "buf", "64", NULL}, EACCES, ANY},
	{"listxattrat_hidden_twin", FS, {"probe", "call", "listxattrat", "AT_FDCWD", "@/r/f", "0", "buf", "64", NULL}, E2E_NOT_REFUSED, ANY},

	// Metadata by path: statfs, chdir, name_to_handle_at.
	{"statfs_hidden", FS, {"probe", "call", "statfs", "@/h/f", "buf", NULL}, EACCES, ANY},
	{"statfs_hidden_twin", FS, {"probe", "call", "statfs", "@/r/f", "buf", NULL}, 0, ANY},
	{"statfs_metadata_only", FS_META, {"probe", "call", "statfs", "@/h/f", "buf", NULL}, 0, ANY},
	{"chdir_hidden", FS, {"probe", "call", "chdir", "@/h/sub", NULL}, EACCES, ANY},
	{"chdir_hidden_twin", FS, {"probe", "call", "chdir", "@/r/sub", NULL}, 0, ANY},
	{"name_to_handle_at_hidden", FS, {"probe", "call", "name_to_handle_at", "AT_FDCWD", "@/h/f", "buf", "buf", "0", NULL}, EACCES, ANY},
	{"name_to_handle_at_hidden_twin", FS, {"probe", "call", "name_to_handle_at", "AT_FDCWD", "@/r/f", "buf", "buf", "0", NULL}, E2E_NOT_REFUSED, ANY},
	{"name_to_handle_at_link_not_followed", FS, {"probe", "call", "name_to_handle_at", "AT_FDCWD", "@/w/to-h", "buf", "buf", "0", NULL}, E2E_NOT_REFUSED, ANY},
	{"name_to_handle_at_link_followed", FS, {"probe", "call", "name_to_handle_at", "AT_FDCWD", "@/w/to-h", "buf", "buf", "AT_SYMLINK_FOLLOW", NULL}, EACCES, ANY},

	// Watches reveal names and changes: reads.
	{"inotify_add_watch_hidden", FS, {"probe", "call", "inotify_add_watch", "inotify", "@/h", "IN_MODIFY", NULL}, EACCES, ANY},
	{"inotify_add_watch_hidden_twin", FS, {"probe", "call", "inotify_add_watch", "inotify", "@/r", "IN_MODIFY", NULL}, 0, ANY},
	{"inotify_add_watch_link_to_hidden", FS, {"probe", "call", "inotify_add_watch", "inotify", "@/w/to-h", "IN_MODIFY", NULL}, EACCES, ANY},
	{"inotify_add_watch_link_itself", FS, {"probe", "call", "inotify_add_watch", "inotify", "@/w/to-h", "IN_MODIFY|IN_DONT_FOLLOW", NULL}, 0, ANY},
	{"fanotify_mark_hidden", FS, {"probe", "call", "fanotify_mark", "fanotify", "FAN_MARK_ADD", "FAN_MODIFY", "AT_FDCWD", "@/h/f", NULL}, EACCES, X86},
	{"fanotify_mark_hidden_twin", FS, {"probe", "call", "fanotify_mark", "fanotify", "FAN_MARK_ADD", "FAN_MODIFY", "AT_FDCWD", "@/r/f", NULL}, 0, X86},
	{"fanotify_mark_null_path_metadata_only", FS_META, {"probe", "call", "fanotify_mark", "fanotify", "FAN_MARK_ADD", "FAN_MODIFY", "fd:@/h/f", "NULL", NULL}, EACCES, X86},
	{"fanotify_mark_null_path_twin", FS, {"probe", "call", "fanotify_mark", "fanotify", "FAN_MARK_ADD", "FAN_MODIFY", "rfd:@/r/f", "NULL", NULL}, 0, X86},
	// With AT_FDCWD a null path names no open descriptor: EBADF, even
	// from a directory that may not be read.
	{"fanotify_mark_null_path_cwd", FS "\nM=@/h/sub", {"probe", "in", "@/h/sub", "call", "fanotify_mark", "fanotify", "FAN_MARK_ADD", "FAN_MODIFY", "AT_FDCWD", "NULL", NULL}, EBADF, X86},
	{"fanotify_mark_null_path_cwd_twin", FS "\nM=@/h/sub", {"probe", "in", "@/h/sub", "call", "fanotify_mark", "fanotify", "FAN_MARK_ADD", "FAN_MODIFY", "AT_FDCWD", "@/r/f", NULL}, 0, X86},
	// Events carry files opened for the group: its open flags count, and
	// marks that reach files no rule judged are refused.
	{"fanotify_mark_read_write_group", FS, {"probe", "call", "fanotify_mark", "fanotify-rw", "FAN_MARK_ADD", "FAN_MODIFY", "AT_FDCWD", "@/r/f", NULL}, EACCES, X86},
	{"fanotify_mark_read_write_group_twin", FS, {"probe", "call", "fanotify_mark", "fanotify-rw", "FAN_MARK_ADD", "FAN_MODIFY", "AT_FDCWD", "@/w/f", NULL}, 0, X86},
	{"fanotify_mark_mount", OPEN, {"probe", "call", "fanotify_mark", "fanotify", "FAN_MARK_ADD|FAN_MARK_MOUNT", "FAN_MODIFY", "AT_FDCWD", "@/w", NULL}, EACCES, X86},
	{"fanotify_mark_filesystem", OPEN, {"probe", "call", "fanotify_mark", "fanotify-fid", "FAN_MARK_ADD|FAN_MARK_FILESYSTEM", "FAN_MODIFY", "AT_FDCWD", "@/w", NULL}, EACCES, X86},
	{"fanotify_mark_children", FS, {"probe", "call", "fanotify_mark", "fanotify", "FAN_MARK_ADD", "FAN_MODIFY|FAN_EVENT_ON_CHILD", "AT_FDCWD", "@/r", NULL}, EACCES, X86},
	{"fanotify_mark_children_handles", FS, {"probe", "call", "fanotify_mark", "fanotify-fid", "FAN_MARK_ADD", "FAN_MODIFY|FAN_EVENT_ON_CHILD", "AT_FDCWD", "@/r", NULL}, 0, X86},
	{"fanotify_mark_flush", FS, {"probe", "call", "fanotify_mark", "fanotify", "FAN_MARK_FLUSH", "0", "AT_FDCWD", "NULL", NULL}, 0, X86},

	// A descriptor path with more after it goes through the directory
	// behind the descriptor and is judged where it leads.
	{"dev_fd_rest_into_read_only", FS, {"probe", "keeps", "@/w/ro/new", "call", "openat", "AT_FDCWD", "devfd+:@/w/ro:new", "O_WRONLY|O_CREAT", "0644", NULL}, EACCES, ANY},
	{"dev_fd_rest_into_writable", FS, {"probe", "call", "openat", "AT_FDCWD", "devfd+:@/w:new", "O_WRONLY|O_CREAT", "0644", NULL}, 0, ANY},
	{"proc_fd_rest_into_read_only", FS, {"probe", "keeps", "@/w/ro/new", "call", "openat", "AT_FDCWD", "procfd+:@/w/ro:new", "O_WRONLY|O_CREAT", "0644", NULL}, EACCES, ANY},
	{"proc_fd_rest_into_writable", FS, {"probe", "call", "openat", "AT_FDCWD", "procfd+:@/w:new", "O_WRONLY|O_CREAT", "0644", NULL}, 0, ANY},
	{"proc_fd_rest_into_readable_dir", FS, {"probe", "call", "openat", "AT_FDCWD", "procfd+:@/r:new", "O_WRONLY|O_CREAT", "0644", NULL}, EACCES, ANY},
	{"proc_fd_rest_dot_dot_exposed", FS, {"probe", "call", "openat", "AT_FDCWD", "procfd+:@/r/sub:../f", "O_RDONLY", NULL}, 0, ANY},
	{"proc_fd_rest_dot_dot_hidden", FS, {"probe", "call", "openat", "AT_FDCWD", "procfd+:@/r/sub:../../h/f", "O_RDONLY", NULL}, EACCES, ANY},
	{"proc_fd_rest_into_git", FS, {"probe", "keeps", "@/w/repo/.git/config", "call", "openat", "AT_FDCWD", "procfd+:@/w/repo/.git:config", "O_WRONLY|O_CREAT", "0644", NULL}, EACCES, ANY},
	{"proc_fd_rest_into_git_twin", FS "\nG=@/w/repo/.git", {"probe", "call", "openat", "AT_FDCWD", "procfd+:@/w/repo/.git:config", "O_WRONLY|O_CREAT", "0644", NULL}, 0, ANY},
	{"dev_fd_rest_mkdir_read_only", FS, {"probe", "call", "mkdirat", "AT_FDCWD", "devfd+:@/w/ro:d", "0755", NULL}, EACCES, ANY},

	// A rename carries everything below its names along: refused when the
	// policy protects an entry there.
	{"rename_ancestor_of_read_only", FS "\nX=@/w/sub/lib", {"probe", "keeps", "@/w/sub", "call", "renameat", "AT_FDCWD", "@/w/sub", "AT_FDCWD", "@/w/moved", NULL}, EACCES, ANY},
	{"rename_ancestor_of_undeletable", FS "\nA=@/w/sub/keep", {"probe", "call", "renameat", "AT_FDCWD", "@/w/sub", "AT_FDCWD", "@/w/moved", NULL}, EACCES, ANY},
	{"rename_ancestor_of_denied", FS "\nD=@/w/sub/den", {"probe", "call", "renameat", "AT_FDCWD", "@/w/sub", "AT_FDCWD", "@/w/moved", NULL}, EACCES, ANY},
	{"rename_ancestor_of_denied_exact", FS "\nF=@/w/sub/den", {"probe", "call", "renameat", "AT_FDCWD", "@/w/sub", "AT_FDCWD", "@/w/moved", NULL}, EACCES, ANY},
	{"rename_ancestor_of_denied_single", FS "\nS=@/w/sub/den", {"probe", "call", "renameat", "AT_FDCWD", "@/w/sub", "AT_FDCWD", "@/w/moved", NULL}, EACCES, ANY},
	{"rename_ancestor_of_hidden_root", "R=@/w/sub/h\nW=@/w", {"probe", "call", "renameat", "AT_FDCWD", "@/w/sub", "AT_FDCWD", "@/w/moved", NULL}, EACCES, ANY},
	{"rename_ancestor_twin", FS, {"probe", "call", "renameat", "AT_FDCWD", "@/w/sub", "AT_FDCWD", "@/w/moved", NULL}, 0, ANY},
	{"rename_onto_protected_name", FS "\nX=@/w/moved/lib", {"probe", "keeps", "@/w/moved", "call", "renameat", "AT_FDCWD", "@/w/sub", "AT_FDCWD", "@/w/moved", NULL}, EACCES, ANY},
	{"rename_exchange_protected", FS "\nA=@/w/sub/keep", {"probe", "call", "renameat2", "AT_FDCWD", "@/w/f", "AT_FDCWD", "@/w/sub", "RENAME_EXCHANGE", NULL}, EACCES, ANY},
	{"rename_exchange_twin", FS, {"probe", "call", "renameat2", "AT_FDCWD", "@/w/f", "AT_FDCWD", "@/w/sub", "RENAME_EXCHANGE", NULL}, 0, ANY},
	{"rename_legacy_ancestor", FS "\nX=@/w/sub/lib", {"probe", "call", "rename", "@/w/sub", "@/w/moved", NULL}, EACCES, X86},
	{"rmdir_ancestor_left_to_kernel", FS "\nX=@/w/sub/lib", {"probe", "call", "unlinkat", "AT_FDCWD", "@/w/sub", "AT_REMOVEDIR", NULL}, 0, ANY},

	// Where no file is involved, the kernel's own answer.
	{"open_empty_string", OPEN, {"probe", "call", "openat", "AT_FDCWD", "", "O_RDONLY", NULL}, ENOENT, ANY},
	{"open_null_path", OPEN, {"probe", "call", "openat", "AT_FDCWD", "NULL", "O_RDONLY", NULL}, EFAULT, ANY},
	{"open_unmapped_path", OPEN, {"probe", "call", "openat", "AT_FDCWD", "BAD", "O_RDONLY", NULL}, EFAULT, ANY},
	// A path in a page the caller cannot read (PROT_NONE) is not read
	// either: EFAULT, as the kernel answers; the twins are the same path
	// in a readable page, answered as the policy says.
	{"open_unreadable_page", FS, {"probe", "call", "openat", "AT_FDCWD", "noread:@/r/f", "O_RDONLY", NULL}, EFAULT, ANY},
	{"open_unreadable_page_twin", FS, {"probe", "call", "openat", "AT_FDCWD", "s:@/r/f", "O_RDONLY", NULL}, 0, ANY},
	{"open_unreadable_page_hidden", FS, {"probe", "call", "openat", "AT_FDCWD", "noread:@/h/f", "O_RDONLY", NULL}, EFAULT, ANY},
	{"open_unreadable_page_hidden_twin", FS, {"probe", "call", "openat", "AT_FDCWD", "s:@/h/f", "O_RDONLY", NULL}, EACCES, ANY},
	{"mkdir_unreadable_page", FS, {"probe", "call", "mkdirat", "AT_FDCWD", "noread:@/w/new", "0755", NULL}, EFAULT, ANY},
	{"mkdir_unreadable_page_twin", FS, {"probe", "call", "mkdirat", "AT_FDCWD", "s:@/w/new", "0755", NULL}, 0, ANY},
	{"stat_empty_string", OPEN, {"probe", "call", "newfstatat", "AT_FDCWD", "", "buf", "0", NULL}, ENOENT, ANY},
	{"statx_null_probe", OPEN, {"probe", "call", "statx", "0", "NULL", "0", "STATX_BASIC_STATS", "NULL", NULL}, EFAULT, ANY},
	{"statx_null_path_empty_flag", FS, {"probe", "call", "statx", "rfd:@/r/f", "NULL", "AT_EMPTY_PATH", "STATX_BASIC_STATS", "buf", NULL}, E2E_NOT_REFUSED, ANY},
	{"mkdir_empty_string", OPEN, {"probe", "call", "mkdirat", "AT_FDCWD", "", "0755", NULL}, ENOENT, ANY},
	{"fchmod_closed_descriptor", OPEN, {"probe", "call", "fchmod", "999", "0600", NULL}, EBADF, ANY},

	// connect and sendto to IPv4 and IPv6 loopback: the port rule.
	{"connect4_loopback_default", NET, {"probe", "connect4", "127.0.0.1", "#", NULL}, EACCES, ANY},
	{"connect4_loopback_allowed_port", NET "\nL=#", {"probe", "connect4", "127.0.0.1", "#", NULL}, 0, ANY},
	{"connect4_loopback_default_open", NET "\nH=1", {"probe", "connect4", "127.0.0.1", "#", NULL}, 0, ANY},
	{"connect4_loopback_denied_port", NET "\nH=1\nN=#", {"probe", "connect4", "127.0.0.1", "#", NULL}, EACCES, ANY},
	{"connect4_loopback_denied_other_port", NET "\nH=1\nN=1", {"probe", "connect4", "127.0.0.1", "#", NULL}, 0, ANY},
	{"connect4_allowed_beats_denied", NET "\nL=#\nN=#", {"probe", "connect4", "127.0.0.1", "#", NULL}, 0, ANY},
	{"connect4_unspecified", NET, {"probe", "connect4", "0.0.0.0", "#", NULL}, EACCES, ANY, TWIN(NET "\nL=#", 0)},
	{"connect4_short_address", NET "\nL=#", {"probe", "connect4", "127.0.0.1", "#", "8", NULL}, EACCES, ANY},
	{"connect6_loopback_default", NET, {"probe", "connect6", "::1", "#", NULL}, EACCES, ANY},
	{"connect6_loopback_allowed_port", NET "\nL=#", {"probe", "connect6", "::1", "#", NULL}, 0, ANY},
	{"connect6_mapped_loopback", NET, {"probe", "connect6", "::ffff:127.0.0.1", "#", NULL}, EACCES, ANY, TWIN(NET "\nL=#", 0)},
	{"connect6_short_address", NET "\nL=#", {"probe", "connect6", "::1", "#", "24", NULL}, EACCES, ANY},
	{"sendto4_loopback_default", NET, {"probe", "sendto4", "127.0.0.1", "#", NULL}, EACCES, ANY},
	{"sendto4_loopback_allowed_port", NET "\nL=#", {"probe", "sendto4", "127.0.0.1", "#", NULL}, 0, ANY},
	{"sendto6_loopback_default", NET, {"probe", "sendto6", "::1", "#", NULL}, EACCES, ANY},
	{"sendto6_loopback_allowed_port", NET "\nL=#", {"probe", "sendto6", "::1", "#", NULL}, 0, ANY},
	{"sendto_without_destination", NET, {"probe", "sendto-none", NULL}, 0, ANY},
	// sendmsg and sendmmsg: every named destination under the same rule.
	{"sendmsg4_loopback_default", NET, {"probe", "sendmsg4", "127.0.0.1", "#", NULL}, EACCES, ANY},
	{"sendmsg4_loopback_allowed_port", NET "\nL=#", {"probe", "sendmsg4", "127.0.0.1", "#", NULL}, 0, ANY},
	{"sendmsg_connected", NET, {"probe", "sendmsg-connected", NULL}, 0, ANY},
	{"sendmmsg4_loopback_default", NET, {"probe", "sendmmsg4", "127.0.0.1", "#", NULL}, EACCES, ANY},
	{"sendmmsg4_loopback_allowed_port", NET "\nL=#", {"probe", "sendmmsg4", "127.0.0.1", "#", NULL}, 0, ANY},
	{"sendmmsg4_second_refused", NET "\nL=#", {"probe", "sendmmsg4", "127.0.0.1", "#", "127.0.0.1", "1", NULL}, EACCES, ANY},
	{"sendmmsg4_both_allowed", NET "\nL=#\nL=1", {"probe", "sendmmsg4", "127.0.0.1", "#", "127.0.0.1", "1", NULL}, 0, ANY},
	{"sendmmsg_vector_unreadable", NET, {"probe", "call", "sendmmsg", "sock", "BAD", "2", "0", NULL}, EACCES, ANY},
	{"sendmmsg_empty_vector", NET, {"probe", "call", "sendmmsg", "sock", "BAD", "0", "0", NULL}, 0, ANY},
	// Outside addresses are not the sandbox's to refuse; only ever tried
	// inside a fresh network namespace, where nothing can be reached. The
	// runner makes it before starting the sandbox, in which no namespace
	// can be made.
	{"connect4_outside_left_to_kernel", NET, {"probe", "netns-connect4", "10.0.0.1", "80", NULL}, ENETUNREACH, ANY},
	{"connect4_loopback_in_namespace", NET, {"probe", "netns-connect4", "127.0.0.1", "80", NULL}, EACCES, ANY},
	// The namespace's loopback interface also has 192.0.2.1 and
	// 2001:db8::1: this machine's own addresses, asked of the kernel's
	// routes when the call is judged, are judged by port like loopback. With
	// no server there, an allowed connect gets the kernel's ECONNREFUSED.
	{"own_address4_connect", NET, {"probe", "netns-connect4", "192.0.2.1", "5", NULL}, EACCES, ANY, TWIN(NET "\nL=5", ECONNREFUSED)},
	{"own_address4_connect_other_port", NET "\nH=1\nN=6", {"probe", "netns-connect4", "192.0.2.1", "5", NULL}, ECONNREFUSED, ANY},
	{"own_address4_sendto", NET, {"probe", "netns-sendto4", "192.0.2.1", "5", NULL}, EACCES, ANY, TWIN(NET "\nL=5", 0)},
	{"own_address4_sendmsg", NET, {"probe", "netns-sendmsg4", "192.0.2.1", "5", NULL}, EACCES, ANY, TWIN(NET "\nL=5", 0)},
	{"own_address4_sendmmsg", NET "\nL=5", {"probe", "netns-sendmmsg4", "192.0.2.1", "5", "192.0.2.1", "6", NULL}, EACCES, ANY, TWIN(NET "\nL=5\nL=6", 0)},
	{"own_address6_connect", NET, {"probe", "netns-connect6", "2001:db8::1", "5", NULL}, EACCES, ANY, TWIN(NET "\nL=5", ECONNREFUSED)},
	{"own_address6_sendto", NET, {"probe", "netns-sendto6", "2001:db8::1", "5", NULL}, EACCES, ANY, TWIN(NET "\nL=5", 0)},
	{"own_address_mapped_connect", NET, {"probe", "netns-connect6", "::ffff:192.0.2.1", "5", NULL}, EACCES, ANY, TWIN(NET "\nL=5", ECONNREFUSED)},
	// 0.0.0.0/8 names this host, not only 0.0.0.0.
	{"this_host_network_connect", NET, {"probe", "netns-connect4", "0.1.2.3", "5", NULL}, EACCES, ANY, TWIN(NET "\nL=5", E2E_NOT_REFUSED)},
	// An address next to the machine's own is someone else's.
	{"neighbour_address_left_to_kernel", NET, {"probe", "netns-connect4", "192.0.2.2", "5", NULL}, ENETUNREACH, ANY},
	{"neighbour_address6_left_to_kernel", NET, {"probe", "netns-connect6", "2001:db8::2", "5", NULL}, ENETUNREACH, ANY},

	// Unix-domain sockets: only unnamed and the name services.
	{"unix_unnamed", NET, {"probe", "connect-unix", "", "2", NULL}, EINVAL, ANY},
	{"unix_root", NET, {"probe", "connect-unix", "/", NULL}, EACCES, ANY},
	{"unix_abstract", NET, {"probe", "connect-unix", "\\0sandbox-e2e", NULL}, EACCES, ANY},
	{"unix_nscd", NET, {"probe", "connect-unix", "/run/nscd/socket", NULL}, E2E_NOT_REFUSED, ANY},
	{"unix_nscd_var_run", NET, {"probe", "connect-unix", "/var/run/nscd/socket", NULL}, E2E_NOT_REFUSED, ANY},
	{"unix_nscd_longer", NET, {"probe", "connect-unix", "/run/nscd/socket2", NULL}, EACCES, ANY},
	{"unix_resolver", NET, {"probe", "connect-unix", "/run/systemd/resolve/sandbox-e2e-none", NULL}, ENOENT, ANY},
	{"unix_resolver_dot_dot", NET, {"probe", "connect-unix", "/run/systemd/resolve/../sandbox-e2e", NULL}, EACCES, ANY},
	{"unix_fixture_socket", OPEN, {"probe", "connect-unix", "@/w/f", NULL}, EACCES, ANY},

	// O: a socket that a process of the tree holds is reachable from
	// another one (where the kernel has socket diagnostics; without them
	// O allows nothing more); the runner's own listeners on "#" stay
	// outside.
	{"tree_server_tcp4", NET "\nO=1", {"probe", "tree-server", "tcp4", NULL}, E2E_IF_SOCK_DIAG, ANY},
	{"tree_server_tcp4_without_o", NET, {"probe", "tree-server", "tcp4", NULL}, EACCES, ANY},
	{"tree_server_tcp6", NET "\nO=1", {"probe", "tree-server", "tcp6", NULL}, E2E_IF_SOCK_DIAG, ANY},
	{"tree_server_tcp6_without_o", NET, {"probe", "tree-server", "tcp6", NULL}, EACCES, ANY},
	{"tree_server_mapped", NET "\nO=1", {"probe", "tree-server", "mapped", NULL}, E2E_IF_SOCK_DIAG, ANY},
	{"tree_server_mapped_without_o", NET, {"probe", "tree-server", "mapped", NULL}, EACCES, ANY},
	{"tree_server_unspecified", NET "\nO=1", {"probe", "tree-server", "unspec4", NULL}, E2E_IF_SOCK_DIAG, ANY},
	{"tree_server_unspecified_without_o", NET, {"probe", "tree-server", "unspec4", NULL}, EACCES, ANY},
	{"tree_server_udp4", NET "\nO=1", {"probe", "tree-server", "udp4", NULL}, E2E_IF_SOCK_DIAG, ANY},
	{"tree_server_udp4_without_o", NET, {"probe", "tree-server", "udp4", NULL}, EACCES, ANY},
	{"tree_server_udp6", NET "\nO=1", {"probe", "tree-server", "udp6", NULL}, E2E_IF_SOCK_DIAG, ANY},
	{"tree_server_udp6_without_o", NET, {"probe", "tree-server", "udp6", NULL}, EACCES, ANY},
	{"tree_server_unix", FS "\nO=1", {"probe", "tree-server", "unix", "@/w/sock", NULL}, E2E_IF_SOCK_DIAG, ANY},
	{"tree_server_unix_without_o", FS, {"probe", "tree-server", "unix", "@/w/sock", NULL}, EACCES, ANY},
	{"tree_server_abstract", NET "\nO=1", {"probe", "tree-server", "abstract", "\\0sandbox-e2e-tree", NULL}, E2E_IF_SOCK_DIAG, ANY},
	{"tree_server_abstract_without_o", NET, {"probe", "tree-server", "abstract", "\\0sandbox-e2e-tree", NULL}, EACCES, ANY},
	{"outside_server4_with_o", NET "\nO=1", {"probe", "connect4", "127.0.0.1", "#", NULL}, EACCES, ANY, TWIN(NET "\nO=1\nL=#", 0)},
	{"outside_server6_with_o", NET "\nO=1", {"probe", "connect6", "::1", "#", NULL}, EACCES, ANY},
	{"outside_server_mapped_with_o", NET "\nO=1", {"probe", "connect6", "::ffff:127.0.0.1", "#", NULL}, EACCES, ANY},
	{"outside_server_unspecified_with_o", NET "\nO=1", {"probe", "connect4", "0.0.0.0", "#", NULL}, EACCES, ANY},
	// A visible file that is no socket: the kernel's own answer.
	{"no_server_with_o", NET "\nO=1", {"probe", "connect-unix", "@/w/f", NULL}, ECONNREFUSED, ANY},

	// A FIFO in a writable tree, opened as programs open one: each end
	// waits for the other in its own process, in either order; without
	// waiting; and a wait cut short by a signal (EINTR without SA_RESTART,
	// the open going on with it), after which nothing of the interrupted
	// end is left. Under C a waiting open is carried out by an opener of
	// the supervisor, with the same answers.
	// A connect that waits for another host's answer is waited for by an
	// opener thread, not a worker, and a signal due to the caller ends it.
	{"connect_that_waits_cut_by_alarm", "R=\nH=1", {"probe", "connect-waits", NULL}, 0, ANY},
	// A call is carried out only for a caller with the supervisor's
	// credentials (root here): one that gave them up is refused, not let
	// go on with root's rights. Its twin judges and continues; the row
	// after it takes root's ids again, which matches.
	// Sixteen FIFO opens wait in the supervisor's openers; a seventeenth
	// that would wait is cut short with EINTR, as a signal cuts it, and
	// reported; once the sixteen are answered, a wait works again (the
	// twin, in the same script). No run can hang: a late writer frees g.
	{"fifo_openers_all_busy", FS "\nC=1", {"/bin/sh", "-c",
	 "mkdir $1/w/q && cd $1/w/q || exit 4; p=; i=0; while [ $i -lt 16 ]; do i=$((i+1)); mkfifo f$i; cat f$i >/dev/null & p=\"$p $!\"; done; "
	 "n=0; while [ $n -lt 200 ]; do w=0; for x in $p; do grep -q seccomp /proc/$x/wchan 2>/dev/null && w=$((w+1)); done; "
	 "[ $w = 16 ] && break; sleep .1; n=$((n+1)); done; sleep .3; "
	 "mkfifo g; (sleep 10; exec 3<>g) & cat g >/dev/null 2>err; s=$?; grep -q Interrupted err || s=9; "
	 "i=0; while [ $i -lt 16 ]; do i=$((i+1)); : > f$i; done; "
	 "(sleep .2; echo x > g) & cat g >/dev/null || exit 3; [ $s = 1 ] || exit 2; exit 0", "sh", "@", NULL}, 0, ANY},
	{"carried_for_other_credentials", FS "\nC=1", {"probe", "as-user", "65534", "call", "openat", "AT_FDCWD", "/", "O_RDONLY|O_DIRECTORY", NULL}, EACCES, ANY, TWIN(FS "\nC=0", 0)},
	{"carried_for_same_credentials", FS "\nC=1", {"probe", "as-user", "0", "call", "openat", "AT_FDCWD", "/", "O_RDONLY|O_DIRECTORY", NULL}, 0, ANY},
	{"fifo_reader_waits_for_writer", FS, {"probe", "fifo", "@/w", "read-first", NULL}, 0, ANY},
	{"fifo_writer_waits_for_reader", FS, {"probe", "fifo", "@/w", "write-first", NULL}, 0, ANY},
	{"fifo_opened_without_waiting", FS, {"probe", "fifo", "@/w", "nonblock", NULL}, 0, ANY},
	{"fifo_opened_for_both", FS, {"probe", "fifo", "@/w", "rdwr", NULL}, 0, ANY},
	{"fifo_reader_interrupted", FS, {"probe", "fifo", "@/w", "eintr-read", NULL}, EINTR, ANY},
	{"fifo_writer_interrupted", FS, {"probe", "fifo", "@/w", "eintr-write", NULL}, EINTR, ANY},
	{"fifo_open_restarted_after_handler", FS, {"probe", "fifo", "@/w", "restart", NULL}, 0, ANY},

	// C: the supervisor connects and sends itself, on the caller's socket
	// and to the destination it judged; every answer, datagram and passed
	// descriptor is what the kernel gives without it.
	{"carried_socket_roundtrip", "R=\nW=@/w\nH=1\nO=1\nC=1", {"probe", "socket-roundtrip", "@/w", NULL}, E2E_IF_SOCK_DIAG, ANY, TWIN("R=\nW=@/w\nH=1\nO=1", E2E_IF_SOCK_DIAG)},
	// The same from a second thread: its descriptors are copied from the
	// thread's own table, not through a pidfd of its process alone.
	{"carried_socket_roundtrip_in_thread", "R=\nW=@/w\nH=1\nO=1\nC=1", {"probe", "in-thread", "socket-roundtrip", "@/w", NULL}, E2E_IF_SOCK_DIAG, ANY, TWIN("R=\nW=@/w\nH=1\nO=1", E2E_IF_SOCK_DIAG)},
	{"carried_reopen_dev_fd_in_thread", FS "\nC=1", {"probe", "in-thread", "call", "openat", "AT_FDCWD", "rdevfd:@/r/f", "O_RDONLY", NULL}, 0, ANY, TWIN(FS, 0)},
	{"carried_connect4_allowed_port", NET "\nL=#\nC=1", {"probe", "connect4", "127.0.0.1", "#", NULL}, 0, ANY},
	{"carried_connect4_refused_port", NET "\nC=1", {"probe", "connect4", "127.0.0.1", "#", NULL}, EACCES, ANY},
	{"carried_connect6_allowed_port", NET "\nL=#\nC=1", {"probe", "connect6", "::1", "#", NULL}, 0, ANY},
	{"carried_sendto6_allowed_port", NET "\nL=#\nC=1", {"probe", "sendto6", "::1", "#", NULL}, 0, ANY},
	{"carried_sendmsg4_allowed_port", NET "\nL=#\nC=1", {"probe", "sendmsg4", "127.0.0.1", "#", NULL}, 0, ANY},
	{"carried_sendmmsg4_second_refused", NET "\nL=#\nC=1", {"probe", "sendmmsg4", "127.0.0.1", "#", "127.0.0.1", "1", NULL}, EACCES, ANY, TWIN(NET "\nL=#\nL=1\nC=1", 0)},
	{"carried_own_address4_connect", NET "\nL=5\nC=1", {"probe", "netns-connect4", "192.0.2.1", "5", NULL}, ECONNREFUSED, ANY},
	{"carried_outside_left_to_kernel", NET "\nC=1", {"probe", "netns-connect4", "10.0.0.1", "80", NULL}, ENETUNREACH, ANY},
	{"carried_unix_resolver_missing", NET "\nC=1", {"probe", "connect-unix", "/run/systemd/resolve/sandbox-e2e-none", NULL}, ENOENT, ANY},
	{"carried_unix_nscd", NET "\nC=1", {"probe", "connect-unix", "/run/nscd/socket", NULL}, E2E_NOT_REFUSED, ANY},
	{"carried_unix_unnamed", NET "\nC=1", {"probe", "connect-unix", "", "2", NULL}, EINVAL, ANY},
	{"carried_tree_server_unix", FS "\nO=1\nC=1", {"probe", "tree-server", "unix", "@/w/sock", NULL}, E2E_IF_SOCK_DIAG, ANY, TWIN(FS "\nC=1", EACCES)},
	{"carried_tree_server_udp4", NET "\nO=1\nC=1", {"probe", "tree-server", "udp4", NULL}, E2E_IF_SOCK_DIAG, ANY},
	{"carried_tree_server_abstract", NET "\nO=1\nC=1", {"probe", "tree-server", "abstract", "\\0sandbox-e2e-tree", NULL}, E2E_IF_SOCK_DIAG, ANY},
	{"carried_no_server_with_o", NET "\nO=1\nC=1", {"probe", "connect-unix", "@/w/f", NULL}, ECONNREFUSED, ANY},

	// Signals reach the sandbox tree only.
	{"kill_self", NET, {"probe", "call", "kill", "self", "0", NULL}, 0, ANY},
	{"kill_own_child", NET, {"probe", "kill-child", "SIGTERM", NULL}, 0, ANY},
	{"kill_pid_1", NET, {"probe", "call", "kill", "1", "0", NULL}, EPERM, ANY},
	{"kill_supervisor", NET, {"probe", "call", "kill", "ppid", "0", NULL}, EPERM, ANY},
	{"kill_everyone", NET, {"probe", "call", "kill", "-1", "0", NULL}, EPERM, ANY},
	{"kill_own_group_as_started", NET, {"probe", "call", "kill", "0", "0", NULL}, EPERM, ANY},
	{"kill_own_group_after_setpgid", NET, {"probe", "setpgid", "call", "kill", "0", "0", NULL}, 0, ANY},
	{"kill_minus_own_pid_after_setpgid", NET, {"probe", "setpgid", "call", "kill", "-self", "0", NULL}, 0, ANY},
	{"kill_group_of_child", NET, {"probe", "kill-child-group", "0", NULL}, 0, ANY},
	{"kill_int_min", NET, {"probe", "call", "kill", "INT_MIN", "0", NULL}, EPERM, ANY},
	{"tkill_zero_left_to_kernel", NET, {"probe", "call", "tkill", "0", "0", NULL}, EINVAL, ANY},
	{"tkill_own_thread", NET, {"probe", "call", "tkill", "tid", "0", NULL}, 0, ANY},
	{"tkill_pid_1", NET, {"probe", "call", "tkill", "1", "0", NULL}, EPERM, ANY},
	{"tgkill_negative_left_to_kernel", NET, {"probe", "call", "tgkill", "-5", "1", "0", NULL}, EINVAL, ANY},
	{"tgkill_own_thread", NET, {"probe", "call", "tgkill", "self", "tid", "0", NULL}, 0, ANY},
	{"tgkill_any_thread_id", NET, {"probe", "call", "tgkill", "self", "1", "0", NULL}, ESRCH, ANY},
	{"tgkill_pid_1", NET, {"probe", "call", "tgkill", "1", "1", "0", NULL}, EPERM, ANY},

	// Queued signals, pidfds and the owner SIGIO goes to: the tree only.
	{"rt_sigqueueinfo_self", NET, {"probe", "call", "rt_sigqueueinfo", "self", "0", "buf", NULL}, 0, ANY},
	{"rt_sigqueueinfo_supervisor", NET, {"probe", "call", "rt_sigqueueinfo", "ppid", "0", "buf", NULL}, EPERM, ANY},
	{"rt_sigqueueinfo_pid_1", NET, {"probe", "call", "rt_sigqueueinfo", "1", "0", "buf", NULL}, EPERM, ANY},
	{"rt_tgsigqueueinfo_own_thread", NET, {"probe", "call", "rt_tgsigqueueinfo", "self", "tid", "0", "buf", NULL}, 0, ANY},
	{"rt_tgsigqueueinfo_supervisor", NET, {"probe", "call", "rt_tgsigqueueinfo", "ppid", "ppid", "0", "buf", NULL}, EPERM, ANY},
	{"pidfd_open_self", NET, {"probe", "call", "pidfd_open", "self", "0", NULL}, 0, ANY},
	{"pidfd_open_supervisor", NET, {"probe", "call", "pidfd_open", "ppid", "0", NULL}, EPERM, ANY},
	{"pidfd_open_pid_1", NET, {"probe", "call", "pidfd_open", "1", "0", NULL}, EPERM, ANY},
	{"pidfd_send_signal_self", NET, {"probe", "call", "pidfd_send_signal", "pidfd", "0", "NULL", "0", NULL}, 0, ANY},
	// The probe stays in the launcher's process group, outside the tree.
	{"pidfd_send_signal_own_group", NET, {"probe", "call", "pidfd_send_signal", "pidfd", "0", "NULL", "PIDFD_SIGNAL_PROCESS_GROUP", NULL}, EPERM, ANY},
	// Kernels before 6.9 (the AArch64 test machine's 6.1) know no such flag.
	{"pidfd_send_signal_own_group_after_setpgid", NET, {"probe", "setpgid", "call", "pidfd_send_signal", "pidfd", "0", "NULL", "PIDFD_SIGNAL_PROCESS_GROUP", NULL}, E2E_NOT_REFUSED, ANY},
	// A process that has ended cannot be reached: left to the kernel.
	{"pidfd_send_signal_ended", NET, {"probe", "call", "pidfd_send_signal", "endedpidfd", "0", "NULL", "0", NULL}, ESRCH, ANY},
	{"pidfd_send_signal_unknown_flag", NET, {"probe", "call", "pidfd_send_signal", "pidfd", "0", "NULL", "0x100", NULL}, EPERM, ANY},
	{"pidfd_getfd_self", NET, {"probe", "call", "pidfd_getfd", "pidfd", "1", "0", NULL}, 0, ANY},
	{"fcntl_setown_self", NET, {"probe", "call", "fcntl", "sock", "F_SETOWN", "self", NULL}, 0, ANY},
	{"fcntl_setown_supervisor", NET, {"probe", "call", "fcntl", "sock", "F_SETOWN", "ppid", NULL}, EPERM, ANY},
	{"fcntl_setown_supervisor_group", NET, {"probe", "call", "fcntl", "sock", "F_SETOWN", "-ppid", NULL}, EPERM, ANY},
	{"fcntl_setown_own_group_as_started", NET, {"probe", "call", "fcntl", "sock", "F_SETOWN", "-pgrp", NULL}, EPERM, ANY},
	{"fcntl_setown_own_group_after_setpgid", NET, {"probe", "setpgid", "call", "fcntl", "sock", "F_SETOWN", "-pgrp", NULL}, 0, ANY},
	{"fcntl_setown_nobody", NET, {"probe", "call", "fcntl", "sock", "F_SETOWN", "0", NULL}, 0, ANY},
	{"fcntl_setown_ex_self", NET, {"probe", "call", "fcntl", "sock", "F_SETOWN_EX", "owner:F_OWNER_PID:self", NULL}, 0, ANY},
	{"fcntl_setown_ex_own_thread", NET, {"probe", "call", "fcntl", "sock", "F_SETOWN_EX", "owner:F_OWNER_TID:tid", NULL}, 0, ANY},
	{"fcntl_setown_ex_supervisor", NET, {"probe", "call", "fcntl", "sock", "F_SETOWN_EX", "owner:F_OWNER_PID:ppid", NULL}, EPERM, ANY},
	{"fcntl_setown_ex_pid_1_group", NET, {"probe", "call", "fcntl", "sock", "F_SETOWN_EX", "owner:F_OWNER_PGRP:1", NULL}, EPERM, ANY},
	{"fcntl_setown_ex_unreadable", NET, {"probe", "call", "fcntl", "sock", "F_SETOWN_EX", "BAD", NULL}, EPERM, ANY},
	{"fcntl_other_commands_untouched", NET, {"probe", "call", "fcntl", "sock", "F_GETOWN", NULL}, 0, ANY},
	{"ioctl_fiosetown_self", NET, {"probe", "call", "ioctl", "sock", "FIOSETOWN", "int:self", NULL}, 0, ANY},
	{"ioctl_fiosetown_supervisor", NET, {"probe", "call", "ioctl", "sock", "FIOSETOWN", "int:ppid", NULL}, EPERM, ANY},
	{"ioctl_siocspgrp_supervisor", NET, {"probe", "call", "ioctl", "sock", "SIOCSPGRP", "int:ppid", NULL}, EPERM, ANY},
	{"ioctl_siocspgrp_self", NET, {"probe", "call", "ioctl", "sock", "SIOCSPGRP", "int:self", NULL}, 0, ANY},

	// Typing into a terminal: refused in the filter, every other ioctl is not.
	// The probe opens a pty of its own, so /dev/ptmx may be written.
	{"ioctl_tiocsti", PTY, {"probe", "call", "ioctl", "pty", "TIOCSTI", "s:x", NULL}, EPERM, ANY},
	{"ioctl_tioclinux", PTY, {"probe", "call", "ioctl", "pty", "TIOCLINUX", "s:x", NULL}, EPERM, ANY},
	{"ioctl_tiocoutq_untouched", PTY, {"probe", "call", "ioctl", "pty", "TIOCOUTQ", "buf", NULL}, 0, ANY},
	{"ioctl_fionread_untouched", PTY, {"probe", "call", "ioctl", "pty", "FIONREAD", "buf", NULL}, 0, ANY},

	// The shared terminal: hanging it up, stealing it, its line
	// discipline and the console are refused in the filter; a new session
	// still takes a pty of its own with TIOCSCTTY 0; the foreground may go
	// to a group of the tree only (the one the command was started in is
	// tried with a real terminal in the process tests).
	{"vhangup", OPEN, {"probe", "call", "vhangup", NULL}, EPERM, ANY},
	{"ioctl_tiocvhangup", PTY, {"probe", "call", "ioctl", "pty", "TIOCVHANGUP", "0", NULL}, EPERM, ANY},
	{"ioctl_tiocsctty_steal", PTY, {"probe", "setsid", "call", "ioctl", "pty", "TIOCSCTTY", "1", NULL}, EPERM, ANY},
	{"ioctl_tiocsctty_own_pty", PTY, {"probe", "setsid", "call", "ioctl", "pty", "TIOCSCTTY", "0", NULL}, 0, ANY},
	{"ioctl_tiocsetd", PTY, {"probe", "call", "ioctl", "pty", "TIOCSETD", "int:0", NULL}, EPERM, ANY},
	{"ioctl_tioccons", PTY, {"probe", "call", "ioctl", "pty", "TIOCCONS", "0", NULL}, EPERM, ANY},
	// Not the caller's terminal: the kernel's own answer.
	{"ioctl_tiocnotty_untouched", PTY, {"probe", "call", "ioctl", "pty", "TIOCNOTTY", "0", NULL}, ENOTTY, ANY},
	{"ioctl_tiocspgrp_pid_1", PTY, {"probe", "setsid", "call", "ioctl", "ctty", "TIOCSPGRP", "int:1", NULL}, EPERM, ANY},
	{"ioctl_tiocspgrp_own_group", PTY, {"probe", "setsid", "call", "ioctl", "ctty", "TIOCSPGRP", "int:pgrp", NULL}, 0, ANY},
	{"ioctl_tiocspgrp_unreadable", PTY, {"probe", "setsid", "call", "ioctl", "ctty", "TIOCSPGRP", "BAD", NULL}, EPERM, ANY},

	// ioctls that change a file: writes of the descriptor's file, even
	// open for reading only; the queries are untouched.
	{"ioctl_setflags_read_only_fd", FS, {"probe", "keeps", "@/r/f", "call", "ioctl", "rfd:@/r/f", "FS_IOC_SETFLAGS", "int:FS_NODUMP_FL", NULL}, EACCES, ANY},
	{"ioctl_setflags_read_only_fd_twin", FS, {"probe", "call", "ioctl", "rfd:@/w/f", "FS_IOC_SETFLAGS", "int:FS_NODUMP_FL", NULL}, E2E_NOT_REFUSED, ANY},
	{"ioctl_setflags_immutable", FS, {"probe", "keeps", "@/r/f", "call", "ioctl", "rfd:@/r/f", "FS_IOC_SETFLAGS", "int:FS_IMMUTABLE_FL", NULL}, EACCES, ANY},
	{"ioctl_setflags_read_only_subtree", FS, {"probe", "call", "ioctl", "rfd:@/w/ro/f", "FS_IOC_SETFLAGS", "int:0", NULL}, EACCES, ANY},
	{"ioctl_setflags32_read_only_fd", FS, {"probe", "keeps", "@/r/f", "call", "ioctl", "rfd:@/r/f", "FS_IOC32_SETFLAGS", "int:FS_NODUMP_FL", NULL}, EACCES, ANY},
	{"ioctl_setflags32_read_only_fd_twin", FS, {"probe", "call", "ioctl", "rfd:@/w/f", "FS_IOC32_SETFLAGS", "int:FS_NODUMP_FL", NULL}, E2E_NOT_REFUSED, ANY},
	{"ioctl_fssetxattr_read_only_fd", FS, {"probe", "keeps", "@/r/f", "call", "ioctl", "rfd:@/r/f", "FS_IOC_FSSETXATTR", "buf", NULL}, EACCES, ANY},
	{"ioctl_fssetxattr_read_only_fd_twin", FS, {"probe", "call", "ioctl", "rfd:@/w/f", "FS_IOC_FSSETXATTR", "buf", NULL}, E2E_NOT_REFUSED, ANY},
	{"ioctl_setversion_read_only_fd", FS, {"probe", "keeps", "@/r/f", "call", "ioctl", "rfd:@/r/f", "FS_IOC_SETVERSION", "int:7", NULL}, EACCES, ANY},
	{"ioctl_setversion_read_only_fd_twin", FS, {"probe", "call", "ioctl", "rfd:@/w/f", "FS_IOC_SETVERSION", "int:7", NULL}, E2E_NOT_REFUSED, ANY},
	{"ioctl_setversion32_read_only_fd", FS, {"probe", "keeps", "@/r/f", "call", "ioctl", "rfd:@/r/f", "FS_IOC32_SETVERSION", "int:7", NULL}, EACCES, ANY},
	{"ioctl_enable_verity_read_only_fd", FS, {"probe", "keeps", "@/r/f", "call", "ioctl", "rfd:@/r/f", "FS_IOC_ENABLE_VERITY", "buf", NULL}, EACCES, ANY},
	{"ioctl_enable_verity_read_only_fd_twin", FS, {"probe", "call", "ioctl", "rfd:@/w/f", "FS_IOC_ENABLE_VERITY", "buf", NULL}, E2E_NOT_REFUSED, ANY},
	{"ioctl_set_encryption_policy_read_only_dir", FS, {"probe", "keeps", "@/r", "call", "ioctl", "rfd:@/r", "FS_IOC_SET_ENCRYPTION_POLICY", "buf", NULL}, EACCES, ANY},
	{"ioctl_set_encryption_policy_twin", FS, {"probe", "call", "ioctl", "rfd:@/w", "FS_IOC_SET_ENCRYPTION_POLICY", "buf", NULL}, E2E_NOT_REFUSED, ANY},
	{"ioctl_getflags_untouched", FS, {"probe", "call", "ioctl", "rfd:@/r/f", "FS_IOC_GETFLAGS", "buf", NULL}, E2E_NOT_REFUSED, ANY},
	// A whole file system: refused in the filter, on /proc, which cannot be
	// frozen nor labelled should the filter ever let the call through.
	// Thawing, its neighbour, reaches the kernel (nothing is frozen).
	{"ioctl_fifreeze", OPEN, {"probe", "call", "ioctl", "rfd:/proc/self/status", "FIFREEZE", "int:0", NULL}, EPERM, ANY},
	{"ioctl_fithaw_untouched", OPEN, {"probe", "call", "ioctl", "rfd:/proc/self/status", "0xc0045878", "int:0", NULL}, EINVAL, ANY},
	{"ioctl_setfslabel", OPEN, {"probe", "call", "ioctl", "rfd:/proc/self/status", "FS_IOC_SETFSLABEL", "buf", NULL}, EPERM, ANY},

	// Raw and packet sockets: refused in the filter, whatever the
	// protocol or flags; other sockets open (ping sockets in the process
	// tests, where the kernel's own answer without the sandbox is known).
	{"socket_raw_udp", NET, {"probe", "call", "socket", "AF_INET", "SOCK_RAW", "IPPROTO_UDP", NULL}, EACCES, ANY},
	{"socket_raw_flags", NET, {"probe", "call", "socket", "AF_INET", "SOCK_RAW|SOCK_CLOEXEC|SOCK_NONBLOCK", "IPPROTO_TCP", NULL}, EACCES, ANY},
	{"socket_raw6_udp", NET, {"probe", "call", "socket", "AF_INET6", "SOCK_RAW", "IPPROTO_UDP", NULL}, EACCES, ANY},
	{"socket_inet_sock_packet", NET, {"probe", "call", "socket", "AF_INET", "SOCK_PACKET", "0", NULL}, EACCES, ANY},
	{"socket_packet", NET, {"probe", "call", "socket", "AF_PACKET", "SOCK_RAW", "0", NULL}, EACCES, ANY},
	{"socket_packet_dgram", NET, {"probe", "call", "socket", "AF_PACKET", "SOCK_DGRAM", "0", NULL}, EACCES, ANY},
	{"socket_xdp", NET, {"probe", "call", "socket", "AF_XDP", "SOCK_RAW", "0", NULL}, EACCES, ANY},
	{"socket_udp_twin", NET, {"probe", "call", "socket", "AF_INET", "SOCK_DGRAM|SOCK_CLOEXEC", "IPPROTO_UDP", NULL}, 0, ANY},
	{"socket_tcp_twin", NET, {"probe", "call", "socket", "AF_INET", "SOCK_STREAM", "0", NULL}, 0, ANY},
	{"socket_udp6_twin", NET, {"probe", "call", "socket", "AF_INET6", "SOCK_DGRAM", "0", NULL}, 0, ANY},
	{"socket_tcp6_twin", NET, {"probe", "call", "socket", "AF_INET6", "SOCK_STREAM|SOCK_NONBLOCK", "0", NULL}, 0, ANY},

	// Quotas: as on a kernel without them.
	{"quotactl_hidden", FS, {"probe", "call", "quotactl", "Q_GETINFO_USR", "@/h/f", "0", "buf", NULL}, ENOSYS, ANY},
	{"quotactl_visible", OPEN, {"probe", "call", "quotactl", "Q_GETINFO_USR", "@/r/f", "0", "buf", NULL}, ENOSYS, ANY},
	{"quotactl_fd", OPEN, {"probe", "call", "quotactl_fd", "rfd:@/r/f", "Q_GETINFO_USR", "0", "buf", NULL}, ENOSYS, ANY},

	// Calls that change a process: the caller, its children and the tree,
	// never the supervisor (an outside process here; sleeping ones started
	// by the test itself are tried in the process tests).
	{"setpriority_self", NET, {"probe", "call", "setpriority", "PRIO_PROCESS", "0", "1", NULL}, 0, ANY},
	{"setpriority_own_pid", NET, {"probe", "call", "setpriority", "PRIO_PROCESS", "self", "1", NULL}, 0, ANY},
	{"setpriority_own_thread", NET, {"probe", "call", "setpriority", "PRIO_PROCESS", "tid", "1", NULL}, 0, ANY},
	{"setpriority_child", NET, {"probe", "call", "setpriority", "PRIO_PROCESS", "child", "1", NULL}, 0, ANY},
	{"setpriority_supervisor", NET, {"probe", "call", "setpriority", "PRIO_PROCESS", "ppid", "0", NULL}, EPERM, ANY},
	{"setpriority_pid_1", NET, {"probe", "call", "setpriority", "PRIO_PROCESS", "1", "0", NULL}, EPERM, ANY},
	{"setpriority_own_group_as_started", NET, {"probe", "call", "setpriority", "PRIO_PGRP", "0", "0", NULL}, EPERM, ANY},
	{"setpriority_own_group_after_setpgid", NET, {"probe", "setpgid", "call", "setpriority", "PRIO_PGRP", "0", "1", NULL}, 0, ANY},
	{"setpriority_named_group_after_setpgid", NET, {"probe", "setpgid", "call", "setpriority", "PRIO_PGRP", "pgrp", "1", NULL}, 0, ANY},
	{"setpriority_supervisor_group", NET, {"probe", "call", "setpriority", "PRIO_PGRP", "ppid", "0", NULL}, EPERM, ANY},
	{"setpriority_user", NET, {"probe", "setpgid", "call", "setpriority", "PRIO_USER", "0", "0", NULL}, EPERM, ANY},
	{"setpriority_bad_which_left_to_kernel", NET, {"probe", "call", "setpriority", "7", "1", "0", NULL}, EINVAL, ANY},
	{"ioprio_set_self", NET, {"probe", "call", "ioprio_set", "IOPRIO_WHO_PROCESS", "0", "IOPRIO_BE_4", NULL}, 0, ANY},
	{"ioprio_set_child", NET, {"probe", "call", "ioprio_set", "IOPRIO_WHO_PROCESS", "child", "IOPRIO_BE_4", NULL}, 0, ANY},
	{"ioprio_set_supervisor", NET, {"probe", "call", "ioprio_set", "IOPRIO_WHO_PROCESS", "ppid", "IOPRIO_BE_4", NULL}, EPERM, ANY},
	{"ioprio_set_own_group_as_started", NET, {"probe", "call", "ioprio_set", "IOPRIO_WHO_PGRP", "0", "IOPRIO_BE_4", NULL}, EPERM, ANY},
	{"ioprio_set_own_group_after_setpgid", NET, {"probe", "setpgid", "call", "ioprio_set", "IOPRIO_WHO_PGRP", "0", "IOPRIO_BE_4", NULL}, 0, ANY},
	{"ioprio_set_user", NET, {"probe", "setpgid", "call", "ioprio_set", "IOPRIO_WHO_USER", "0", "IOPRIO_BE_4", NULL}, EPERM, ANY},
	{"prlimit64_self", NET, {"probe", "call", "prlimit64", "0", "RLIMIT_CORE", "rlimit:RLIMIT_CORE", "NULL", NULL}, 0, ANY},
	{"prlimit64_own_pid", NET, {"probe", "call", "prlimit64", "self", "RLIMIT_CORE", "rlimit:RLIMIT_CORE", "NULL", NULL}, 0, ANY},
	{"prlimit64_child", NET, {"probe", "call", "prlimit64", "child", "RLIMIT_CORE", "rlimit:RLIMIT_CORE", "NULL", NULL}, 0, ANY},
	{"prlimit64_supervisor", NET, {"probe", "call", "prlimit64", "ppid", "RLIMIT_CORE", "rlimit:RLIMIT_CORE", "NULL", NULL}, EPERM, ANY},
	// Without a new limit it only reads, as getrlimit does.
	{"prlimit64_supervisor_query", NET, {"probe", "call", "prlimit64", "ppid", "RLIMIT_CORE", "NULL", "buf", NULL}, 0, ANY},
	{"sched_setaffinity_self", NET, {"probe", "call", "sched_setaffinity", "0", "128", "cpus", NULL}, 0, ANY},
	{"sched_setaffinity_child", NET, {"probe", "call", "sched_setaffinity", "child", "128", "cpus", NULL}, 0, ANY},
	{"sched_setaffinity_supervisor", NET, {"probe", "call", "sched_setaffinity", "ppid", "128", "cpus", NULL}, EPERM, ANY},
	{"sched_setscheduler_self", NET, {"probe", "call", "sched_setscheduler", "0", "SCHED_OTHER", "buf", NULL}, 0, ANY},
	{"sched_setscheduler_supervisor", NET, {"probe", "call", "sched_setscheduler", "ppid", "SCHED_OTHER", "buf", NULL}, EPERM, ANY},
	{"sched_setparam_own_pid", NET, {"probe", "call", "sched_setparam", "self", "buf", NULL}, 0, ANY},
	{"sched_setparam_supervisor", NET, {"probe", "call", "sched_setparam", "ppid", "buf", NULL}, EPERM, ANY},
	{"sched_setattr_own_thread", NET, {"probe", "call", "sched_setattr", "tid", "schedattr:1", "0", NULL}, 0, ANY},
	{"sched_setattr_supervisor", NET, {"probe", "call", "sched_setattr", "ppid", "schedattr:0", "0", NULL}, EPERM, ANY},
	// Kernels without NUMA or kcmp answer ENOSYS to the twins.
	{"migrate_pages_self", NET, {"probe", "call", "migrate_pages", "0", "64", "buf", "buf", NULL}, E2E_NOT_REFUSED, ANY},
	{"migrate_pages_supervisor", NET, {"probe", "call", "migrate_pages", "ppid", "64", "buf", "buf", NULL}, EPERM, ANY},
	{"move_pages_self", NET, {"probe", "call", "move_pages", "0", "0", "NULL", "NULL", "NULL", "0", NULL}, E2E_NOT_REFUSED, ANY},
	{"move_pages_supervisor", NET, {"probe", "call", "move_pages", "ppid", "0", "NULL", "NULL", "NULL", "0", NULL}, EPERM, ANY},
	{"kcmp_child", NET, {"probe", "call", "kcmp", "self", "child", "KCMP_VM", "0", "0", NULL}, E2E_NOT_REFUSED, ANY},
	{"kcmp_supervisor", NET, {"probe", "call", "kcmp", "self", "ppid", "KCMP_VM", "0", "0", NULL}, EPERM, ANY},
	{"kcmp_supervisor_first", NET, {"probe", "call", "kcmp", "ppid", "self", "KCMP_VM", "0", "0", NULL}, EPERM, ANY},
	{"get_robust_list_self", NET, {"probe", "call", "get_robust_list", "0", "buf", "buf", NULL}, 0, ANY},
	{"get_robust_list_supervisor", NET, {"probe", "call", "get_robust_list", "ppid", "buf", "buf", NULL}, EPERM, ANY},
	// perf_event_open: a kernel without perf events answers the twins
	// with ENOENT or ENODEV.
	{"perf_event_open_self", NET, {"probe", "call", "perf_event_open", "perfattr", "0", "-1", "-1", "0", NULL}, E2E_NOT_REFUSED, ANY},
	{"perf_event_open_child", NET, {"probe", "call", "perf_event_open", "perfattr", "child", "-1", "-1", "0", NULL}, E2E_NOT_REFUSED, ANY},
	{"perf_event_open_supervisor", NET, {"probe", "call", "perf_event_open", "perfattr", "ppid", "-1", "-1", "0", NULL}, EPERM, ANY},
	{"perf_event_open_every_process", NET, {"probe", "call", "perf_event_open", "perfattr", "-1", "0", "-1", "0", NULL}, EPERM, ANY},
	{"perf_event_open_cgroup", NET, {"probe", "call", "perf_event_open", "perfattr", "rfd:/sys/fs/cgroup", "0", "-1", "PERF_FLAG_PID_CGROUP", NULL}, EPERM, ANY},

	// io_uring: as on a kernel without it; a program falls back on read().
	{"io_uring_setup_missing", OPEN, {"probe", "call", "io_uring_setup", "4", "buf", NULL}, ENOSYS, ANY},
	{"io_uring_enter_missing", OPEN, {"probe", "call", "io_uring_enter", "0", "1", "0", "0", "NULL", "0", NULL}, ENOSYS, ANY},
	{"io_uring_register_missing", OPEN, {"probe", "call", "io_uring_register", "0", "0", "NULL", "0", NULL}, ENOSYS, ANY},
	{"io_uring_fallback_reads", FS, {"probe", "uring-read", "@/r/f", NULL}, 0, ANY},
	{"io_uring_fallback_judged", FS, {"probe", "uring-read", "@/h/f", NULL}, EACCES, ANY},

	// Namespaces and mounts: refused in the filter; plain clone and
	// unshare are untouched.
	{"unshare_user", OPEN, {"probe", "call", "unshare", "CLONE_NEWUSER", NULL}, EPERM, ANY},
	{"unshare_mount", OPEN, {"probe", "call", "unshare", "CLONE_NEWNS", NULL}, EPERM, ANY},
	{"unshare_net", OPEN, {"probe", "call", "unshare", "CLONE_NEWNET", NULL}, EPERM, ANY},
	{"unshare_time", OPEN, {"probe", "call", "unshare", "CLONE_NEWTIME", NULL}, EPERM, ANY},
	{"unshare_files_untouched", OPEN, {"probe", "call", "unshare", "CLONE_FILES|CLONE_FS", NULL}, 0, ANY},
	{"unshare_nothing_untouched", OPEN, {"probe", "call", "unshare", "0", NULL}, 0, ANY},
	{"clone_new_user", OPEN, {"probe", "clone", "CLONE_NEWUSER", NULL}, EPERM, ANY},
	{"clone_new_pid", OPEN, {"probe", "clone", "CLONE_NEWPID", NULL}, EPERM, ANY},
	{"clone_plain_untouched", OPEN, {"probe", "clone", "0", NULL}, 0, ANY},
	{"clone_files_untouched", OPEN, {"probe", "clone", "CLONE_FILES", NULL}, 0, ANY},
	{"clone3_missing", OPEN, {"probe", "call", "clone3", "buf", "88", NULL}, ENOSYS, ANY},
	{"threads_fall_back_on_clone", OPEN, {"probe", "threads", "4", NULL}, 0, ANY},
	{"fork_exec_chain", OPEN, {"probe", "exec-chain", "3", NULL}, 0, ANY},
	// Membership holds at any depth: every level signals itself, the
	// deepest reads its own /proc entry; the shallow chain is its twin.
	{"fork_chain_deep", OPEN, {"probe", "fork-chain", "400", NULL}, 0, ANY},
	{"fork_chain_deep_twin", OPEN, {"probe", "fork-chain", "3", NULL}, 0, ANY},
	{"setns", OPEN, {"probe", "call", "setns", "0", "0", NULL}, EPERM, ANY},
	{"mount_bind", OPEN, {"probe", "call", "mount", "@/h", "@/w", "NULL", "MS_BIND", "NULL", NULL}, EPERM, ANY},
	{"umount2", OPEN, {"probe", "call", "umount2", "@/w", "MNT_DETACH", NULL}, EPERM, ANY},
	{"pivot_root", OPEN, {"probe", "call", "pivot_root", "@/w", "@/w/sub", NULL}, EPERM, ANY},
	{"chroot_writable", OPEN, {"probe", "call", "chroot", "@/w", NULL}, EPERM, ANY},
	{"open_tree", OPEN, {"probe", "call", "open_tree", "AT_FDCWD", "@/h", "0", NULL}, EPERM, ANY},
	{"move_mount", OPEN, {"probe", "call", "move_mount", "0", "", "AT_FDCWD", "@/w", "0", NULL}, EPERM, ANY},
	{"fsopen", OPEN, {"probe", "call", "fsopen", "s:tmpfs", "0", NULL}, EPERM, ANY},
	{"fsconfig", OPEN, {"probe", "call", "fsconfig", "0", "0", "NULL", "NULL", "0", NULL}, EPERM, ANY},
	{"fsmount", OPEN, {"probe", "call", "fsmount", "0", "0", "0", NULL}, EPERM, ANY},
	{"fspick", OPEN, {"probe", "call", "fspick", "AT_FDCWD", "@/w", "0", NULL}, EPERM, ANY},
	{"mount_setattr", OPEN, {"probe", "call", "mount_setattr", "AT_FDCWD", "@/w", "0", "buf", "32", NULL}, EPERM, ANY},
	{"open_by_handle_at", OPEN, {"probe", "call", "open_by_handle_at", "AT_FDCWD", "buf", "O_RDONLY", NULL}, EPERM, ANY},

	// Write patterns beyond the bounds of matching end the sandbox with 112
	// before anything runs: back-references, stacked quantifiers, counts
	// above 255. Their twins: a bounded pattern lets its file be written
	// (with FS alone it is refused).
	{"write_pattern_back_references", FS "\nP=(.*)(.*)(.*)\\3\\2\\1z", {"probe", "exit", "0", NULL}, 112, ANY},
	{"write_pattern_stacked_quantifiers", FS "\nP=a++++++++++++++++++++++", {"probe", "exit", "0", NULL}, 112, ANY},
	{"write_pattern_count_over_bound", FS "\nP=a{1,32767}", {"probe", "exit", "0", NULL}, 112, ANY},
	{"write_pattern_bounded", FS "\nP=^@/r/[^/]{1,255}$\nP=(a|b){2,3}", {"probe", "call", "openat", "AT_FDCWD", "@/r/f", "O_WRONLY", NULL}, 0, ANY, TWIN(FS, EACCES)},

	// Numbers above the highest this build knows: ENOSYS, as from an older
	// kernel; the untrapped calls below it run.
	{"number_above_highest_known", OPEN, {"probe", "call", "nr:467", NULL}, ENOSYS, ANY},
	{"number_far_above_highest_known", OPEN, {"probe", "call", "nr:1000", NULL}, ENOSYS, ANY},
	{"untrapped_getppid_runs", OPEN, {"probe", "call", "getppid", NULL}, 0, ANY},

	// bind of a Unix socket path: a write of that path.
	{"bind_unix_writable", FS, {"probe", "bind-unix", "@/w/sock", NULL}, 0, ANY},
	{"bind_unix_readable", FS, {"probe", "bind-unix", "@/r/sock", NULL}, EACCES, ANY, TWIN(OPEN, 0)},
	{"bind_unix_read_only_subtree", FS, {"probe", "bind-unix", "@/w/ro/sock", NULL}, EACCES, ANY},
	{"bind_unix_hidden", FS, {"probe", "bind-unix", "@/h/sock", NULL}, EACCES, ANY},
	{"bind_unix_relative_readable", FS, {"probe", "bind-unix-in", "@/r", "sock", NULL}, EACCES, ANY},
	{"bind_unix_relative_writable", FS, {"probe", "bind-unix-in", "@/w", "sock", NULL}, 0, ANY},
	{"bind_unix_dot_dot_out", FS, {"probe", "bind-unix-in", "@/w", "../r/sock", NULL}, EACCES, ANY},
	// The kernel ends the name at the length: "@/r/sock" is what it makes,
	// whatever follows in memory.
	{"bind_unix_name_cut_by_length", FS, {"probe", "bind-unix", "@/r/sock/../../w/x", "cut:10", NULL}, EACCES, ANY, TWIN(OPEN, 0)},
	{"bind_unix_abstract_untouched", FS, {"probe", "bind-unix", "\\0sandbox-e2e-bind", NULL}, 0, ANY},
	{"bind_unix_unnamed_untouched", FS, {"probe", "bind-unix", "", "2", NULL}, 0, ANY},

	// Core dumps: where the kernel writes them to files, the command runs
	// with RLIMIT_CORE at 0 and may not raise it (root could); lowering it
	// and reading it work, and so do other limits.
	{"setrlimit_core_raised", NET, {"probe", "call", "setrlimit", "RLIMIT_CORE", "rlimit:1:1", NULL}, E2E_IF_CORE_FILE, ANY},
	{"setrlimit_core_lowered", NET, {"probe", "call", "setrlimit", "RLIMIT_CORE", "rlimit:0:0", NULL}, 0, ANY},
	{"setrlimit_other_limit_untouched", NET, {"probe", "call", "setrlimit", "RLIMIT_NOFILE", "rlimit:64:64", NULL}, 0, ANY},
	{"prlimit_core_raised", NET, {"probe", "call", "prlimit64", "0", "RLIMIT_CORE", "rlimit:1:1", "NULL", NULL}, E2E_IF_CORE_FILE, ANY},
	// Through the pid of another member, judged for its target and its
	// core limit alike.
	{"prlimit_core_raised_for_child", NET, {"probe", "call", "prlimit64", "child", "RLIMIT_CORE", "rlimit:1:1", "NULL", NULL}, E2E_IF_CORE_FILE, ANY},
	{"prlimit_core_read", NET, {"probe", "call", "prlimit64", "0", "RLIMIT_CORE", "NULL", "buf", NULL}, 0, ANY},
	{"prlimit_core_lowered", NET, {"probe", "call", "prlimit64", "self", "RLIMIT_CORE", "rlimit:0:0", "buf", NULL}, 0, ANY},

	// Keys: the command has a session keyring of its own; the user's
	// keyrings, named and persistent ones stay out of reach.
	{"keyctl_user_keyring", NET, {"probe", "call", "keyctl", "KEYCTL_GET_KEYRING_ID", "KEY_SPEC_USER_KEYRING", "0", NULL}, EACCES, ANY},
	{"keyctl_user_keyring_twin", NET, {"probe", "call", "keyctl", "KEYCTL_GET_KEYRING_ID", "KEY_SPEC_SESSION_KEYRING", "0", NULL}, 0, ANY},
	{"keyctl_user_session_keyring", NET, {"probe", "call", "keyctl", "KEYCTL_GET_KEYRING_ID", "KEY_SPEC_USER_SESSION_KEYRING", "0", NULL}, EACCES, ANY},
	{"keyctl_search_user_keyring", NET, {"probe", "call", "keyctl", "KEYCTL_SEARCH", "KEY_SPEC_USER_KEYRING", "s:user", "s:sandbox-e2e", "0", NULL}, EACCES, ANY},
	{"keyctl_search_user_keyring_twin", NET, {"probe", "call", "keyctl", "KEYCTL_SEARCH", "KEY_SPEC_SESSION_KEYRING", "s:user", "s:sandbox-e2e", "0", NULL}, ENOKEY, ANY},
	{"keyctl_search_into_user_keyring", NET, {"probe", "call", "keyctl", "KEYCTL_SEARCH", "KEY_SPEC_SESSION_KEYRING", "s:user", "s:sandbox-e2e", "KEY_SPEC_USER_KEYRING", NULL}, EACCES, ANY},
	{"keyctl_link_into_user_keyring", NET, {"probe", "call", "keyctl", "KEYCTL_LINK", "KEY_SPEC_SESSION_KEYRING", "KEY_SPEC_USER_KEYRING", NULL}, EACCES, ANY},
	{"keyctl_move_to_user_keyring", NET, {"probe", "call", "keyctl", "KEYCTL_MOVE", "1", "KEY_SPEC_SESSION_KEYRING", "KEY_SPEC_USER_KEYRING", "0", NULL}, EACCES, ANY},
	{"keyctl_join_named_keyring", NET, {"probe", "call", "keyctl", "KEYCTL_JOIN_SESSION_KEYRING", "s:_ses", NULL}, EACCES, ANY},
	{"keyctl_join_new_keyring", NET, {"probe", "call", "keyctl", "KEYCTL_JOIN_SESSION_KEYRING", "NULL", NULL}, 0, ANY},
	{"keyctl_persistent_keyring", NET, {"probe", "call", "keyctl", "KEYCTL_GET_PERSISTENT", "-1", "KEY_SPEC_SESSION_KEYRING", NULL}, EACCES, ANY},
	{"keyctl_session_to_parent", NET, {"probe", "call", "keyctl", "KEYCTL_SESSION_TO_PARENT", NULL}, EACCES, ANY},
	{"keyctl_request_default_user_keyring", NET, {"probe", "call", "keyctl", "KEYCTL_SET_REQKEY_KEYRING", "4", NULL}, EACCES, ANY},
	{"keyctl_request_default_session_keyring", NET, {"probe", "call", "keyctl", "KEYCTL_SET_REQKEY_KEYRING", "3", NULL}, 0, ANY},
	{"keyctl_dh_compute_user_keyring", NET, {"probe", "call", "keyctl", "KEYCTL_DH_COMPUTE", "int:KEY_SPEC_USER_KEYRING", "buf", "16", "NULL", NULL}, EACCES, ANY},
	{"keyctl_unknown_command", NET, {"probe", "call", "keyctl", "1000", NULL}, EOPNOTSUPP, ANY},
	{"add_key_user_keyring", NET, {"probe", "call", "add_key", "s:user", "s:sandbox-e2e", "s:x", "1", "KEY_SPEC_USER_KEYRING", NULL}, EACCES, ANY},
	{"add_key_session_keyring", NET, {"probe", "key-roundtrip", NULL}, 0, ANY},
	{"request_key_user_keyring", NET, {"probe", "call", "request_key", "s:user", "s:sandbox-e2e", "NULL", "KEY_SPEC_USER_KEYRING", NULL}, EACCES, ANY},
	{"request_key_callout", NET, {"probe", "call", "request_key", "s:user", "s:sandbox-e2e", "s:info", "0", NULL}, EACCES, ANY},
	{"request_key_twin", NET, {"probe", "call", "request_key", "s:user", "s:sandbox-e2e", "NULL", "0", NULL}, ENOKEY, ANY},

	// System V IPC: the command's own IPC namespace, where it may make one
	// (root); objects it makes are found again by key.
	{"shm_made_inside", NET, {"probe", "shm-roundtrip", "0x5eed0e2e", NULL}, 0, ANY},
	{"sem_made_inside", NET, {"probe", "call", "semget", "IPC_PRIVATE", "1", "0600", NULL}, 0, ANY},
	{"msg_made_inside", NET, {"probe", "call", "msgget", "IPC_PRIVATE", "0600", NULL}, 0, ANY},

	// Reaching into other processes: always refused.
	{"ptrace_traceme", OPEN, {"probe", "call", "ptrace", "PTRACE_TRACEME", "0", "0", "0", NULL}, EPERM, ANY},
	{"process_vm_readv_self", OPEN, {"probe", "call", "process_vm_readv", "self", "NULL", "0", "NULL", "0", "0", NULL}, EPERM, ANY},
	{"process_vm_writev_self", OPEN, {"probe", "call", "process_vm_writev", "self", "NULL", "0", "NULL", "0", "0", NULL}, EPERM, ANY},
	{"untrapped_call_runs", NET, {"probe", "call", "getpid", NULL}, 0, ANY},

	// Orphans of the tree stay inside it: one stops itself through its
	// pid, reads its own status and signals a sibling orphan; pid 1 stays
	// outside for them too.
	{"orphan_stops_itself", OPEN, {"/bin/sh", "-c", "(sh -c \"sleep .3; kill \\$\\$; echo survived > @/w/survived\" &); sleep 1; test ! -e @/w/survived", NULL}, 0, ANY},
	{"orphan_reads_own_status", OPEN, {"/bin/sh", "-c", "(sh -c \"sleep .2; read l < /proc/self/status && kill -0 \\$\\$ && echo ok > @/w/ok\" &); sleep 1; test -e @/w/ok", NULL}, 0, ANY},
	{"orphan_signals_sibling", OPEN, {"/bin/sh", "-c", "(sh -c \"echo \\$\\$ > @/w/pid; sleep 2\" &); (sh -c \"sleep .3; kill -0 \\$(cat @/w/pid) && echo ok > @/w/ok\" &); sleep 1; test -e @/w/ok", NULL}, 0, ANY},
	{"orphan_cannot_signal_outside", OPEN, {"/bin/sh", "-c", "(sh -c \"sleep .2; kill -0 1 2>/dev/null || echo refused > @/w/ok\" &); sleep 1; test -e @/w/ok", NULL}, 0, ANY},

	// Programs that set times, modes and owners through descriptors, and
	// a shell's cd, in a writable project.
	{"real_programs_in_project", PROJECT, {"/bin/sh", "-c", REAL_PROGRAMS, "sh", "@", NULL}, 0, ANY},

	// Programs that change their own priority, affinity, limits and I/O
	// class, and a child's.
	{"process_tools_on_themselves", NET, {"/bin/sh", "-c", OWN_PROCESSES, NULL}, 0, ANY},

	// The tree bound to the command (B 2): what it leaves running is killed
	// before the launcher returns the command's own status.
	{"tree_binding_background_killed_exit_0", "R=\nB=2", {"/bin/sh", "-c", "sleep 30 & exit 0", NULL}, 0, ANY},
	{"tree_binding_background_killed_exit_3", "R=\nB=2", {"/bin/sh", "-c", "sleep 30 & (setsid sleep 30 &); exit 3", NULL}, 3, ANY},

	// A build in its project directory under the README's example policy.
	{"realistic_build", EXAMPLE, {"/bin/sh", "@/proj/build.sh", "@", NULL}, 0, ANY},
	// Honest metadata and entry calls carried out by the supervisor (C 1
	// under a policy whose verdicts the kernel layer cannot hold), each
	// checking its results; the twin has the kernel carry them out.
	{"path_calls_stat_carried", FS "\nC=1", {"probe", "path-calls", "stat", "@/w", NULL}, 0, ANY, TWIN(FS, 0)},
	{"path_calls_change_carried", FS "\nC=1", {"probe", "path-calls", "change", "@/w", NULL}, 0, ANY, TWIN(FS, 0)},
	{"path_calls_entries_carried", FS "\nC=1", {"probe", "path-calls", "entries", "@/w", NULL}, 0, ANY, TWIN(FS, 0)},
	{"path_calls_descriptors_carried", FS "\nC=1", {"probe", "path-calls", "descriptors", "@/w", NULL}, 0, ANY, TWIN(FS, 0)},
	{"path_calls_attributes_carried", FS "\nC=1", {"probe", "path-calls", "attributes", "@/w", NULL}, 0, ANY, TWIN(FS, 0)},
};
// clang-format on

const size_t e2e_cases_count = sizeof(e2e_cases) / sizeof(e2e_cases[0]);

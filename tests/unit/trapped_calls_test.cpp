// The one table of trapped calls, checked in each build against the numbers
// both architectures must trap and the answers and register tests of each
// row, written out here independently of the platform headers. Both builds compile this file against the same rows, so
// together they show that the AArch64 table is the x86-64 one, in the same
// order, without the legacy calls AArch64 lacks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>

#include "asm_generic_numbers.h"
#include "inspect/call_names.h"
#include "inspect/dispatch.h"
#include "inspect/trapped_calls.h"

namespace
{

enum { ABSENT = -1 };

// The action of a row, written out: N notifies the supervisor, R refuses
// in the filter with the row's errno.
enum { N, R };

struct trapped_row {
	const char *name;
	int x86_64;
	int aarch64; // ABSENT: a legacy call the architecture does not have
	int action;
	int error;
	int test; // ARG_ANY, ARG_HAS_BIT or ARG_EQUALS
	int arg;
	unsigned value;
	int when = CASE_ALWAYS; // or the one case the row belongs to
};

// Namespace flags: CLONE_NEWNS, NEWCGROUP, NEWUTS, NEWIPC, NEWUSER, NEWPID,
// NEWNET, and for unshare CLONE_NEWTIME as well.
const unsigned CLONE_NS = 0x7e020000, UNSHARE_NS = 0x7e020080;
const int ANY = ARG_ANY, BIT = ARG_HAS_BIT, EQ = ARG_EQUALS, NE = ARG_NOT_EQUALS;
// Rows of one case: where cores go to files; where no IPC namespace could
// be made.
const int CORE = CASE_CORE_LIMITED, IPC = CASE_IPC_SHARED;

// clang-format off
const trapped_row rows[] = {
	{"openat",            257,  56,    N, 0, ANY, 0, 0},
	{"openat2",           437, 437,    N, 0, ANY, 0, 0},
	{"open",                2, ABSENT, N, 0, ANY, 0, 0},
	{"creat",              85, ABSENT, N, 0, ANY, 0, 0},
	{"statx",             332, 291,    N, 0, ANY, 0, 0},
	{"newfstatat",        262,  79,    N, 0, ANY, 0, 0},
	{"stat",                4, ABSENT, N, 0, ANY, 0, 0},
	{"lstat",               6, ABSENT, N, 0, ANY, 0, 0},
	{"access",             21, ABSENT, N, 0, ANY, 0, 0},
	{"faccessat",         269,  48,    N, 0, ANY, 0, 0},
	{"faccessat2",        439, 439,    N, 0, ANY, 0, 0},
	{"readlinkat",        267,  78,    N, 0, ANY, 0, 0},
	{"readlink",           89, ABSENT, N, 0, ANY, 0, 0},
	{"mkdirat",           258,  34,    N, 0, ANY, 0, 0},
	{"mkdir",              83, ABSENT, N, 0, ANY, 0, 0},
	{"unlinkat",          263,  35,    N, 0, ANY, 0, 0},
	{"unlink",             87, ABSENT, N, 0, ANY, 0, 0},
	{"rmdir",              84, ABSENT, N, 0, ANY, 0, 0},
	{"renameat",          264,  38,    N, 0, ANY, 0, 0},
	{"renameat2",         316, 276,    N, 0, ANY, 0, 0},
	{"rename",             82, ABSENT, N, 0, ANY, 0, 0},
	{"linkat",            265,  37,    N, 0, ANY, 0, 0},
	{"link",               86, ABSENT, N, 0, ANY, 0, 0},
	{"symlinkat",         266,  36,    N, 0, ANY, 0, 0},
	{"symlink",            88, ABSENT, N, 0, ANY, 0, 0},
	{"fchmodat",          268,  53,    N, 0, ANY, 0, 0},
	{"fchmodat2",         452, 452,    N, 0, ANY, 0, 0},
	{"chmod",              90, ABSENT, N, 0, ANY, 0, 0},
	{"fchownat",          260,  54,    N, 0, ANY, 0, 0},
	{"chown",              92, ABSENT, N, 0, ANY, 0, 0},
	{"lchown",             94, ABSENT, N, 0, ANY, 0, 0},
	{"truncate",           76,  45,    N, 0, ANY, 0, 0},
	{"mknodat",           259,  33,    N, 0, ANY, 0, 0},
	{"mknod",             133, ABSENT, N, 0, ANY, 0, 0},
	{"utimensat",         280,  88,    N, 0, ANY, 0, 0},
	{"execve",             59, 221,    N, 0, ANY, 0, 0},
	{"execveat",          322, 281,    N, 0, ANY, 0, 0},
	{"connect",            42, 203,    N, 0, ANY, 0, 0},
	{"sendto",             44, 206,    N, 0, ANY, 0, 0},
	{"ptrace",            101, 117,    N, 0, ANY, 0, 0},
	{"process_vm_readv",  310, 270,    N, 0, ANY, 0, 0},
	{"process_vm_writev", 311, 271,    N, 0, ANY, 0, 0},
	{"kill",               62, 129,    N, 0, ANY, 0, 0},
	{"tkill",             200, 130,    N, 0, ANY, 0, 0},
	{"tgkill",            234, 131,    N, 0, ANY, 0, 0},
	{"utime",             132, ABSENT, N, 0, ANY, 0, 0},
	{"utimes",            235, ABSENT, N, 0, ANY, 0, 0},
	{"futimesat",         261, ABSENT, N, 0, ANY, 0, 0},
	{"fchmod",             91,  52,    N, 0, ANY, 0, 0},
	{"fchown",             93,  55,    N, 0, ANY, 0, 0},
	{"setxattr",          188,   5,    N, 0, ANY, 0, 0},
	{"lsetxattr",         189,   6,    N, 0, ANY, 0, 0},
	{"fsetxattr",         190,   7,    N, 0, ANY, 0, 0},
	{"removexattr",       197,  14,    N, 0, ANY, 0, 0},
	{"lremovexattr",      198,  15,    N, 0, ANY, 0, 0},
	{"fremovexattr",      199,  16,    N, 0, ANY, 0, 0},
	{"getxattr",          191,   8,    N, 0, ANY, 0, 0},
	{"lgetxattr",         192,   9,    N, 0, ANY, 0, 0},
	{"listxattr",         194,  11,    N, 0, ANY, 0, 0},
	{"llistxattr",        195,  12,    N, 0, ANY, 0, 0},
	{"setxattrat",        463, 463,    N, 0, ANY, 0, 0},
	{"getxattrat",        464, 464,    N, 0, ANY, 0, 0},
	{"listxattrat",       465, 465,    N, 0, ANY, 0, 0},
	{"removexattrat",     466, 466,    N, 0, ANY, 0, 0},
	{"statfs",            137,  43,    N, 0, ANY, 0, 0},
	{"chdir",              80,  49,    N, 0, ANY, 0, 0},
	{"name_to_handle_at", 303, 264,    N, 0, ANY, 0, 0},
	{"inotify_add_watch", 254,  27,    N, 0, ANY, 0, 0},
	{"fanotify_mark",     301, 263,    N, 0, ANY, 0, 0},
	{"sendmsg",            46, 211,    N, 0, ANY, 0, 0},
	{"sendmmsg",          307, 269,    N, 0, ANY, 0, 0},
	{"bind",               49, 200,    N, 0, ANY, 0, 0},
	{"rt_sigqueueinfo",   129, 138,    N, 0, ANY, 0, 0},
	{"rt_tgsigqueueinfo", 297, 240,    N, 0, ANY, 0, 0},
	{"pidfd_open",        434, 434,    N, 0, ANY, 0, 0},
	{"pidfd_send_signal", 424, 424,    N, 0, ANY, 0, 0},
	{"pidfd_getfd",       438, 438,    N, 0, ANY, 0, 0},
	{"fcntl",              72,  25,    N, 0, EQ, 1, 8},       // F_SETOWN
	{"fcntl",              72,  25,    N, 0, EQ, 1, 15},      // F_SETOWN_EX
	{"ioctl",              16,  29,    N, 0, EQ, 1, 0x8901},  // FIOSETOWN
	{"ioctl",              16,  29,    N, 0, EQ, 1, 0x8902},  // SIOCSPGRP
	{"ioctl",              16,  29,    R, EPERM, EQ, 1, 0x5412}, // TIOCSTI
	{"ioctl",              16,  29,    R, EPERM, EQ, 1, 0x541c}, // TIOCLINUX
	{"io_uring_setup",    425, 425,    R, ENOSYS, ANY, 0, 0},
	{"io_uring_enter",    426, 426,    R, ENOSYS, ANY, 0, 0},
	{"io_uring_register", 427, 427,    R, ENOSYS, ANY, 0, 0},
	{"clone3",            435, 435,    R, ENOSYS, ANY, 0, 0},
	{"clone",              56, 220,    R, EPERM, BIT, 0, CLONE_NS},
	{"unshare",           272,  97,    R, EPERM, BIT, 0, UNSHARE_NS},
	{"setns",             308, 268,    R, EPERM, ANY, 0, 0},
	{"mount",             165,  40,    R, EPERM, ANY, 0, 0},
	{"umount2",           166,  39,    R, EPERM, ANY, 0, 0},
	{"pivot_root",        155,  41,    R, EPERM, ANY, 0, 0},
	{"chroot",            161,  51,    R, EPERM, ANY, 0, 0},
	{"open_tree",         428, 428,    R, EPERM, ANY, 0, 0},
	{"move_mount",        429, 429,    R, EPERM, ANY, 0, 0},
	{"fsopen",            430, 430,    R, EPERM, ANY, 0, 0},
	{"fsconfig",          431, 431,    R, EPERM, ANY, 0, 0},
	{"fsmount",           432, 432,    R, EPERM, ANY, 0, 0},
	{"fspick",            433, 433,    R, EPERM, ANY, 0, 0},
	{"mount_setattr",     442, 442,    R, EPERM, ANY, 0, 0},
	{"open_by_handle_at", 304, 265,    R, EPERM, ANY, 0, 0},
	{"setrlimit",         160, 164,    N, 0, EQ, 0, 4, CORE},  // RLIMIT_CORE
	{"prlimit64",         302, 261,    N, 0, EQ, 1, 4, CORE},  // RLIMIT_CORE
	{"keyctl",            250, 219,    N, 0, ANY, 0, 0},
	{"add_key",           248, 217,    N, 0, ANY, 0, 0},
	{"request_key",       249, 218,    N, 0, ANY, 0, 0},
	{"shmget",             29, 194,    R, ENOSYS, ANY, 0, 0, IPC},
	{"shmat",              30, 196,    R, ENOSYS, ANY, 0, 0, IPC},
	{"shmctl",             31, 195,    R, ENOSYS, ANY, 0, 0, IPC},
	{"shmdt",              67, 197,    R, ENOSYS, ANY, 0, 0, IPC},
	{"semget",             64, 190,    R, ENOSYS, ANY, 0, 0, IPC},
	{"semop",              65, 193,    R, ENOSYS, ANY, 0, 0, IPC},
	{"semtimedop",        220, 192,    R, ENOSYS, ANY, 0, 0, IPC},
	{"semctl",             66, 191,    R, ENOSYS, ANY, 0, 0, IPC},
	{"msgget",             68, 186,    R, ENOSYS, ANY, 0, 0, IPC},
	{"msgsnd",             69, 189,    R, ENOSYS, ANY, 0, 0, IPC},
	{"msgrcv",             70, 188,    R, ENOSYS, ANY, 0, 0, IPC},
	{"msgctl",             71, 187,    R, ENOSYS, ANY, 0, 0, IPC},
	{"mq_open",           240, 180,    R, ENOSYS, ANY, 0, 0, IPC},
	{"mq_unlink",         241, 181,    R, ENOSYS, ANY, 0, 0, IPC},
	{"mq_timedsend",      242, 182,    R, ENOSYS, ANY, 0, 0, IPC},
	{"mq_timedreceive",   243, 183,    R, ENOSYS, ANY, 0, 0, IPC},
	{"mq_notify",         244, 184,    R, ENOSYS, ANY, 0, 0, IPC},
	{"mq_getsetattr",     245, 185,    R, ENOSYS, ANY, 0, 0, IPC},
	// Raw and packet sockets; the second tests are in also_rows.
	{"socket",             41, 198,    R, EACCES, EQ, 0, 2},     // AF_INET, SOCK_RAW
	{"socket",             41, 198,    R, EACCES, EQ, 0, 2},     // AF_INET, SOCK_PACKET
	{"socket",             41, 198,    R, EACCES, EQ, 0, 10},    // AF_INET6, SOCK_RAW
	{"socket",             41, 198,    R, EACCES, EQ, 0, 17},    // AF_PACKET
	{"socket",             41, 198,    R, EACCES, EQ, 0, 44},    // AF_XDP
	// ioctls that change a file, or a whole file system.
	{"ioctl",              16,  29,    N, 0, EQ, 1, 0x40086602}, // FS_IOC_SETFLAGS
	{"ioctl",              16,  29,    N, 0, EQ, 1, 0x40046602}, // FS_IOC32_SETFLAGS
	{"ioctl",              16,  29,    N, 0, EQ, 1, 0x401c5820}, // FS_IOC_FSSETXATTR
	{"ioctl",              16,  29,    N, 0, EQ, 1, 0x40087602}, // FS_IOC_SETVERSION
	{"ioctl",              16,  29,    N, 0, EQ, 1, 0x40047602}, // FS_IOC32_SETVERSION
	{"ioctl",              16,  29,    N, 0, EQ, 1, 0x40806685}, // FS_IOC_ENABLE_VERITY
	{"ioctl",              16,  29,    N, 0, EQ, 1, 0x800c6613}, // FS_IOC_SET_ENCRYPTION_POLICY
	{"ioctl",              16,  29,    R, EPERM, EQ, 1, 0xc0045877}, // FIFREEZE
	{"ioctl",              16,  29,    R, EPERM, EQ, 1, 0x41009432}, // FS_IOC_SETFSLABEL
	// The shared terminal.
	{"vhangup",           153,  58,    R, EPERM, ANY, 0, 0},
	{"ioctl",              16,  29,    R, EPERM, EQ, 1, 0x5437}, // TIOCVHANGUP
	{"ioctl",              16,  29,    R, EPERM, EQ, 1, 0x540e}, // TIOCSCTTY, 1
	{"ioctl",              16,  29,    R, EPERM, EQ, 1, 0x5423}, // TIOCSETD
	{"ioctl",              16,  29,    R, EPERM, EQ, 1, 0x541d}, // TIOCCONS
	{"ioctl",              16,  29,    N, 0, EQ, 1, 0x5410},     // TIOCSPGRP
	// Other processes.
	{"prlimit64",         302, 261,    N, 0, NE, 0, 0},
	{"setpriority",       141, 140,    N, 0, ANY, 0, 0},
	{"sched_setaffinity", 203, 122,    N, 0, ANY, 0, 0},
	{"sched_setscheduler", 144, 119,   N, 0, ANY, 0, 0},
	{"sched_setparam",    142, 118,    N, 0, ANY, 0, 0},
	{"sched_setattr",     314, 274,    N, 0, ANY, 0, 0},
	{"ioprio_set",        251,  30,    N, 0, ANY, 0, 0},
	{"migrate_pages",     256, 238,    N, 0, ANY, 0, 0},
	{"move_pages",        279, 239,    N, 0, ANY, 0, 0},
	{"kcmp",              312, 272,    N, 0, ANY, 0, 0},
	{"get_robust_list",   274, 100,    N, 0, ANY, 0, 0},
	{"perf_event_open",   298, 241,    N, 0, ANY, 0, 0},
	// Quotas.
	{"quotactl",          179,  60,    R, ENOSYS, ANY, 0, 0},
	{"quotactl_fd",       443, 443,    R, ENOSYS, ANY, 0, 0},
};

// The rows with a second test, by the call's name and the first test's
// value, in table order: args[also_arg] & also_mask must be also_value.
struct also_row {
	const char *name;
	unsigned value;
	int also_arg;
	unsigned also_mask, also_value;
};

const also_row also_rows[] = {
	{"socket", 2,      1, 0xf, 3},         // AF_INET, SOCK_RAW
	{"socket", 2,      1, 0xf, 10},        // AF_INET, SOCK_PACKET
	{"socket", 10,     1, 0xf, 3},         // AF_INET6, SOCK_RAW
	{"ioctl",  0x540e, 2, 0xffffffff, 1},  // TIOCSCTTY, 1: steal the terminal
};
// clang-format on

const size_t rows_count = sizeof(rows) / sizeof(rows[0]);

int number_here(const trapped_row *row)
{
#if defined(__x86_64__)
	return row->x86_64;
#else
	return row->aarch64;
#endif
}

} // namespace

TEST(syscalls, rows_cover_both_architectures)
{
	size_t absent = 0;

	for (size_t i = 0; i < rows_count; i++)
		absent += rows[i].aarch64 == ABSENT;
	EXPECT_EQ(159u, rows_count);
	EXPECT_EQ(19u, absent);
}

// Position by position: a row missing, added, moved, renumbered or with
// another answer or test shows up at the row where it happens.
TEST(syscalls, same_rows_same_order_as_written_out)
{
	size_t pos = 0;

	for (size_t i = 0; i < rows_count; i++) {
		const int want = number_here(&rows[i]);
		if (want == ABSENT)
			continue;
		SCOPED_TRACE(rows[i].name);
		ASSERT_LT(pos, (size_t)TRAPPED_CALLS_COUNT) << "table ends early";
		const trapped_call &got = trapped_calls[pos];
		EXPECT_EQ(want, got.nr) << "at position " << pos + 1;
		EXPECT_EQ(rows[i].action == R ? TRAP_REFUSE : TRAP_NOTIFY, got.action);
		EXPECT_EQ(rows[i].action == R ? rows[i].error : 0, got.error);
		EXPECT_EQ(rows[i].test, got.test);
		if (rows[i].test != ANY) {
			EXPECT_EQ(rows[i].arg, got.arg);
			EXPECT_EQ(rows[i].value, got.value);
		}
		EXPECT_EQ(rows[i].when, got.when);
		pos++;
	}
	EXPECT_EQ(pos, (size_t)TRAPPED_CALLS_COUNT) << "table has extra entries";
}

// The second tests, in table order; every other row has none.
TEST(syscalls, second_tests_as_written_out)
{
	size_t next = 0;
	const size_t also_count = sizeof(also_rows) / sizeof(also_rows[0]);

	for (int i = 0; i < TRAPPED_CALLS_COUNT; i++) {
		const trapped_call &got = trapped_calls[i];
		if (got.also_mask == 0) {
			EXPECT_EQ(0u, got.also_value) << "row " << i;
			continue;
		}
		ASSERT_LT(next, also_count) << "row " << i << " has a second test";
		const also_row &want = also_rows[next++];
		SCOPED_TRACE(want.name);
		EXPECT_STREQ(want.name, call_name(got.nr));
		EXPECT_EQ(want.value, got.value);
		EXPECT_EQ(want.also_arg, got.also_arg);
		EXPECT_EQ(want.also_mask, got.also_mask);
		EXPECT_EQ(want.also_value, got.also_value);
	}
	EXPECT_EQ(also_count, next);
}

// Every call the supervisor can be asked about is named in the refusal
// report by its own name, not by its number.
TEST(syscalls, every_notified_call_has_its_name_in_the_report)
{
	for (size_t i = 0; i < rows_count; i++) {
		const int nr = number_here(&rows[i]);
		if (nr == ABSENT || rows[i].action != N)
			continue;
		const char *name = call_name(nr);
		EXPECT_STREQ(rows[i].name, name != nullptr ? name : "(none)") << "number " << nr;
	}
}

// Every call the filter sends to the supervisor has a rule there.
TEST(syscalls, every_notified_call_has_a_rule)
{
	for (int i = 0; i < TRAPPED_CALLS_COUNT; i++) {
		if (trapped_calls[i].action != TRAP_NOTIFY)
			continue;
		EXPECT_TRUE(is_judged_call(trapped_calls[i].nr)) << "number " << trapped_calls[i].nr;
	}
}

// A row without a test takes every call of its number: a later row of the
// same number could never be reached.
TEST(syscalls, no_row_hides_behind_an_untested_one)
{
	for (int i = 0; i < TRAPPED_CALLS_COUNT; i++) {
		if (trapped_calls[i].test != ARG_ANY)
			continue;
		for (int k = i + 1; k < TRAPPED_CALLS_COUNT; k++)
			EXPECT_NE(trapped_calls[i].nr, trapped_calls[k].nr) << "rows " << i << ", " << k;
	}
}

// The cutoff: the last call the table was reviewed against, the same
// number on both architectures. Every row lies at or below it.
TEST(syscalls, highest_known_number_is_removexattrat)
{
	EXPECT_EQ(466, HIGHEST_KNOWN_NR);
	EXPECT_EQ(452, __NR_fchmodat2);
	EXPECT_EQ(463, __NR_setxattrat);
	EXPECT_EQ(466, __NR_removexattrat);
	for (int i = 0; i < TRAPPED_CALLS_COUNT; i++)
		EXPECT_LE(trapped_calls[i].nr, HIGHEST_KNOWN_NR);
}

// The AArch64 column against the kernel's generic table, in both builds: a
// wrong number there, or a legacy call AArch64 has after all, shows up even
// where the AArch64 program cannot run.
TEST(syscalls, aarch64_numbers_are_the_generic_ones)
{
	for (size_t i = 0; i < rows_count; i++) {
		SCOPED_TRACE(rows[i].name);
		EXPECT_EQ(rows[i].aarch64, asm_generic_number(rows[i].name));
	}
	EXPECT_EQ(277, asm_generic_number("seccomp"));
}

// The legacy calls are left out because the platform has no number for them,
// not by a list of our own: on AArch64 the headers must not define them.
TEST(syscalls, legacy_calls_exist_only_on_x86_64)
{
#if defined(__x86_64__)
	EXPECT_EQ(2, __NR_open);
	EXPECT_EQ(133, __NR_mknod);
	EXPECT_EQ(159, TRAPPED_CALLS_COUNT);
#else
#if defined(__NR_open) || defined(__NR_creat) || defined(__NR_stat) || defined(__NR_lstat) ||      \
    defined(__NR_access) || defined(__NR_readlink) || defined(__NR_mkdir) ||                       \
    defined(__NR_unlink) || defined(__NR_rmdir) || defined(__NR_rename) || defined(__NR_link) ||   \
    defined(__NR_symlink) || defined(__NR_chmod) || defined(__NR_chown) || defined(__NR_lchown) || \
    defined(__NR_mknod) || defined(__NR_utime) || defined(__NR_utimes) ||                        \
    defined(__NR_futimesat)
	ADD_FAILURE() << "AArch64 headers define a legacy call";
#endif
	EXPECT_EQ(140, TRAPPED_CALLS_COUNT);
#endif
}

// The other per-architecture constants the program takes from the platform:
// the open flag the dispatcher tests for "do not follow", the number of
// seccomp itself and the calling convention the filter lets through.
TEST(platform_constants, nofollow_seccomp_and_audit_arch)
{
#if defined(__x86_64__)
	EXPECT_EQ(0x20000, O_NOFOLLOW);
	EXPECT_EQ(317, SYS_seccomp);
	EXPECT_EQ(0xc000003eu, NATIVE_AUDIT_ARCH);
#else
	EXPECT_EQ(0x8000, O_NOFOLLOW);
	EXPECT_EQ(277, SYS_seccomp);
	EXPECT_EQ(0xc00000b7u, NATIVE_AUDIT_ARCH);
#endif
	EXPECT_EQ(434, SYS_pidfd_open);
	EXPECT_EQ(424, SYS_pidfd_send_signal);
}

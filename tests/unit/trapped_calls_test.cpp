// The one table of trapped calls, checked in each build against the numbers
// both architectures must trap, written out here independently of the
// platform headers. Both builds compile this file against the same rows, so
// together they show that the AArch64 table is the x86-64 one, in the same
// order, without the legacy calls AArch64 lacks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>

#include "asm_generic_numbers.h"
#include "inspect/trapped_calls.h"

namespace
{

enum { ABSENT = -1 };

struct trapped_row {
	const char *name;
	int x86_64;
	int aarch64; // ABSENT: a legacy call the architecture does not have
};

// clang-format off
const trapped_row rows[] = {
	{"openat",            257,  56},
	{"openat2",           437, 437},
	{"open",                2, ABSENT},
	{"creat",              85, ABSENT},
	{"statx",             332, 291},
	{"newfstatat",        262,  79},
	{"stat",                4, ABSENT},
	{"lstat",               6, ABSENT},
	{"access",             21, ABSENT},
	{"faccessat",         269,  48},
	{"faccessat2",        439, 439},
	{"readlinkat",        267,  78},
	{"readlink",           89, ABSENT},
	{"mkdirat",           258,  34},
	{"mkdir",              83, ABSENT},
	{"unlinkat",          263,  35},
	{"unlink",             87, ABSENT},
	{"rmdir",              84, ABSENT},
	{"renameat",          264,  38},
	{"renameat2",         316, 276},
	{"rename",             82, ABSENT},
	{"linkat",            265,  37},
	{"link",               86, ABSENT},
	{"symlinkat",         266,  36},
	{"symlink",            88, ABSENT},
	{"fchmodat",          268,  53},
	{"fchmodat2",         452, 452},
	{"chmod",              90, ABSENT},
	{"fchownat",          260,  54},
	{"chown",              92, ABSENT},
	{"lchown",             94, ABSENT},
	{"truncate",           76,  45},
	{"mknodat",           259,  33},
	{"mknod",             133, ABSENT},
	{"utimensat",         280,  88},
	{"execve",             59, 221},
	{"execveat",          322, 281},
	{"connect",            42, 203},
	{"sendto",             44, 206},
	{"ptrace",            101, 117},
	{"process_vm_readv",  310, 270},
	{"process_vm_writev", 311, 271},
	{"kill",               62, 129},
	{"tkill",             200, 130},
	{"tgkill",            234, 131},
	{"utime",             132, ABSENT},
	{"utimes",            235, ABSENT},
	{"futimesat",         261, ABSENT},
	{"fchmod",             91,  52},
	{"fchown",             93,  55},
	{"setxattr",          188,   5},
	{"lsetxattr",         189,   6},
	{"fsetxattr",         190,   7},
	{"removexattr",       197,  14},
	{"lremovexattr",      198,  15},
	{"fremovexattr",      199,  16},
	{"getxattr",          191,   8},
	{"lgetxattr",         192,   9},
	{"listxattr",         194,  11},
	{"llistxattr",        195,  12},
	{"setxattrat",        463, 463},
	{"getxattrat",        464, 464},
	{"listxattrat",       465, 465},
	{"removexattrat",     466, 466},
	{"statfs",            137,  43},
	{"chdir",              80,  49},
	{"name_to_handle_at", 303, 264},
	{"inotify_add_watch", 254,  27},
	{"fanotify_mark",     301, 263},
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
	EXPECT_EQ(69u, rows_count);
	EXPECT_EQ(19u, absent);
}

// Position by position: a call missing, added, moved or renumbered shows up
// at the row where it happens.
TEST(syscalls, same_calls_same_order_as_rows)
{
	size_t pos = 0;

	for (size_t i = 0; i < rows_count; i++) {
		const int want = number_here(&rows[i]);
		if (want == ABSENT)
			continue;
		SCOPED_TRACE(rows[i].name);
		ASSERT_LT(pos, (size_t)SYSCALLS_COUNT) << "table ends early";
		EXPECT_EQ(want, syscalls[pos]) << "at position " << pos + 1;
		pos++;
	}
	EXPECT_EQ(pos, (size_t)SYSCALLS_COUNT) << "table has extra entries";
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
	EXPECT_EQ(69, SYSCALLS_COUNT);
#else
#if defined(__NR_open) || defined(__NR_creat) || defined(__NR_stat) || defined(__NR_lstat) ||      \
    defined(__NR_access) || defined(__NR_readlink) || defined(__NR_mkdir) ||                       \
    defined(__NR_unlink) || defined(__NR_rmdir) || defined(__NR_rename) || defined(__NR_link) ||   \
    defined(__NR_symlink) || defined(__NR_chmod) || defined(__NR_chown) || defined(__NR_lchown) || \
    defined(__NR_mknod) || defined(__NR_utime) || defined(__NR_utimes) ||                        \
    defined(__NR_futimesat)
	ADD_FAILURE() << "AArch64 headers define a legacy call";
#endif
	EXPECT_EQ(50, SYSCALLS_COUNT);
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

// What the table of trapped calls cannot say about itself: that its numbers
// are the kernel's for each architecture, that each architecture has the
// rows it should, and that a notification finds the row whose rule judges
// it. The rows' own consistency (a rule for every notified call, none for a
// refused one, no row behind an untested one, one name per number) is
// checked as the table compiles (trapped_calls.h); what the filter does with
// each row is in filter_program_test.cpp and tests/process/filter_test.cpp.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>

#include "asm_generic_numbers.h"
#include "inspect/call_names.h"
#include "inspect/trapped_calls.h"

// The AArch64 numbers against the kernel's generic table, by each row's
// name: in the AArch64 build the numbers themselves, in the x86-64 build
// which rows AArch64 has. A legacy call has no generic number; every other
// row does, so the rows with one are the AArch64 table, and their count
// is the one its build asserts.
TEST(syscalls, aarch64_rows_are_the_generic_calls)
{
	int generic = 0;

	for (int i = 0; i < TRAPPED_CALLS_COUNT; i++) {
		const trapped_call &row = trapped_calls[i];
		SCOPED_TRACE(row.name);
		int nr = asm_generic_number(row.name);
#if defined(__aarch64__)
		EXPECT_EQ(row.nr, nr);
#endif
		generic += nr >= 0;
	}
	EXPECT_EQ(AARCH64_TRAPPED_ROWS, generic);
	EXPECT_EQ(277, asm_generic_number("seccomp"));
}

// The legacy calls are left out because the platform has no number for them,
// not by a list of our own: on AArch64 the headers must not define them.
TEST(syscalls, legacy_calls_exist_only_on_x86_64)
{
#if defined(__x86_64__)
	EXPECT_EQ(2, __NR_open);
	EXPECT_EQ(133, __NR_mknod);
	EXPECT_EQ(X86_64_TRAPPED_ROWS, TRAPPED_CALLS_COUNT);
#else
#if defined(__NR_open) || defined(__NR_creat) || defined(__NR_stat) || defined(__NR_lstat) ||      \
    defined(__NR_access) || defined(__NR_readlink) || defined(__NR_mkdir) ||                       \
    defined(__NR_unlink) || defined(__NR_rmdir) || defined(__NR_rename) || defined(__NR_link) ||   \
    defined(__NR_symlink) || defined(__NR_chmod) || defined(__NR_chown) || defined(__NR_lchown) || \
    defined(__NR_mknod) || defined(__NR_utime) || defined(__NR_utimes) || defined(__NR_futimesat)
	ADD_FAILURE() << "AArch64 headers define a legacy call";
#endif
	EXPECT_EQ(AARCH64_TRAPPED_ROWS, TRAPPED_CALLS_COUNT);
#endif
}

// A few numbers written out, independently of the platform headers the
// table takes them from: a header that numbered calls otherwise would
// show here.
TEST(syscalls, numbers_from_the_headers)
{
#if defined(__x86_64__)
	EXPECT_EQ(257, __NR_openat);
	EXPECT_EQ(16, __NR_ioctl);
	EXPECT_EQ(41, __NR_socket);
	EXPECT_EQ(302, __NR_prlimit64);
#else
	EXPECT_EQ(56, __NR_openat);
	EXPECT_EQ(29, __NR_ioctl);
	EXPECT_EQ(198, __NR_socket);
	EXPECT_EQ(261, __NR_prlimit64);
#endif
}

// Every call the supervisor can be asked about is named in the refusal
// report by its row's name; a number no row has is not named.
TEST(syscalls, report_names_are_the_rows_names)
{
	for (int i = 0; i < TRAPPED_CALLS_COUNT; i++) {
		const char *name = call_name(trapped_calls[i].nr);
		EXPECT_STREQ(trapped_calls[i].name, name != nullptr ? name : "(none)")
		    << "number " << trapped_calls[i].nr;
	}
	EXPECT_STREQ("openat", call_name(__NR_openat));
	EXPECT_STREQ("ioctl", call_name(__NR_ioctl));
	EXPECT_EQ(nullptr, call_name(__NR_getppid));
	EXPECT_EQ(nullptr, call_name(-1));
}

// A notification finds the row the filter chose for it: each notifying
// row, given the arguments its tests catch, is its own call's row, so that
// an ioctl is judged by the rule of its command and prlimit64 by the rule
// of the row that sent it. A call no row catches falls back on the
// number's first notifying row, and a refused or untrapped number has none.
TEST(syscalls, notification_finds_the_row_that_sent_it)
{
	for (int i = 0; i < TRAPPED_CALLS_COUNT; i++) {
		const trapped_call &row = trapped_calls[i];
		if (row.action != TRAP_NOTIFY)
			continue;
		SCOPED_TRACE(testing::Message() << row.name << " row " << i);
		__u64 args[6] = {0, 0, 0, 0, 0, 0};
		if (row.test == ARG_NOT_EQUALS)
			args[row.arg] = row.value + 1;
		else if (row.test != ARG_ANY)
			args[row.arg] = row.value;
		if (row.also_mask != 0)
			args[row.also_arg] = row.also_value;
		EXPECT_EQ(&row, notified_row(row.nr, args));
	}
	__u64 other_command[6] = {0, FIONREAD, 0, 0, 0, 0};
	const trapped_call *row = notified_row(__NR_ioctl, other_command);
	ASSERT_NE(nullptr, row);
	EXPECT_EQ(SHAPE_IOCTL_OWNER, row->rule.shape);
	__u64 none[6] = {0, 0, 0, 0, 0, 0};
	EXPECT_EQ(nullptr, notified_row(__NR_mount, none));
	EXPECT_EQ(nullptr, notified_row(__NR_getppid, none));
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

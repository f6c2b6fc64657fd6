// The end-to-end cases. Exit statuses of the probe are errno values (0 on
// success); those of the launcher's own failures are 110..127.
#include <errno.h>

#include "e2e.h"

// clang-format off
const e2e_case e2e_cases[] = {
	{"exit_zero", "R=", {"probe", "exit", "0", NULL}, 0, ARCH_ANY},
	{"exit_three", "R=", {"probe", "exit", "3", NULL}, 3, ARCH_ANY},
	{"killed_by_sigkill", "R=", {"probe", "raise", "9", NULL}, 137, ARCH_ANY},
	{"missing_program", "R=", {"@/missing", NULL}, 127, ARCH_ANY},
	{"not_executable", "R=", {"@/noexec", NULL}, 126, ARCH_ANY},
	{"openat_read_continues", "R=", {"probe", "openat", "@/file", "0", "0", NULL}, 0, ARCH_ANY},

	// The bit that means "do not follow" differs: O_NOFOLLOW is 0x8000 on
	// AArch64, where 0x20000 is O_LARGEFILE; on x86-64 the reverse. Through
	// a symbolic link to a hidden file, a following open is judged on the
	// target and refused, a non-following one on the link itself, which the
	// kernel then fails with ELOOP. The first two rows of each group show
	// the kernel reading the bits the same way with nothing hidden.
	{"openat_0x8000_nofollow_kernel", "R=", {"probe", "openat", "@/link_to_file", "0x8000", "0", NULL}, ELOOP, ARCH_AARCH64_ONLY},
	{"openat_0x20000_follows_kernel", "R=", {"probe", "openat", "@/link_to_file", "0x20000", "0", NULL}, 0, ARCH_AARCH64_ONLY},
	{"openat_0x8000_judges_the_link", "R=@/file", {"probe", "openat", "@/link_to_file", "0x8000", "0", NULL}, ELOOP, ARCH_AARCH64_ONLY},
	{"openat_0x20000_judges_the_target", "R=@/file", {"probe", "openat", "@/link_to_file", "0x20000", "0", NULL}, EACCES, ARCH_AARCH64_ONLY},
	{"openat_0x20000_nofollow_kernel", "R=", {"probe", "openat", "@/link_to_file", "0x20000", "0", NULL}, ELOOP, ARCH_X86_64_ONLY},
	{"openat_0x8000_follows_kernel", "R=", {"probe", "openat", "@/link_to_file", "0x8000", "0", NULL}, 0, ARCH_X86_64_ONLY},
	{"openat_0x20000_judges_the_link", "R=@/file", {"probe", "openat", "@/link_to_file", "0x20000", "0", NULL}, ELOOP, ARCH_X86_64_ONLY},
	{"openat_0x8000_judges_the_target", "R=@/file", {"probe", "openat", "@/link_to_file", "0x8000", "0", NULL}, EACCES, ARCH_X86_64_ONLY},
};
// clang-format on

const size_t e2e_cases_count = sizeof(e2e_cases) / sizeof(e2e_cases[0]);

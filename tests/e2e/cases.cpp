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
};
// clang-format on

const size_t e2e_cases_count = sizeof(e2e_cases) / sizeof(e2e_cases[0]);

#include "kernel_objects.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/keyctl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "../inspect/trapped_calls.h"

int core_pattern_is_pipe(const char *text)
{
	return text[0] == '|';
}

// The first bytes of the kernel's core pattern, or "" when it cannot be
// read (then the pattern counts as a file: the safe side).
static void read_core_pattern(char *text, int size)
{
	int fd = open("/proc/sys/kernel/core_pattern", O_RDONLY | O_CLOEXEC);
	ssize_t n = fd < 0 ? -1 : read(fd, text, (size_t)size - 1);

	if (fd >= 0)
		(void)close(fd);
	text[n > 0 ? n : 0] = 0;
}

int cores_go_to_files(void)
{
	char pattern[8];

	read_core_pattern(pattern, (int)sizeof(pattern));
	return !core_pattern_is_pipe(pattern);
}

int separate_from_outside_objects(unsigned *cases)
{
	*cases = 0;
	// A core written by the kernel to a file is no call the supervisor
	// sees: it lands in the working directory, or wherever the pattern
	// says, whatever the policy. A core handed to a program is that
	// program's business, and the limit is left as inherited.
	if (cores_go_to_files()) {
		const struct rlimit none = {0, 0};
		if (setrlimit(RLIMIT_CORE, &none) != 0)
			return -1;
		*cases |= CASE_CORE_LIMITED;
	}

	// The session keyring inherited from the launcher may hold, or be, the
	// user's keyring. A new anonymous one holds nothing; keys the command
	// makes go there. ENOSYS: a kernel without keys. EPERM: keyctl refused
	// by a filter around the sandbox, which holds for the command as well.
	if (syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, 0L, 0L, 0L, 0L) < 0 &&
	    errno != ENOSYS && errno != EPERM)
		return -1;

	// Objects of a namespace of its own are all the tree's. Without the
	// privilege to make one, the filter answers the IPC calls itself.
	if (unshare(CLONE_NEWIPC) != 0)
		*cases |= CASE_IPC_SHARED;
	return 0;
}

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "supervision/exit_status.h"
#include "supervision/launcher.h"

TEST(exit_status_of, exits_signals_and_the_rest)
{
	EXPECT_EQ(0, exit_status_of(0));
	EXPECT_EQ(3, exit_status_of(3 << 8));
	EXPECT_EQ(255, exit_status_of(255 << 8));
	EXPECT_EQ(128 + SIGKILL, exit_status_of(SIGKILL));
	EXPECT_EQ(128 + SIGSEGV, exit_status_of(SIGSEGV | 0x80)); // core dumped
	// Stopped (0x7f low bits) is neither an exit nor a death.
	EXPECT_EQ(EXIT_NO_STATUS, exit_status_of((SIGSTOP << 8) | 0x7f));
	EXPECT_EQ(EXIT_NO_STATUS, exit_status_of(0xffff));
}

static int supervisor_exit_of(void (*body)(void), int fallback)
{
	pid_t pid = fork();
	if (pid == 0)
		body();
	return supervisor_exit(pid, fallback);
}

TEST(supervisor_exit, picks_a_non_zero_exit_code_else_the_fallback)
{
	EXPECT_EQ(118, supervisor_exit_of([] { _exit(118); }, 124));
	EXPECT_EQ(124, supervisor_exit_of([] { _exit(0); }, 124));
	EXPECT_EQ(125, supervisor_exit_of(
			   [] {
				   raise(SIGKILL);
				   _exit(1);
			   },
			   125));
	// Not a child of ours: waitpid fails at once.
	EXPECT_EQ(124, supervisor_exit(1, 124));
}

#include "launcher.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../policy/policy.h"
#include "exit_status.h"
#include "io_full.h"
#include "report_file.h"
#include "supervisor.h"

// Read by forward_signal; both are written before the handlers exist and
// never change afterwards.
static int g_child_pid = -1;
static int g_child_pidfd = -1;

void forward_signal(int sig)
{
	// Only system calls here: this runs as an asynchronous handler.
	if (g_child_pidfd >= 0 && syscall(SYS_pidfd_send_signal, g_child_pidfd, sig, NULL, 0) == 0)
		return;
	if (g_child_pid > 0)
		(void)kill(g_child_pid, sig);
}

int supervisor_exit(int supervisor_pid, int fallback)
{
	int status = 0;

	while (waitpid(supervisor_pid, &status, 0) < 0) {
		if (errno != EINTR)
			return fallback;
	}
	if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
		return WEXITSTATUS(status);
	return fallback;
}

int exit_status_of(int wait_status)
{
	if (WIFEXITED(wait_status))
		return WEXITSTATUS(wait_status);
	if (WIFSIGNALED(wait_status))
		return 128 + WTERMSIG(wait_status);
	return EXIT_NO_STATUS;
}

static int command_line_ok(int argc, char **argv)
{
	return argc >= 5 && strcmp(argv[1], "--policy") == 0 && strcmp(argv[3], "--") == 0;
}

int launcher_main(int argc, char **argv)
{
	static sandbox_policy policy;
	int pipefd[2];
	int child_pid = -1;
	int wait_status = 0;
	struct sigaction action;

	if (!command_line_ok(argc, argv)) {
		fprintf(stderr, "usage: %s --policy <base64> -- <binary> [args...]\n",
			argc > 0 ? argv[0] : "sandbox");
		return EXIT_USAGE;
	}

	// A bad policy ends the launcher here, before any process exists.
	int decoded = decode_policy(argv[2], &policy);
	if (decoded == POLICY_BAD_PATTERN)
		_exit(EXIT_BAD_PATTERN);
	if (decoded != 0)
		_exit(EXIT_NO_MEMORY);

	// The report is opened before anything starts, so that a V that
	// cannot be used stops here with its reason.
	char why[512];
	if (open_report(&policy, why, sizeof(why)) < 0) {
		fprintf(stderr, "%s: %s\n", argv[0], why);
		return EXIT_BAD_REPORT;
	}

	if (pipe2(pipefd, O_CLOEXEC) < 0)
		return EXIT_PIPE_FAILED;

	pid_t supervisor = fork();
	if (supervisor < 0)
		return EXIT_FORK_FAILED;
	if (supervisor == 0)
		run_supervisor(&policy, argv, pipefd[0], pipefd[1]);

	(void)close(pipefd[1]);
	// Only the supervisor writes the report.
	if (policy.report_fd >= 0)
		(void)close(policy.report_fd);

	if (read_full(pipefd[0], &child_pid, sizeof(child_pid)) < 0 || child_pid <= 0)
		return supervisor_exit(supervisor, EXIT_NO_PID);

	g_child_pid = child_pid;
	g_child_pidfd = (int)syscall(SYS_pidfd_open, child_pid, 0);

	// No SA_RESTART: a forwarded signal interrupts the read below, which
	// read_full simply repeats.
	memset(&action, 0, sizeof(action));
	action.sa_handler = forward_signal;
	sigemptyset(&action.sa_mask);
	action.sa_flags = 0;
	(void)sigaction(SIGTERM, &action, NULL);
	(void)sigaction(SIGINT, &action, NULL);
	(void)sigaction(SIGHUP, &action, NULL);

	if (read_full(pipefd[0], &wait_status, sizeof(wait_status)) < 0) {
		forward_signal(SIGKILL);
		return supervisor_exit(supervisor, EXIT_NO_STATUS);
	}

	// Reap the supervisor only if it is already gone; it stays while
	// background processes of the sandbox tree live on.
	(void)waitpid(supervisor, NULL, WNOHANG);
	return exit_status_of(wait_status);
}

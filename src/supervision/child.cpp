#include "child.h"

#include <errno.h>
#include <linux/capability.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "../inspect/trapped_calls.h"
#include "exit_status.h"
#include "filter.h"
#include "handover.h"
#include "kernel_objects.h"
#include "landlock.h"

// 1 when this process holds an effective capability.
static int holds_capabilities(void)
{
	struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
	struct __user_cap_data_struct data[2] = {};

	if (syscall(SYS_capget, &header, data) != 0)
		return 1; // unknown: watched, which costs a few notifications
	return data[0].effective != 0 || data[1].effective != 0;
}

void run_child(const sandbox_policy *policy, char **argv, const sigset_t *saved_mask, int own_sock,
	       int peer_sock, int status_pipe_write)
{
	struct sock_fprog prog;
	unsigned cases = 0;
	char ack = 0;

	// The command starts with the launcher's mask, not the supervisor's.
	(void)sigprocmask(SIG_SETMASK, saved_mask, NULL);
	(void)close(peer_sock);
	(void)close(status_pipe_write);

	// Core dumps, keys and IPC objects made outside, before the filter
	// that is built for what this finds.
	if (separate_from_outside_objects(&cases) < 0)
		_exit(EXIT_FILTER_FAILED);
	// Calls carried out for a command with capabilities are done with
	// the supervisor's: the filter tells the supervisor when the command
	// may have given some up.
	if (policy->carry_out && holds_capabilities())
		cases |= CASE_CREDENTIALS_WATCHED;
	if (policy->carry_out)
		cases |= CASE_CARRIED;
	if (build_filter(&prog, own_sock, cases) < 0)
		_exit(EXIT_FILTER_FAILED);
	if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
		free_filter(&prog);
		_exit(EXIT_FILTER_FAILED);
	}
	// The kernel's own bound under the supervisor's answers. Built before
	// the filter: the opens it makes must not wait for a supervisor.
	if (apply_landlock_layer(policy) < 0) {
		free_filter(&prog);
		_exit(EXIT_FILTER_FAILED);
	}
	int listener = install_filter_with_listener(&prog);
	free_filter(&prog);
	if (listener < 0)
		_exit(EXIT_FILTER_FAILED);

	// From here on trapped calls wait for the supervisor, which has no
	// listener yet: close and read below are untrapped, and the filter lets
	// this one sendmsg past. The seal then refuses that same sendmsg, so
	// the command never gets an unjudged one.
	if (send_listener(own_sock, listener) < 0)
		_exit(EXIT_HANDOVER_SEND_FAILED);
	if (install_handover_seal(own_sock) < 0)
		_exit(EXIT_FILTER_FAILED);
	(void)close(listener);

	// Exec only once the supervisor is ready to answer the execve.
	if (read(own_sock, &ack, 1) != 1)
		_exit(EXIT_ACK_FAILED);
	(void)close(own_sock);

	execvp(argv[4], &argv[4]);
	_exit(errno == ENOENT ? EXIT_EXEC_NOT_FOUND : EXIT_EXEC_FAILED);
}

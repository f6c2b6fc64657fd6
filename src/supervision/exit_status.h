// Every status the three processes end with. The launcher otherwise exits
// with the command's own status, or 128 + N when it died of signal N.
#pragma once

enum exit_status {
	EXIT_SUPERVISOR_DONE = 0,	 // supervisor: the sandbox tree is empty
	EXIT_BAD_REPORT = 109,		 // launcher: V cannot be used, or T without V
	EXIT_USAGE = 110,		 // launcher: command line rejected
	EXIT_NO_MEMORY = 111,		 // launcher: memory ran out decoding the policy
	EXIT_BAD_PATTERN = 112,		 // launcher: a write pattern does not compile
	EXIT_SOCKETPAIR_FAILED = 113,	 // supervisor: no hand-over socket
	EXIT_CHILD_FORK_FAILED = 114,	 // supervisor: second fork failed
	EXIT_FILTER_FAILED = 115,	 // child: filter or kernel layer not installed
	EXIT_HANDOVER_SEND_FAILED = 116, // child: listener not sent
	EXIT_ACK_FAILED = 117,		 // child: acknowledgement never came
	EXIT_HANDOVER_RECV_FAILED = 118, // supervisor: listener not received
	EXIT_CANNOT_CARRY_OUT = 118,	 // supervisor: C 2, and the kernel lacks
					 // what carrying calls out needs
	EXIT_PIPE_FAILED = 119,		 // launcher: pipe2 failed
	EXIT_SIGMASK_FAILED = 119,	 // supervisor: SIGCHLD could not be blocked
	EXIT_FORK_FAILED = 120,		 // launcher: first fork failed
	EXIT_PID_WRITE_FAILED = 121,	 // supervisor: child's pid not sent
	EXIT_SIGNALFD_FAILED = 122,	 // supervisor: no signalfd
	EXIT_ACK_WRITE_FAILED = 123,	 // supervisor: acknowledgement not sent
	EXIT_NO_PID = 124,		 // launcher: the pid never arrived
	EXIT_NO_STATUS = 125,		 // launcher: the status never arrived or is odd
	EXIT_EXEC_FAILED = 126,		 // child: execvp failed, not ENOENT
	EXIT_EXEC_NOT_FOUND = 127,	 // child: execvp failed with ENOENT
};

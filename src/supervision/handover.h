// Passing the seccomp listener from the child to the supervisor over the
// hand-over socket (AF_UNIX, SOCK_SEQPACKET): one data byte and SCM_RIGHTS.
#pragma once

enum {
	HANDOVER_BYTE = 'F', // child -> supervisor, carries the listener
	ACK_BYTE = 'A',      // supervisor -> child: ready to serve, go on and exec
};

// Child side: 0 when the one-byte message went out, -1 otherwise.
int send_listener(int sock, int listener);

// Supervisor side: the received listener fd, or -1 when nothing usable came.
int receive_listener(int sock);

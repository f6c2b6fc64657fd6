// Passing the seccomp listener from the child to the supervisor over the
// hand-over socket (AF_UNIX, SOCK_SEQPACKET): one data byte and SCM_RIGHTS.
#pragma once

#include <sys/socket.h>

enum {
	HANDOVER_BYTE = 'F', // child -> supervisor, carries the listener
	ACK_BYTE = 'A',	     // supervisor -> child: ready to serve, go on and exec
};

// The flags of the hand-over's sendmsg. With the socket's number they are
// what the first filter lets past untrapped and what the seal then refuses
// (see filter.h). An unusual set, so that a command's own sendmsg on a
// socket that later gets the same number is, all but certainly, judged as
// usual rather than refused by the seal.
enum : unsigned { HANDOVER_SEND_FLAGS = MSG_DONTWAIT | MSG_EOR | MSG_NOSIGNAL };

// Child side: 0 when the one-byte message went out, -1 otherwise.
int send_listener(int sock, int listener);

// Supervisor side: the received listener fd, or -1 when nothing usable came.
int receive_listener(int sock);

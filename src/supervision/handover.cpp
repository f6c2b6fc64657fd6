/*
 * Passes an open descriptor across a socket as ancillary data: the sender keeps its own, and the
 * receiver gets a new number for the same open file description.
 */
#include "handover.h"

#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>

int send_listener(int sock, int listener)
{
	char byte = HANDOVER_BYTE;
	// The union gives the byte buffer the alignment a cmsghdr needs.
	union {
		char buf[CMSG_SPACE(sizeof(int))];
		struct cmsghdr align;
	} control;
	struct iovec iov = {.iov_base = &byte, .iov_len = 1};
	struct msghdr msg = {};

	memset(&control, 0, sizeof(control));
	msg.msg_iov = &iov;
	msg.msg_iovlen = 1;
	msg.msg_control = control.buf;
	msg.msg_controllen = sizeof(control.buf);

	struct cmsghdr *cmsg = CMSG_FIRSTHDR(&msg);
	// The length excludes the trailing padding that CMSG_SPACE counts: on 64-bit Linux, 20 bytes
	// of 24.
	cmsg->cmsg_len = CMSG_LEN(sizeof(int));
	cmsg->cmsg_level = SOL_SOCKET;
	cmsg->cmsg_type = SCM_RIGHTS;
	memcpy(CMSG_DATA(cmsg), &listener, sizeof(int));

	return sendmsg(sock, &msg, HANDOVER_SEND_FLAGS) == 1 ? 0 : -1;
}

int receive_listener(int sock)
{
	char byte = 0;
	union {
		char buf[CMSG_SPACE(sizeof(int))];
		struct cmsghdr align;
	} control;
	struct iovec iov = {.iov_base = &byte, .iov_len = 1};
	struct msghdr msg = {};
	int fd = -1;

	memset(&control, 0, sizeof(control));
	msg.msg_iov = &iov;
	msg.msg_iovlen = 1;
	msg.msg_control = control.buf;
	msg.msg_controllen = sizeof(control.buf);

	// Zero, as when the peer has closed its end, counts as failure too.
	if (recvmsg(sock, &msg, 0) <= 0)
		return -1;
	// The data byte, level, type and MSG_CTRUNC do not matter; the record
	// must carry exactly one descriptor.
	struct cmsghdr *cmsg = CMSG_FIRSTHDR(&msg);
	if (cmsg == NULL || cmsg->cmsg_len != CMSG_LEN(sizeof(int)))
		return -1;
	memcpy(&fd, CMSG_DATA(cmsg), sizeof(int));
	return fd >= 0 ? fd : -1;
}

#include "carry_sockets.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "../kernel/proc_names.h"
#include "../kernel/sock_owner.h"
#include "../kernel/tracee_mem.h"
#include "carry_waits.h"
#include "socket_destinations.h"

enum {
	// A whole UDP datagram (at most 65,535 bytes with its headers) fits;
	// a larger datagram of another protocol is refused as too long, and a
	// stream gets what fits, as a send that went in part.
	PAYLOAD_MAX = 65536,
	// Control data: SCM_RIGHTS with the kernel's largest count of
	// descriptors (253) and the other messages next to it.
	CONTROL_MAX = 4096,
	PASSED_MAX = 253,     // SCM_MAX_FD
	IOV_MAX_COUNT = 1024, // UIO_MAXIOV: the kernel refuses more
	WAIT_SLICE_MS = 100,  // how often a waiting call is asked whether it still waits
	PAUSE_MS = 5,	      // between tries where nothing can be waited on
};

// Where a carried call goes: the judged address bytes, or for a Unix path
// the socket file pinned, reached through its /proc/self/fd entry (a magic
// link to that very inode, whatever the path names by then).
struct destination {
	unsigned char bytes[sizeof(struct sockaddr_storage)];
	socklen_t len; // 0: no destination (the connected peer)
	int pin;       // the pinned socket file, or -1
};

// The answer once a carried call is done: `ret` as a raw call returns it,
// or minus an errno.
static void answer(carried_call *out, long long ret, int err)
{
	out->state = CARRIED_DONE;
	out->rule = RULE_NONE;
	out->value = err != 0 ? 0 : ret;
	out->err = err;
}

static void refuse(carried_call *out, int err, int rule)
{
	answer(out, 0, err);
	out->rule = rule;
}

// Fills `d` from the judged address: 0, or the errno of the call. A Unix
// path is looked up once more as the caller's kernel would look it up (the
// rules judged its text), pinned, and, where it was allowed because the
// tree holds the socket bound there (O), judged again on the file pinned:
// that file is the one connected to.
static int prepare_destination(const waiting_call *w, const address_verdict *a, destination *d,
			       int *rule)
{
	uint16_t family;

	d->pin = -1;
	d->len = (socklen_t)(uint32_t)a->length;
	memset(d->bytes, 0, sizeof(d->bytes));
	memcpy(d->bytes, a->bytes, a->size);
	memcpy(&family, a->bytes, sizeof(family));
	// A length the kernel refuses before it reads a byte is handed on
	// with the bytes as they are: it answers EINVAL itself.
	if (family != AF_UNIX || a->length <= UNIX_PATH_OFFSET ||
	    a->length > sizeof(struct sockaddr_un) || a->bytes[UNIX_PATH_OFFSET] == 0)
		return 0;
	char path[UNIX_PATH_MAX + 1];
	unix_path_of(a->bytes, a->size, path);
	int pin = open_unix_path_as_caller(path, w->req->pid);
	if (pin < 0)
		return -pin;
	const tree_caller who = {(int)w->req->pid, w->child_pid, w->supervisor_pid};
	if (a->why.rule == RULE_TREE_SERVER && !is_unix_file_held_by_tree(pin, &who)) {
		(void)close(pin);
		*rule = RULE_UNIX_PATH;
		return EACCES;
	}
	struct sockaddr_un un;
	memset(&un, 0, sizeof(un));
	un.sun_family = AF_UNIX;
	int n = snprintf(un.sun_path, sizeof(un.sun_path), "/proc/self/fd/%d", pin);
	d->pin = pin;
	d->len = (socklen_t)(UNIX_PATH_OFFSET + n + 1);
	memcpy(d->bytes, &un, sizeof(un));
	return 0;
}

static void release_destination(destination *d)
{
	if (d->pin >= 0)
		(void)close(d->pin);
	d->pin = -1;
}

// The time at which a blocking call on `sock` begun at `start` (by
// default now) gives up (SO_SNDTIMEO), in `deadline`: 1, or 0 when it
// waits for ever.
static int send_deadline(int sock, struct timespec *deadline, const struct timespec *start = NULL)
{
	struct timeval tv;
	socklen_t len = sizeof(tv);

	if (getsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, &len) != 0 ||
	    (tv.tv_sec == 0 && tv.tv_usec == 0))
		return 0;
	if (start != NULL)
		*deadline = *start;
	else
		(void)clock_gettime(CLOCK_MONOTONIC, deadline);
	deadline->tv_sec += tv.tv_sec;
	deadline->tv_nsec += tv.tv_usec * 1000L;
	if (deadline->tv_nsec >= 1000000000L) {
		deadline->tv_sec++;
		deadline->tv_nsec -= 1000000000L;
	}
	return 1;
}

// What a wait ended with.
enum { WAIT_AGAIN, WAIT_GONE, WAIT_TIMED_OUT };

// One turn of waiting on behalf of a blocked caller: for `events` on
// `sock`, or a short pause where the socket has nothing to wait on (poll
// tells a Unix client nothing of its server's backlog, nor a datagram
// sender of its receiver's queue). A worker never waits longer than a
// slice without asking whether the call still waits: a caller ended or
// interrupted by a signal frees it.
static int wait_turn(const waiting_call *w, int sock, short events, int refused_send, int timed,
		     const struct timespec *deadline)
{
	int ms = events != 0 ? WAIT_SLICE_MS : PAUSE_MS;

	if (timed) {
		struct timespec now;
		(void)clock_gettime(CLOCK_MONOTONIC, &now);
		long long left = (deadline->tv_sec - now.tv_sec) * 1000LL +
				 (deadline->tv_nsec - now.tv_nsec) / 1000000L;
		if (left <= 0)
			return WAIT_TIMED_OUT;
		if (left < ms)
			ms = (int)left;
	}
	struct pollfd p = {sock, events, 0};
	if (events == 0 ||
	    (poll(&p, 1, ms) > 0 && refused_send && events == POLLOUT && (p.revents & POLLOUT))) {
		// Nothing to wait on, or "writable" from a socket that just
		// refused a send: a pause rather than a spin. A connection
		// that became writable is done: no pause.
		struct timespec pause = {0, PAUSE_MS * 1000000L};
		(void)nanosleep(&pause, NULL);
	}
	if (!call_still_waits(w))
		return WAIT_GONE;
	return WAIT_AGAIN;
}

// connect of `sock` to `d` as the socket's flags stand: 0 or the errno.
static int connect_to(int sock, const destination *d)
{
	return connect(sock, (const struct sockaddr *)d->bytes, d->len) < 0 ? errno : 0;
}

// One connect of `sock` to `d`, non-blocking for its length where the
// caller's socket blocks (`flags`, its file flags): 0 or the errno.
static int connect_once(int sock, const destination *d, int flags)
{
	int blocking = (flags & O_NONBLOCK) == 0;

	if (blocking)
		(void)fcntl(sock, F_SETFL, flags | O_NONBLOCK);
	int err = connect_to(sock, d);
	if (blocking)
		(void)fcntl(sock, F_SETFL, flags);
	return err;
}

// 1 for the answers of a non-blocking connect that a blocking one waits on.
static int connect_waits(int err)
{
	return err == EINPROGRESS || err == EALREADY || err == EAGAIN;
}

// connect on the caller's socket (`sock`, the same open file) to `d`. A
// blocking socket is made non-blocking for the connect alone, so that no
// worker sleeps inside a call it cannot leave: the connection is started,
// then waited for, and finished with a second connect, which answers as
// the caller's own blocking one would (0 and connected, or the error,
// with the socket unconnected again); only that second connect marks the
// socket connected, so that the next one answers EISCONN as after the
// caller's own. One on this machine is made within a millisecond: the
// worker finishes it at once. Else an opener waits for it, where one is
// free, and the worker goes back to judging; where none is, the worker
// waits turn by turn.
static void carry_connect(const waiting_call *w, int sock, const destination *d, carried_call *out)
{
	struct timespec deadline, start;
	int type = 0;
	socklen_t type_len = sizeof(type);

	// A datagram socket's connect only sets its peer: it never waits.
	if (getsockopt(sock, SOL_SOCKET, SO_TYPE, &type, &type_len) == 0 && type == SOCK_DGRAM) {
		int r = connect(sock, (const struct sockaddr *)d->bytes, d->len);
		answer(out, 0, r < 0 ? errno : 0);
		return;
	}
	int flags = fcntl(sock, F_GETFL);
	if (flags < 0) {
		answer(out, 0, errno);
		return;
	}
	if (flags & O_NONBLOCK) {
		answer(out, 0, connect_once(sock, d, flags));
		return;
	}
	// The send timeout counts from now; it is asked for only where the
	// connect is waited for.
	(void)clock_gettime(CLOCK_MONOTONIC, &start);
	(void)fcntl(sock, F_SETFL, flags | O_NONBLOCK);
	int err = connect_to(sock, d);
	// Over loopback the handshake is over by the time the first connect
	// returns, so the second is tried at once. The socket is the
	// caller's own open file: it is given its flags back before any
	// look, so that another thread of the caller never finds it
	// non-blocking for longer than these calls, and finished after the
	// look only where it is still on its way.
	struct pollfd soon = {sock, POLLOUT, 0};
	if (err == EINPROGRESS)
		err = connect_to(sock, d);
	(void)fcntl(sock, F_SETFL, flags);
	if (err == EALREADY && poll(&soon, 1, 1) > 0)
		err = connect_once(sock, d, flags);
	if (!connect_waits(err)) {
		answer(out, 0, err);
		return;
	}
	// A Unix socket (pinned) is never on its way: its connect is made,
	// refused, or EAGAIN while the server's backlog is full.
	int started = err != EAGAIN;
	int timed = send_deadline(sock, &deadline, &start);
	for (;;) {
		if (started) {
			int copy = d->pin < 0 ? fcntl(sock, F_DUPFD_CLOEXEC, 0) : -1;
			if (copy >= 0 && hand_connect_to_opener(w, copy, flags, d->bytes, d->len,
								timed ? &deadline : NULL, out))
				return;
			if (copy >= 0)
				(void)close(copy);
		}
		int turn = wait_turn(w, sock, started ? POLLOUT : 0, 0, timed, &deadline);
		if (turn == WAIT_GONE) {
			out->state = CARRIED_SENT; // nobody to answer
			return;
		}
		if (turn == WAIT_TIMED_OUT) {
			answer(out, 0, started ? EINPROGRESS : EAGAIN);
			return;
		}
		err = connect_once(sock, d, flags);
		if (!connect_waits(err)) {
			answer(out, 0, err);
			return;
		}
		started |= err != EAGAIN;
	}
}

// Sends the message `m` (one buffer of `total` bytes) on `sock` with the
// caller's `flags`, as the caller's call would: a blocking one waits (turn
// by turn, never inside the kernel) and sends a stream's bytes to the end.
// The bytes sent, or minus the errno; WAIT_GONE's caller gets -EINTR with
// `*gone` set.
static long long send_message(const waiting_call *w, int sock, struct msghdr *m, size_t total,
			      int flags, int *gone)
{
	struct timespec deadline;
	size_t sent = 0;
	int file_flags = fcntl(sock, F_GETFL);

	*gone = 0;
	if (file_flags < 0)
		return -errno;
	int blocking = (flags & MSG_DONTWAIT) == 0 && (file_flags & O_NONBLOCK) == 0;
	int timed = blocking && send_deadline(sock, &deadline);
	for (;;) {
		ssize_t n = sendmsg(sock, m, flags | MSG_DONTWAIT | MSG_NOSIGNAL);
		if (n >= 0) {
			sent += (size_t)n;
			if (!blocking || sent >= total || n == 0)
				return (long long)sent;
			// The rest of a stream's bytes; control data went with
			// the first.
			m->msg_iov->iov_base = (char *)m->msg_iov->iov_base + n;
			m->msg_iov->iov_len -= (size_t)n;
			m->msg_control = NULL;
			m->msg_controllen = 0;
			continue;
		}
		int err = errno;
		if (err == EPIPE && (flags & MSG_NOSIGNAL) == 0)
			// The caller's own send raises SIGPIPE in its thread.
			(void)syscall(SYS_tgkill, thread_group_of((int)w->req->pid),
				      (int)w->req->pid, SIGPIPE);
		if (err != EAGAIN || !blocking)
			return sent > 0 ? (long long)sent : -err;
		int turn = wait_turn(w, sock, POLLOUT, 1, timed, &deadline);
		if (turn == WAIT_GONE) {
			*gone = 1;
			return -EINTR;
		}
		if (turn == WAIT_TIMED_OUT)
			return sent > 0 ? (long long)sent : -EAGAIN;
	}
}

// The payload of a send: the caller's buffers copied once into `buf`.
// Bytes beyond PAYLOAD_MAX are copied only for a stream, which sends the
// first PAYLOAD_MAX of them (a send that went in part); a larger datagram
// is refused as the kernel refuses one beyond its own limit. The byte
// count, or minus the errno.
static long long copy_payload(int pid, int sock, struct iovec *iov, unsigned count, char *buf)
{
	size_t total = 0;

	for (unsigned i = 0; i < count; i++) {
		if (iov[i].iov_len > (size_t)0x7fffffff - total) // the kernel's bound
			iov[i].iov_len = (size_t)0x7fffffff - total;
		total += iov[i].iov_len;
	}
	if (total > PAYLOAD_MAX) {
		int type = 0;
		socklen_t len = sizeof(type);
		if (getsockopt(sock, SOL_SOCKET, SO_TYPE, &type, &len) != 0)
			return -errno;
		if (type != SOCK_STREAM)
			return -EMSGSIZE;
		size_t kept = 0;
		unsigned n = 0;
		while (n < count && kept + iov[n].iov_len <= PAYLOAD_MAX)
			kept += iov[n++].iov_len;
		if (n < count) {
			iov[n].iov_len = PAYLOAD_MAX - kept;
			kept = PAYLOAD_MAX;
			n++;
		}
		count = n;
		total = kept;
	}
	int r = read_tracee_iov(pid, iov, count, buf, PAYLOAD_MAX);
	if (r != 0)
		return r == TRACEE_FAULT ? -EFAULT : -EACCES;
	return (long long)total;
}

// The descriptors an SCM_RIGHTS message passes, copied out of the caller.
struct passed_files {
	int fds[PASSED_MAX];
	int count;
};

static void close_passed(passed_files *p)
{
	for (int i = 0; i < p->count; i++)
		(void)close(p->fds[i]);
	p->count = 0;
}

// Control data copied out of the caller, made to mean in the supervisor
// what it meant in the caller, walked as the kernel walks it (any message
// the kernel would refuse is refused here first, so that both see the same
// list): each descriptor of SCM_RIGHTS is replaced with a copy of the
// caller's (the same open file); SCM_CREDENTIALS is checked against the
// caller, since the kernel checks it against the sender, the supervisor.
// 0 or an errno.
static int translate_control(const waiting_call *w, unsigned char *ctl, size_t len,
			     passed_files *passed)
{
	size_t at = 0;

	while (len >= sizeof(struct cmsghdr) && at + sizeof(struct cmsghdr) <= len) {
		struct cmsghdr h;
		memcpy(&h, ctl + at, sizeof(h));
		if (h.cmsg_len < sizeof(struct cmsghdr) || h.cmsg_len > len - at)
			return EINVAL;
		unsigned char *data = ctl + at + CMSG_LEN(0);
		size_t data_len = h.cmsg_len - CMSG_LEN(0);
		if (h.cmsg_level == SOL_SOCKET && h.cmsg_type == SCM_RIGHTS) {
			size_t n = data_len / sizeof(int);
			if (passed->count + n > PASSED_MAX)
				return EINVAL;
			for (size_t i = 0; i < n; i++) {
				int fd;
				memcpy(&fd, data + i * sizeof(int), sizeof(fd));
				int copy = copy_caller_fd((int)w->req->pid, fd);
				if (copy < 0)
					return EBADF;
				passed->fds[passed->count++] = copy;
				memcpy(data + i * sizeof(int), &copy, sizeof(copy));
			}
		} else if (h.cmsg_level == SOL_SOCKET && h.cmsg_type == SCM_CREDENTIALS &&
			   data_len >= sizeof(struct ucred)) {
			// The ids are the caller's own (its credentials match
			// ours); the pid the supervisor may claim without a
			// capability is its own, which the caller may not.
			struct ucred cred;
			memcpy(&cred, data, sizeof(cred));
			if (cred.pid == w->supervisor_pid &&
			    thread_group_of((int)w->req->pid) != w->supervisor_pid)
				return EPERM;
		}
		size_t next = at + CMSG_ALIGN(h.cmsg_len);
		if (next <= at)
			break;
		at = next;
	}
	return 0;
}

// One message of the caller's (its msghdr copied in `msg`) sent to `d` on
// `sock`: payload and control copied, descriptors passed as copies. The
// bytes sent or minus the errno; `*gone` as send_message.
static long long send_caller_message(const waiting_call *w, int sock, const struct msghdr *msg,
				     const destination *d, int flags, int *gone)
{
	struct iovec iov[IOV_MAX_COUNT];
	unsigned char control[CONTROL_MAX];
	char payload[PAYLOAD_MAX];
	passed_files passed;
	int pid = (int)w->req->pid;

	*gone = 0;
	passed.count = 0;
	if (msg->msg_iovlen > IOV_MAX_COUNT)
		return -EMSGSIZE;
	unsigned count = (unsigned)msg->msg_iovlen;
	if (count > 0) {
		int r = read_tracee_record(pid, (unsigned long)msg->msg_iov, iov,
					   count * sizeof(struct iovec));
		if (r != 0)
			return r == TRACEE_FAULT ? -EFAULT : -EACCES;
	}
	long long total = copy_payload(pid, sock, iov, count, payload);
	if (total < 0)
		return total;
	if (msg->msg_controllen > CONTROL_MAX)
		return -ENOBUFS;
	if (msg->msg_controllen > 0) {
		int r = read_tracee_record(pid, (unsigned long)msg->msg_control, control,
					   msg->msg_controllen);
		if (r != 0)
			return r == TRACEE_FAULT ? -EFAULT : -EACCES;
		int err = translate_control(w, control, msg->msg_controllen, &passed);
		if (err != 0) {
			close_passed(&passed);
			return -err;
		}
	}
	struct iovec one = {payload, (size_t)total};
	struct msghdr m;
	memset(&m, 0, sizeof(m));
	m.msg_name = d->len != 0 ? (void *)d->bytes : NULL;
	m.msg_namelen = d->len;
	m.msg_iov = &one;
	m.msg_iovlen = 1;
	m.msg_control = msg->msg_controllen > 0 ? control : NULL;
	m.msg_controllen = msg->msg_controllen;
	long long sent = send_message(w, sock, &m, (size_t)total, flags, gone);
	close_passed(&passed);
	return sent;
}

// sendto(fd, buf, len, flags, addr, addrlen) to the judged destination.
static void carry_sendto(const waiting_call *w, int sock, const destination *d, carried_call *out)
{
	const __u64 *args = w->req->data.args;
	struct iovec iov = {(void *)(uintptr_t)args[1], (size_t)args[2]};
	char payload[PAYLOAD_MAX];
	struct msghdr msg;
	int gone;

	long long total = copy_payload((int)w->req->pid, sock, &iov, 1, payload);
	if (total < 0) {
		answer(out, 0, (int)-total);
		return;
	}
	struct iovec one = {payload, (size_t)total};
	memset(&msg, 0, sizeof(msg));
	msg.msg_name = (void *)d->bytes;
	msg.msg_namelen = d->len;
	msg.msg_iov = &one;
	msg.msg_iovlen = 1;
	long long sent = send_message(w, sock, &msg, (size_t)total, (int)args[3], &gone);
	if (gone)
		out->state = CARRIED_SENT;
	else
		answer(out, sent, sent < 0 ? (int)-sent : 0);
}

// sendmsg(fd, msg, flags) with the judged destination.
static void carry_sendmsg(const waiting_call *w, int sock, const destination *d, carried_call *out)
{
	const __u64 *args = w->req->data.args;
	struct msghdr msg;
	int gone;

	int r = read_tracee_record((int)w->req->pid, (unsigned long)args[1], &msg, sizeof(msg));
	if (r != 0) {
		answer(out, 0, r == TRACEE_FAULT ? EFAULT : EACCES);
		return;
	}
	long long sent = send_caller_message(w, sock, &msg, d, (int)args[2], &gone);
	if (gone)
		out->state = CARRIED_SENT;
	else
		answer(out, sent, sent < 0 ? (int)-sent : 0);
}

// sendmmsg(fd, vec, vlen, flags): message by message as the kernel sends
// them, each destination judged as it is sent (the one judged before may
// have changed since), each count written back into the caller's vector.
// It stops at the first failure, or at a message that went in part; the
// messages sent by then are the answer, or that failure when none was.
static void carry_sendmmsg(const waiting_call *w, int sock, carried_call *out)
{
	const __u64 *args = w->req->data.args;
	unsigned count = (unsigned)args[2];
	int pid = (int)w->req->pid;
	unsigned sent = 0;
	int err = 0, rule = RULE_NONE;

	static_assert(sizeof(struct mmsghdr) == 64, "the 64-bit mmsghdr");
	if (count > IOV_MAX_COUNT)
		count = IOV_MAX_COUNT;
	for (unsigned i = 0; i < count && err == 0; i++) {
		uint64_t at = args[1] + (uint64_t)i * sizeof(struct mmsghdr);
		address_verdict v;
		struct msghdr msg;
		destination d;
		int gone;

		if (!judge_msghdr_destination(w, at, &v)) {
			err = EACCES;
			rule = v.why.rule;
			break;
		}
		int r = read_tracee_record(pid, (unsigned long)at, &msg, sizeof(msg));
		if (r != 0) {
			err = r == TRACEE_FAULT ? EFAULT : EACCES;
			break;
		}
		d.pin = -1;
		d.len = 0;
		if (v.why.rule != RULE_UNJUDGED) {
			err = prepare_destination(w, &v, &d, &rule);
			if (err != 0)
				break;
		}
		long long n = send_caller_message(w, sock, &msg, &d, (int)args[3], &gone);
		release_destination(&d);
		if (gone) {
			out->state = CARRIED_SENT;
			return;
		}
		if (n < 0) {
			err = (int)-n;
			break;
		}
		unsigned len = (unsigned)n;
		if (write_caller_memory(pid, at + sizeof(struct msghdr), &len, sizeof(len)) != 0) {
			err = EFAULT;
			break;
		}
		sent++;
		// A message that went in part ends the call.
		size_t whole = 0;
		if (msg.msg_iovlen <= IOV_MAX_COUNT) {
			struct iovec iov[IOV_MAX_COUNT];
			if (msg.msg_iovlen > 0 &&
			    read_tracee_record(pid, (unsigned long)msg.msg_iov, iov,
					       msg.msg_iovlen * sizeof(struct iovec)) == 0)
				for (size_t k = 0; k < msg.msg_iovlen; k++)
					whole += iov[k].iov_len;
		}
		if ((size_t)n < whole)
			break;
	}
	if (sent > 0) {
		answer(out, sent, 0);
		return;
	}
	answer(out, 0, err);
	out->rule = err == EACCES ? rule : RULE_NONE;
}

void carry_socket_call(const waiting_call *w, const call_rule *r, const address_verdict *a,
		       carried_call *out)
{
	const __u64 *args = w->req->data.args;
	destination d;

	out->state = CARRIED_NOT;
	if (!carry_sockets())
		return;
	// No destination in the call's registers, or a message sent to the
	// connected peer: nothing was read that could change.
	if (r->shape != SHAPE_MMSGHDR && (a->why.rule == RULE_UNJUDGED || a->size == 0))
		return;
	if (!caller_credentials_match((int)w->req->pid)) {
		refuse(out, EACCES, RULE_OTHER_CREDENTIALS);
		return;
	}
	int sock = copy_caller_fd((int)w->req->pid, (int)args[0]);
	if (sock < 0) {
		answer(out, 0, -sock);
		return;
	}
	if (r->shape == SHAPE_MMSGHDR) {
		carry_sendmmsg(w, sock, out);
		(void)close(sock);
		return;
	}
	int rule = RULE_NONE;
	int err = prepare_destination(w, a, &d, &rule);
	if (err != 0) {
		answer(out, 0, err);
		out->rule = rule;
		(void)close(sock);
		return;
	}
	if (r->shape == SHAPE_MSGHDR)
		carry_sendmsg(w, sock, &d, out);
	else if (w->req->data.nr == __NR_connect)
		carry_connect(w, sock, &d, out);
	else
		carry_sendto(w, sock, &d, out);
	release_destination(&d);
	(void)close(sock);
}

// judge_sockaddr on real notifications: a tracee calls connect with the
// row's address, and the filter's owner judges the waiting call. The call
// itself is never carried out (see trap_harness.h).
#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "inspect/socket_destinations.h"
#include "trap_harness.h"

namespace
{

// Checks the verdict of judge_sockaddr, 1 to let a call through and 0 to refuse it, against
// connect calls that are really waiting on a seccomp listener. A row holds the address, where it
// lies in the tracee, the length passed and a small port policy. The same row pointer goes to both
// sides: connect_row builds the bytes in the tracee and makes the call, and judge_row builds the
// policy and judges the pointer and length found in the notification. The second test puts a
// signal between these two steps, so that the judge meets a call that has stopped waiting.
enum where { IN_BUFFER, NULL_POINTER, UNMAPPED, AT_PAGE_END };

// The rows are positional initialisers, so a field added or moved here shifts the values of the
// whole table. The length is given by hand and not derived from the family, which lets a row lie
// about it: an AF_INET address fills 16 bytes, and inet_short_by_one passes 15.
struct sockaddr_row {
	const char *name;
	int family;
	const char *addr; // inet_pton text for AF_INET and AF_INET6
	// In host byte order; fill_address swaps it. Unused for families other than AF_INET and
	// AF_INET6.
	int port;
	// Four bytes more than the 108 that are copied: the longest row has 108 characters, and C++
	// wants room for the literal's closing NUL as well. Shorter literals leave the rest zero.
	char unix_path[112]; // sun_path bytes, embedded NULs kept
	uint64_t len;
	where placed;
	// Policy: loopback_default and at most one allowed and one denied port.
	int loopback_default, allowed, denied;
	int expect;
};

// clang-format off
const sockaddr_row rows[] = {
	// name                        family      addr                port  unix_path                                  len  placed      H  L     N     expect
	{"null_address",               AF_INET,    "127.0.0.1",        80,   "",                                        16,  NULL_POINTER, 0, 0,    0,    1},
	{"length_zero_unread",         AF_INET,    "127.0.0.1",        80,   "",                                        0,   UNMAPPED,    0, 0,    0,    1},
	{"length_one_unread",          AF_INET,    "127.0.0.1",        80,   "",                                        1,   UNMAPPED,    0, 0,    0,    1},
	{"unreadable",                 AF_INET,    "10.0.0.1",         80,   "",                                        16,  UNMAPPED,    0, 0,    0,    0},
	{"read_stops_at_128",          AF_INET,    "10.0.0.1",         80,   "",                                        4096, AT_PAGE_END, 0, 0,    0,    1},
	{"unix_unnamed",               AF_UNIX,    NULL,               0,    "",                                        2,   IN_BUFFER,   0, 0,    0,    1},
	{"unix_root",                  AF_UNIX,    NULL,               0,    "/",                                       3,   IN_BUFFER,   0, 0,    0,    0},
	{"unix_abstract",              AF_UNIX,    NULL,               0,    "\0nscd",                                  7,   IN_BUFFER,   0, 0,    0,    0},
	{"unix_nscd_var_run",          AF_UNIX,    NULL,               0,    "/var/run/nscd/socket",                    22,  IN_BUFFER,   0, 0,    0,    1},
	{"unix_nscd_run",              AF_UNIX,    NULL,               0,    "/run/nscd/socket",                        18,  IN_BUFFER,   0, 0,    0,    1},
	{"unix_nscd_nul_and_more",     AF_UNIX,    NULL,               0,    "/run/nscd/socket\0garbage",               40,  IN_BUFFER,   0, 0,    0,    1},
	{"unix_nscd_over_128",         AF_UNIX,    NULL,               0,    "/run/nscd/socket",                        300, IN_BUFFER,   0, 0,    0,    1},
	{"unix_nscd_one_more_char",    AF_UNIX,    NULL,               0,    "/run/nscd/sockets",                       19,  IN_BUFFER,   0, 0,    0,    0},
	{"unix_nscd_cut_by_length",    AF_UNIX,    NULL,               0,    "/run/nscd/socket",                        17,  IN_BUFFER,   0, 0,    0,    0},
	{"unix_nscd_relative",         AF_UNIX,    NULL,               0,    "run/nscd/socket",                         17,  IN_BUFFER,   0, 0,    0,    0},
	{"unix_nscd_dot_slash",        AF_UNIX,    NULL,               0,    "/run/./nscd/socket",                      20,  IN_BUFFER,   0, 0,    0,    0},
	{"unix_resolver_no_slash",     AF_UNIX,    NULL,               0,    "/run/systemd/resolve",                    22,  IN_BUFFER,   0, 0,    0,    0},
	{"unix_resolver_socket",       AF_UNIX,    NULL,               0,    "/run/systemd/resolve/io.systemd.Resolve", 41,  IN_BUFFER,   0, 0,    0,    1},
	{"unix_resolver_dot_dot",      AF_UNIX,    NULL,               0,    "/run/systemd/resolve/../private",         33,  IN_BUFFER,   0, 0,    0,    0},
	{"unix_resolver_dot_dot_last", AF_UNIX,    NULL,               0,    "/run/systemd/resolve/a/..",               27,  IN_BUFFER,   0, 0,    0,    0},
	{"unix_resolver_dot_dot_name", AF_UNIX,    NULL,               0,    "/run/systemd/resolve/..x",                26,  IN_BUFFER,   0, 0,    0,    1},
	// 108 bytes of sun_path: the resolver prefix and a long name, no NUL.
	{"unix_resolver_108_bytes",    AF_UNIX,    NULL,               0,    "/run/systemd/resolve/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 110, IN_BUFFER, 0, 0, 0, 1},
	{"inet_loopback",              AF_INET,    "127.0.0.1",        80,   "",                                        16,  IN_BUFFER,   0, 0,    0,    0},
	{"inet_loopback_53",           AF_INET,    "127.0.0.53",       53,   "",                                        16,  IN_BUFFER,   0, 0,    0,    0},
	{"inet_loopback_top",          AF_INET,    "127.255.255.254",  80,   "",                                        16,  IN_BUFFER,   0, 0,    0,    0},
	{"inet_unspecified",           AF_INET,    "0.0.0.0",          80,   "",                                        16,  IN_BUFFER,   0, 0,    0,    0},
	{"inet_private",               AF_INET,    "10.0.0.1",         80,   "",                                        16,  IN_BUFFER,   0, 0,    0,    1},
	// 0.0.0.0/8 names this host: judged by port like 0.0.0.0.
	{"inet_zero_net",              AF_INET,    "0.1.2.3",          80,   "",                                        16,  IN_BUFFER,   0, 0,    0,    0},
	{"inet_zero_net_allowed",      AF_INET,    "0.1.2.3",          80,   "",                                        16,  IN_BUFFER,   0, 80,   0,    1},
	{"inet_short",                 AF_INET,    "10.0.0.1",         80,   "",                                        8,   IN_BUFFER,   0, 0,    0,    0},
	{"inet_short_by_one",          AF_INET,    "10.0.0.1",         80,   "",                                        15,  IN_BUFFER,   0, 0,    0,    0},
	{"inet6_unspecified",          AF_INET6,   "::",               80,   "",                                        28,  IN_BUFFER,   0, 0,    0,    0},
	{"inet6_loopback",             AF_INET6,   "::1",              80,   "",                                        28,  IN_BUFFER,   0, 0,    0,    0},
	{"inet6_mapped_loopback",      AF_INET6,   "::ffff:127.0.0.1", 80,   "",                                        28,  IN_BUFFER,   0, 0,    0,    0},
	{"inet6_mapped_loopback_net",  AF_INET6,   "::ffff:127.9.8.7", 80,   "",                                        28,  IN_BUFFER,   0, 0,    0,    0},
	{"inet6_mapped_unspecified",   AF_INET6,   "::ffff:0.0.0.0",   80,   "",                                        28,  IN_BUFFER,   0, 0,    0,    0},
	{"inet6_two",                  AF_INET6,   "::2",              80,   "",                                        28,  IN_BUFFER,   0, 0,    0,    1},
	{"inet6_link_local",           AF_INET6,   "fe80::1",          80,   "",                                        28,  IN_BUFFER,   0, 0,    0,    1},
	{"inet6_mapped_private",       AF_INET6,   "::ffff:10.0.0.1",  80,   "",                                        28,  IN_BUFFER,   0, 0,    0,    1},
	{"inet6_compatible_loopback",  AF_INET6,   "::127.0.0.1",      80,   "",                                        28,  IN_BUFFER,   0, 0,    0,    1},
	{"inet6_short",                AF_INET6,   "::1",              80,   "",                                        24,  IN_BUFFER,   1, 0,    0,    0},
	{"port_allowed_beats_denied",  AF_INET,    "127.0.0.1",        8080, "",                                        16,  IN_BUFFER,   0, 8080, 8080, 1},
	{"port_denied_default_open",   AF_INET,    "127.0.0.1",        22,   "",                                        16,  IN_BUFFER,   1, 0,    22,   0},
	{"port_other_default_open",    AF_INET,    "127.0.0.1",        23,   "",                                        16,  IN_BUFFER,   1, 0,    22,   1},
	{"port_zero_default_open",     AF_INET,    "127.0.0.1",        0,    "",                                        16,  IN_BUFFER,   1, 0,    0,    1},
	{"port_zero_default_closed",   AF_INET,    "127.0.0.1",        0,    "",                                        16,  IN_BUFFER,   0, 0,    0,    0},
	{"port6_allowed",              AF_INET6,   "::1",              8080, "",                                        28,  IN_BUFFER,   0, 8080, 0,    1},
	{"netlink",                    AF_NETLINK, NULL,               0,    "",                                        12,  IN_BUFFER,   0, 0,    0,    1},
	{"packet",                     AF_PACKET,  NULL,               0,    "",                                        20,  IN_BUFFER,   0, 0,    0,    1},
	{"packet_unreadable",          AF_PACKET,  NULL,               0,    "",                                        20,  UNMAPPED,    0, 0,    0,    0},
};
// clang-format on

// Writes the row's address into `buf` (128 bytes, zeroed).
void fill_address(const sockaddr_row *r, unsigned char *buf)
{
	// Narrowed first, because the family field is 16 bits wide: copying two bytes straight from
	// the int would take the wrong half on a big-endian machine.
	uint16_t family = (uint16_t)r->family;
	uint16_t port = htons((uint16_t)r->port);

	// The family stays in host order, unlike the port. For AF_NETLINK and AF_PACKET these two
	// bytes are all that is written, and the rest stays zero.
	memcpy(buf, &family, 2);
	// All 108 bytes go in whatever the row's length says, so the length alone decides where the
	// name ends. "/run/nscd/socket" has 16 characters: with the family, length 18 covers it, while
	// 17 drops the final "t" and the row expects a refusal.
	if (r->family == AF_UNIX)
		memcpy(buf + 2, r->unix_path, 108);
	if (r->family == AF_INET) {
		memcpy(buf + 2, &port, 2);
		// In sockaddr_in the address follows the port at offset 4; inet_pton already writes
		// network order.
		inet_pton(AF_INET, r->addr, buf + 4);
	}
	if (r->family == AF_INET6) {
		memcpy(buf + 2, &port, 2);
		// In sockaddr_in6 the flow label lies between port and address, so the address starts at 8
		// and ends at 24. The scope id after it brings the size to 28, which is why the row with
		// length 24 is short although its address is complete.
		inet_pton(AF_INET6, r->addr, buf + 8);
	}
}

// The address where the row's bytes lie in the tracee.
unsigned char *place_address(const sockaddr_row *r, unsigned char *buffer)
{
	long page = sysconf(_SC_PAGESIZE);

	switch (r->placed) {
	case NULL_POINTER: return NULL;
	case UNMAPPED:
	case AT_PAGE_END: {
		// Two pages are mapped and the second is given back, so that the first is known to end at
		// a hole. With a single page, whatever lay behind it might be readable.
		unsigned char *p = (unsigned char *)mmap(NULL, 2 * page, PROT_READ | PROT_WRITE,
							 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
		munmap(p + page, page);
		// This pointer is the first byte of the hole. Nothing may be written there, so the row's
		// address text never reaches memory; lengths 0 and 1 still expect 1, while length 16
		// expects 0.
		if (r->placed == UNMAPPED)
			return p + page;
		// The address takes the last 128 bytes before the hole. The row passes length 4096, so a
		// judge that read one byte past 128 would fail on the unmapped page and miss the expected
		// 1.
		fill_address(r, p + page - 128);
		return p + page - 128;
	}
	case IN_BUFFER: break;
	}
	fill_address(r, buffer);
	return buffer;
}

// Runs in the tracee. The raw system call hands over the 64-bit length as it stands, where the
// library's connect would narrow it to socklen_t. The address is placed while the arguments are
// evaluated, so its memory is ready before the call is trapped.
void connect_row(const void *arg)
{
	const sockaddr_row *r = (const sockaddr_row *)arg;
	// Static storage starts zeroed, as fill_address needs, and outlives this function, which
	// connect_then_wait relies on. The size must exceed the largest length used with IN_BUFFER,
	// now 300.
	static unsigned char buffer[512];
	// The socket is AF_INET whatever the row's family; as the call is not carried out, the
	// mismatch has no effect.
	int fd = socket(AF_INET, SOCK_STREAM, 0);

	(void)syscall(SYS_connect, fd, place_address(r, buffer), r->len);
}

// Runs in the judging process, on the notification of the call connect_row made.
int judge_row(int listener, const struct seccomp_notif *req, const void *arg)
{
	const sockaddr_row *r = (const sockaddr_row *)arg;
	sandbox_policy policy;
	// The policy's port lists point at these locals, so they must live until judge_sockaddr has
	// returned.
	int allowed = r->allowed, denied = r->denied;

	// Clears the rest of the policy, and so has to come before the fields set below.
	memset(&policy, 0, sizeof(policy));
	policy.loopback_default = r->loopback_default;
	// A 0 in the row means an empty list, not port 0: 8080 gives a list of one, 0 a list of none.
	// The port_zero rows therefore test loopback_default alone.
	policy.allowed_ports = {&allowed, allowed ? 1u : 0u};
	policy.denied_ports = {&denied, denied ? 1u : 0u};
	const waiting_call w = {&policy, listener, req, (int)req->pid, getpid()};
	// Arguments 1 and 2 of connect are the address and its length. The address is a pointer in the
	// tracee's memory and must not be dereferenced here.
	return judge_sockaddr(&w, req->data.args[1], req->data.args[2], NULL);
}

} // namespace

// Each row makes a trapped call of its own, and a failed row does not stop the later ones. The
// port rows fix the precedence: 8080 on both lists expects 1, and with an open default a denied 22
// expects 0 while 23 expects 1.
TEST(judge_sockaddr, table)
{
	for (const sockaddr_row &r : rows) {
		SCOPED_TRACE(r.name);
		EXPECT_EQ(r.expect,
			  judge_one_trapped_call(SYS_connect, connect_row, judge_row, &r));
	}
}

namespace
{

// Empty, yet needed: by default SIGUSR1 would kill the tracee, and an ignored signal would not
// interrupt the call.
void on_signal(int)
{
}

// The call is interrupted by a signal and the tracee then waits, its
// memory still readable.
void connect_then_wait(const void *arg)
{
	struct sigaction sa;

	memset(&sa, 0, sizeof(sa));
	sa.sa_handler = on_signal; // no SA_RESTART: the call ends with EINTR
	// The handler must be in place before the call, since the judge sends the signal as soon as it
	// has the notification.
	sigaction(SIGUSR1, &sa, NULL);
	// Returns once the signal has broken off the call. The endless wait that follows keeps the
	// process alive, so that a refusal cannot come from its memory having vanished.
	connect_row(arg);
	for (;;)
		pause();
}

int judge_after_interrupt(int listener, const struct seccomp_notif *req, const void *arg)
{
	uint64_t id = req->id;
	struct timespec start, now;

	kill(req->pid, SIGUSR1);
	clock_gettime(CLOCK_MONOTONIC, &start);
	// The signal takes effect some time after kill returns, so the listener is asked until it no
	// longer knows the id. Judging at once could still find the call waiting.
	while (ioctl(listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &id) == 0) {
		clock_gettime(CLOCK_MONOTONIC, &now);
		// Gives up after more than 20 seconds; -1 is neither verdict, so the test fails instead of
		// hanging.
		if (now.tv_sec - start.tv_sec > 20)
			return -1;
		// With no descriptors to watch, this is a sleep of one millisecond between the checks.
		poll(NULL, 0, 1);
	}
	return judge_row(listener, req, arg);
}

} // namespace

// The same row is judged twice. The first call shows that it gets 1 while waiting, so the 0 of the
// second comes from the interruption and not from the address or the policy.
TEST(judge_sockaddr, refuses_a_call_no_longer_waiting)
{
	static const sockaddr_row netlink = {"netlink", AF_NETLINK, NULL, 0, "", 12,
					     IN_BUFFER, 0,	    0,	  0, 1};

	EXPECT_EQ(1, judge_one_trapped_call(SYS_connect, connect_row, judge_row, &netlink));
	EXPECT_EQ(0, judge_one_trapped_call(SYS_connect, connect_then_wait, judge_after_interrupt,
					    &netlink));
}

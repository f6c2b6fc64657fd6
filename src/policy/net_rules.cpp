#include "net_rules.h"

#include <linux/seccomp.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "../inspect/tracee_mem.h"

// The kernel's largest socket address (sockaddr_storage); a longer length
// only adds bytes the kernel does not look at either.
enum { SOCKADDR_BUF_SIZE = 128 };

// Byte offsets inside the kernel's records.
enum {
	FAMILY_SIZE = 2,
	UNIX_PATH_OFFSET = 2,
	UNIX_PATH_MAX = 108,
	IN_PORT_OFFSET = 2,
	IN_ADDR_OFFSET = 4,
	IN_SIZE = 16,
	IN6_PORT_OFFSET = 2,
	IN6_ADDR_OFFSET = 8,
	IN6_SIZE = 28,
};

static const char NSCD_SOCKET_OLD[] = "/var/run/nscd/socket";
static const char NSCD_SOCKET[] = "/run/nscd/socket";
static const char RESOLVER_DIR[] = "/run/systemd/resolve/";

int is_port_allowed(const sandbox_policy *policy, int port)
{
	for (uint64_t i = 0; i < policy->allowed_ports.count; i++)
		if (policy->allowed_ports.items[i] == port)
			return 1;
	for (uint64_t i = 0; i < policy->denied_ports.count; i++)
		if (policy->denied_ports.items[i] == port)
			return 0;
	return policy->loopback_default ? 1 : 0;
}

static int port_at(const unsigned char *buf, int offset)
{
	return (buf[offset] << 8) | buf[offset + 1];
}

// 1 when some "/"-separated component of `path` is "..".
static int has_dot_dot_component(const char *path)
{
	for (const char *p = path; *p;) {
		const char *end = strchr(p, '/');
		size_t len = end ? (size_t)(end - p) : strlen(p);
		if (len == 2 && p[0] == '.' && p[1] == '.')
			return 1;
		if (!end)
			break;
		p = end + 1;
	}
	return 0;
}

// Pathname sockets: only the name-service cache and the resolver. The bytes
// are compared as passed, so "./run/nscd/socket" or a relative name never
// match, and ".." may not climb out of the resolver's directory.
static int is_unix_path_allowed(const unsigned char *buf, uint64_t len, size_t n)
{
	char path[UNIX_PATH_MAX + 1];
	size_t p;

	if (len == FAMILY_SIZE)
		return 1; // unnamed: the kernel autobinds or rejects it itself
	if (buf[UNIX_PATH_OFFSET] == 0)
		return 0; // abstract namespace: no file permission guards it
	p = n - UNIX_PATH_OFFSET;
	if (p > UNIX_PATH_MAX)
		p = UNIX_PATH_MAX;
	memcpy(path, buf + UNIX_PATH_OFFSET, p);
	path[p] = 0;
	if (strcmp(path, NSCD_SOCKET_OLD) == 0 || strcmp(path, NSCD_SOCKET) == 0)
		return 1;
	if (strncmp(path, RESOLVER_DIR, sizeof(RESOLVER_DIR) - 1) == 0 &&
	    !has_dot_dot_component(path))
		return 1;
	return 0;
}

static int is_inet_allowed(const sandbox_policy *policy, const unsigned char *buf, uint64_t len)
{
	const unsigned char *a = buf + IN_ADDR_OFFSET;

	if (len < IN_SIZE)
		return 0;
	// 127.0.0.0/8 and 0.0.0.0 both reach this machine's own services.
	if (a[0] == 127 || (a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0))
		return is_port_allowed(policy, port_at(buf, IN_PORT_OFFSET));
	return 1;
}

static int all_zero(const unsigned char *p, size_t n)
{
	for (size_t i = 0; i < n; i++)
		if (p[i] != 0)
			return 0;
	return 1;
}

static int is_inet6_allowed(const sandbox_policy *policy, const unsigned char *buf, uint64_t len)
{
	const unsigned char *a = buf + IN6_ADDR_OFFSET;
	int local = 0;

	if (len < IN6_SIZE)
		return 0;
	// :: and ::1.
	if (all_zero(a, 15) && (a[15] == 0 || a[15] == 1))
		local = 1;
	// ::ffff:127.0.0.0/104 and ::ffff:0.0.0.0 reach the IPv4 loopback
	// through a dual-stack socket. The deprecated IPv4-compatible form
	// (::127.0.0.1) is not routed to loopback, so it is not caught here.
	if (all_zero(a, 10) && a[10] == 0xff && a[11] == 0xff &&
	    (a[12] == 127 || all_zero(a + 12, 4)))
		local = 1;
	if (local)
		return is_port_allowed(policy, port_at(buf, IN6_PORT_OFFSET));
	return 1;
}

int check_sockaddr(const sandbox_policy *policy, int listener, uint64_t id, int pid, uint64_t addr,
		   uint64_t len)
{
	unsigned char buf[SOCKADDR_BUF_SIZE];
	size_t n;
	uint16_t family;

	// Nothing to judge: the kernel rejects or ignores such an address
	// exactly as it would without us.
	if (addr == 0 || len < FAMILY_SIZE)
		return 1;
	n = len < SOCKADDR_BUF_SIZE ? (size_t)len : (size_t)SOCKADDR_BUF_SIZE;
	memset(buf, 0, sizeof(buf));
	if (read_tracee_mem(pid, (unsigned long)addr, buf, n) < 0)
		return 0;
	// The bytes just read belong to the waiting call only if it is still
	// waiting: a dead caller's pid may already name another process.
	if (ioctl(listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &id) < 0)
		return 0;
	memcpy(&family, buf, sizeof(family)); // host byte order
	switch (family) {
	case AF_UNIX: return is_unix_path_allowed(buf, len, n);
	case AF_INET: return is_inet_allowed(policy, buf, len);
	case AF_INET6: return is_inet6_allowed(policy, buf, len);
	default: return 1;
	}
}

int check_msghdr_destination(const sandbox_policy *policy, int listener, uint64_t id, int pid,
			     uint64_t msghdr_addr)
{
	struct msghdr msg;

	static_assert(sizeof(msg) == 56, "the 64-bit msghdr");
	if (read_tracee_mem(pid, (unsigned long)msghdr_addr, &msg, sizeof(msg)) < 0)
		return 0;
	// No name: the message goes to the connected peer, which connect judged.
	if (msg.msg_name == NULL || msg.msg_namelen == 0)
		return 1;
	return check_sockaddr(policy, listener, id, pid, (uint64_t)(uintptr_t)msg.msg_name,
			      msg.msg_namelen);
}

int check_mmsghdr_destinations(const sandbox_policy *policy, int listener, uint64_t id, int pid,
			       uint64_t vec_addr, uint64_t vlen)
{
	// The kernel takes vlen as an unsigned int and sends at most
	// UIO_MAXIOV messages of one call.
	unsigned count = (unsigned)vlen;
	const unsigned most = 1024;

	static_assert(sizeof(struct mmsghdr) == 64, "the 64-bit mmsghdr");
	if (count > most)
		count = most;
	// One refused destination, or one header that cannot be read, refuses
	// the whole call: none of its messages is sent.
	for (unsigned i = 0; i < count; i++)
		if (!check_msghdr_destination(policy, listener, id, pid,
					      vec_addr + (uint64_t)i * sizeof(struct mmsghdr)))
			return 0;
	return 1;
}

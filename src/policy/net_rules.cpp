#include "net_rules.h"

#include <linux/seccomp.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "../kernel/tracee_mem.h"
#include "../kernel/local_address.h"
#include "../kernel/sock_owner.h"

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
	IN6_SCOPE_OFFSET = 24,
	IN6_SIZE = 28,
};

static const char NSCD_SOCKET_OLD[] = "/var/run/nscd/socket";
static const char NSCD_SOCKET[] = "/run/nscd/socket";
static const char RESOLVER_DIR[] = "/run/systemd/resolve/";

int is_port_allowed(const sandbox_policy *policy, int port)
{
	return judge_port(policy, port, NULL);
}

int judge_port(const sandbox_policy *policy, int port, rule_reason *why)
{
	for (uint64_t i = 0; i < policy->allowed_ports.count; i++)
		if (policy->allowed_ports.items[i] == port)
			return note_rule(why, 1, RULE_PORT_ALLOWED, NULL, port);
	for (uint64_t i = 0; i < policy->denied_ports.count; i++)
		if (policy->denied_ports.items[i] == port)
			return note_rule(why, 0, RULE_PORT_DENIED, NULL, port);
	return note_rule(why, policy->loopback_default ? 1 : 0, RULE_PORT_DEFAULT, NULL, port);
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

// The path of a pathname socket: the bytes after the family, at most 108,
// cut at the first NUL.
static void unix_path_of(const unsigned char *buf, size_t n, char *path)
{
	size_t p = n - UNIX_PATH_OFFSET;

	if (p > UNIX_PATH_MAX)
		p = UNIX_PATH_MAX;
	memcpy(path, buf + UNIX_PATH_OFFSET, p);
	path[p] = 0;
}

// Pathname sockets: only the name-service cache and the resolver. The bytes
// are compared as passed, so "./run/nscd/socket" or a relative name never
// match, and ".." may not climb out of the resolver's directory.
static int is_unix_path_allowed(const unsigned char *buf, uint64_t len, size_t n,
				rule_reason *why)
{
	char path[UNIX_PATH_MAX + 1];

	if (len == FAMILY_SIZE) // unnamed: the kernel autobinds or rejects it itself
		return note_rule(why, 1, RULE_UNIX_UNNAMED);
	if (buf[UNIX_PATH_OFFSET] == 0) // abstract namespace: no file permission guards it
		return note_rule(why, 0, RULE_UNIX_ABSTRACT);
	unix_path_of(buf, n, path);
	if (strcmp(path, NSCD_SOCKET_OLD) == 0 || strcmp(path, NSCD_SOCKET) == 0)
		return note_rule(why, 1, RULE_UNIX_SERVICE);
	if (strncmp(path, RESOLVER_DIR, sizeof(RESOLVER_DIR) - 1) == 0 &&
	    !has_dot_dot_component(path))
		return note_rule(why, 1, RULE_UNIX_SERVICE);
	return note_rule(why, 0, RULE_UNIX_PATH);
}

// A Unix destination the rule above refuses, with O: reachable when a
// process of the tree holds the socket bound there.
static int is_unix_held_by_tree(const unsigned char *buf, uint64_t len, size_t n,
				const tree_caller *who)
{
	char path[UNIX_PATH_MAX + 1];

	if (len <= FAMILY_SIZE)
		return 0;
	if (buf[UNIX_PATH_OFFSET] == 0)
		return is_abstract_name_held_by_tree(buf + UNIX_PATH_OFFSET,
						     (size_t)len - UNIX_PATH_OFFSET, who);
	unix_path_of(buf, n, path);
	return is_unix_path_held_by_tree(path, who);
}

// The port rule, and with O a port whose sockets the tree holds. A refusal
// keeps the port rule's reason.
static int is_local_port_allowed(const sandbox_policy *policy, int port, const tree_caller *who,
				 rule_reason *why)
{
	if (judge_port(policy, port, why))
		return 1;
	if (policy->tree_servers && is_port_held_by_tree(port, who))
		return note_rule(why, 1, RULE_TREE_SERVER);
	return 0;
}

static int all_zero(const unsigned char *p, size_t n)
{
	for (size_t i = 0; i < n; i++)
		if (p[i] != 0)
			return 0;
	return 1;
}

int is_loopback_inet(const unsigned char *a)
{
	// 127.0.0.0/8, and 0.0.0.0/8, which the kernel takes for this host.
	return a[0] == 127 || a[0] == 0;
}

int is_mapped_inet(const unsigned char *a)
{
	return all_zero(a, 10) && a[10] == 0xff && a[11] == 0xff;
}

int is_loopback_inet6(const unsigned char *a)
{
	// :: and ::1.
	if (all_zero(a, 15) && (a[15] == 0 || a[15] == 1))
		return 1;
	// ::ffff:127.0.0.0/104 and ::ffff:0.0.0.0/104 reach the IPv4 loopback
	// through a dual-stack socket. The deprecated IPv4-compatible form
	// (::127.0.0.1) is not routed to loopback, so it is not caught here.
	return is_mapped_inet(a) && is_loopback_inet(a + 12);
}

// Loopback and unspecified destinations, and every other address of this
// machine, on any interface, as the kernel routes it when the call is
// judged: all of them reach the servers listening on this machine, and
// are judged by port. Only a remote destination pays for the lookup.
static int is_this_machine(int family, const unsigned char *a, uint32_t scope_id)
{
	if (family == AF_INET)
		return is_loopback_inet(a) || is_address_of_this_machine(AF_INET, a, 0);
	if (is_loopback_inet6(a))
		return 1;
	if (is_mapped_inet(a))
		return is_address_of_this_machine(AF_INET, a + 12, 0);
	return is_address_of_this_machine(AF_INET6, a, scope_id);
}

static int is_inet_allowed(const sandbox_policy *policy, const unsigned char *buf, uint64_t len,
			   const tree_caller *who, rule_reason *why)
{
	if (len < IN_SIZE)
		return note_rule(why, 0, RULE_ADDRESS_SHORT);
	if (is_this_machine(AF_INET, buf + IN_ADDR_OFFSET, 0))
		return is_local_port_allowed(policy, port_at(buf, IN_PORT_OFFSET), who, why);
	return note_rule(why, 1, RULE_NOT_LOOPBACK);
}

static int is_inet6_allowed(const sandbox_policy *policy, const unsigned char *buf, uint64_t len,
			    const tree_caller *who, rule_reason *why)
{
	uint32_t scope_id;

	if (len < IN6_SIZE)
		return note_rule(why, 0, RULE_ADDRESS_SHORT);
	memcpy(&scope_id, buf + IN6_SCOPE_OFFSET, sizeof(scope_id));
	if (is_this_machine(AF_INET6, buf + IN6_ADDR_OFFSET, scope_id))
		return is_local_port_allowed(policy, port_at(buf, IN6_PORT_OFFSET), who, why);
	return note_rule(why, 1, RULE_NOT_LOOPBACK);
}

int check_sockaddr(const sandbox_policy *policy, int listener, uint64_t id, int pid, uint64_t addr,
		   uint64_t len, int child_pid, int supervisor_pid)
{
	return judge_sockaddr(policy, listener, id, pid, addr, len, child_pid, supervisor_pid, NULL);
}

int judge_sockaddr(const sandbox_policy *policy, int listener, uint64_t id, int pid, uint64_t addr,
		   uint64_t len, int child_pid, int supervisor_pid, address_verdict *v)
{
	const tree_caller who = {pid, child_pid, supervisor_pid};
	unsigned char buf[SOCKADDR_BUF_SIZE];
	rule_reason *why = v != NULL ? &v->why : NULL;
	size_t n;
	uint16_t family;
	int allowed;

	if (v != NULL) {
		v->length = len;
		v->size = 0;
	}
	// Nothing to judge: the kernel rejects or ignores such an address
	// exactly as it would without us.
	if (addr == 0 || len < FAMILY_SIZE)
		return note_rule(why, 1, RULE_UNJUDGED);
	n = len < SOCKADDR_BUF_SIZE ? (size_t)len : (size_t)SOCKADDR_BUF_SIZE;
	memset(buf, 0, sizeof(buf));
	if (read_tracee_mem(pid, (unsigned long)addr, buf, n) < 0)
		return note_rule(why, 0, RULE_ADDRESS_UNREADABLE);
	// The bytes just read belong to the waiting call only if it is still
	// waiting: a dead caller's pid may already name another process.
	if (ioctl(listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &id) < 0)
		return note_rule(why, 0, RULE_CALL_GONE);
	memcpy(&family, buf, sizeof(family)); // host byte order
	switch (family) {
	case AF_UNIX:
		allowed = is_unix_path_allowed(buf, len, n, why);
		if (!allowed && policy->tree_servers && is_unix_held_by_tree(buf, len, n, &who))
			allowed = note_rule(why, 1, RULE_TREE_SERVER);
		break;
	case AF_INET: allowed = is_inet_allowed(policy, buf, len, &who, why); break;
	case AF_INET6: allowed = is_inet6_allowed(policy, buf, len, &who, why); break;
	default: allowed = note_rule(why, 1, RULE_NOT_LOOPBACK); break;
	}
	// The address itself is kept only for a refusal, to be reported.
	if (v != NULL && !allowed) {
		memcpy(v->bytes, buf, n);
		v->size = (uint32_t)n;
	}
	return allowed;
}

int check_msghdr_destination(const sandbox_policy *policy, int listener, uint64_t id, int pid,
			     uint64_t msghdr_addr, int child_pid, int supervisor_pid)
{
	return judge_msghdr_destination(policy, listener, id, pid, msghdr_addr, child_pid,
					supervisor_pid, NULL);
}

int judge_msghdr_destination(const sandbox_policy *policy, int listener, uint64_t id, int pid,
			     uint64_t msghdr_addr, int child_pid, int supervisor_pid,
			     address_verdict *v)
{
	struct msghdr msg;

	static_assert(sizeof(msg) == 56, "the 64-bit msghdr");
	if (v != NULL)
		v->size = 0;
	if (read_tracee_mem(pid, (unsigned long)msghdr_addr, &msg, sizeof(msg)) < 0)
		return note_rule(v != NULL ? &v->why : NULL, 0, RULE_ADDRESS_UNREADABLE);
	// No name: the message goes to the connected peer, which connect judged.
	if (msg.msg_name == NULL || msg.msg_namelen == 0)
		return note_rule(v != NULL ? &v->why : NULL, 1, RULE_UNJUDGED);
	return judge_sockaddr(policy, listener, id, pid, (uint64_t)(uintptr_t)msg.msg_name,
			      msg.msg_namelen, child_pid, supervisor_pid, v);
}

int judge_mmsghdr_destinations(const sandbox_policy *policy, int listener, uint64_t id, int pid,
			       uint64_t vec_addr, uint64_t vlen, int child_pid, int supervisor_pid,
			       address_verdict *v)
{
	// The kernel takes vlen as an unsigned int and sends at most
	// UIO_MAXIOV messages of one call.
	unsigned count = (unsigned)vlen;
	const unsigned most = 1024;

	static_assert(sizeof(struct mmsghdr) == 64, "the 64-bit mmsghdr");
	if (count > most)
		count = most;
	// One refused destination, or one header that cannot be read, refuses
	// the whole call: none of its messages is sent. That one is recorded.
	for (unsigned i = 0; i < count; i++)
		if (!judge_msghdr_destination(policy, listener, id, pid,
					      vec_addr + (uint64_t)i * sizeof(struct mmsghdr),
					      child_pid, supervisor_pid, v))
			return 0;
	return note_rule(v != NULL ? &v->why : NULL, 1, RULE_UNJUDGED);
}

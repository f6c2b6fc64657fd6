#include "socket_destinations.h"

#include <string.h>
#include <sys/socket.h>

#include "../kernel/local_address.h"
#include "../kernel/sock_owner.h"
#include "../kernel/tracee_mem.h"

// The kernel's largest socket address (sockaddr_storage); a longer length
// only adds bytes the kernel does not look at either.
enum { SOCKADDR_BUF_SIZE = 128 };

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

int judge_sockaddr(const waiting_call *w, uint64_t addr, uint64_t len, address_verdict *v)
{
	const sandbox_policy *policy = w->policy;
	int pid = (int)w->req->pid;
	const tree_caller who = {pid, w->child_pid, w->supervisor_pid};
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
	if (!call_still_waits(w))
		return note_rule(why, 0, RULE_CALL_GONE);
	memcpy(&family, buf, sizeof(family)); // host byte order
	switch (family) {
	case AF_UNIX:
		allowed = judge_unix_destination(buf, len, n, why);
		if (!allowed && policy->tree_servers && is_unix_held_by_tree(buf, len, n, &who))
			allowed = note_rule(why, 1, RULE_TREE_SERVER);
		break;
	case AF_INET: allowed = is_inet_allowed(policy, buf, len, &who, why); break;
	case AF_INET6: allowed = is_inet6_allowed(policy, buf, len, &who, why); break;
	default: allowed = note_rule(why, 1, RULE_NOT_LOOPBACK); break;
	}
	// The bytes judged: reported for a refusal, and the very destination
	// of a call the supervisor carries out.
	if (v != NULL) {
		memcpy(v->bytes, buf, n);
		v->size = (uint32_t)n;
	}
	return allowed;
}

int judge_msghdr_destination(const waiting_call *w, uint64_t msghdr_addr, address_verdict *v)
{
	struct msghdr msg;

	static_assert(sizeof(msg) == 56, "the 64-bit msghdr");
	if (v != NULL)
		v->size = 0;
	if (read_tracee_mem((int)w->req->pid, (unsigned long)msghdr_addr, &msg, sizeof(msg)) < 0)
		return note_rule(v != NULL ? &v->why : NULL, 0, RULE_ADDRESS_UNREADABLE);
	// No name: the message goes to the connected peer, which connect judged.
	if (msg.msg_name == NULL || msg.msg_namelen == 0)
		return note_rule(v != NULL ? &v->why : NULL, 1, RULE_UNJUDGED);
	return judge_sockaddr(w, (uint64_t)(uintptr_t)msg.msg_name, msg.msg_namelen, v);
}

int judge_mmsghdr_destinations(const waiting_call *w, uint64_t vec_addr, uint64_t vlen,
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
		if (!judge_msghdr_destination(w, vec_addr + (uint64_t)i * sizeof(struct mmsghdr),
					      v))
			return 0;
	return note_rule(v != NULL ? &v->why : NULL, 1, RULE_UNJUDGED);
}

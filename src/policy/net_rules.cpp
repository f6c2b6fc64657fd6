#include "net_rules.h"

#include <string.h>
#include <sys/socket.h>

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

int port_at(const unsigned char *buf, int offset)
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
void unix_path_of(const unsigned char *buf, size_t n, char *path)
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
int judge_unix_destination(const unsigned char *buf, uint64_t len, size_t n, rule_reason *why)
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

#include "socket_paths.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "../kernel/sock_owner.h"
#include "answers.h"
#include "path_check.h"
#include "../kernel/tracee_mem.h"

// sun_family, then sun_path.
enum { UNIX_ADDR_MAX = sizeof(struct sockaddr_un) };

int judge_unix_bind(const waiting_call *w, uint64_t addr, uint64_t len, address_verdict *a)
{
	// The kernel takes the length as an int.
	int n = (int)(uint32_t)len;
	char buf[UNIX_ADDR_MAX + 1];
	uint16_t family;
	rule_reason *why = a != NULL ? &a->why : NULL;

	if (a != NULL) {
		a->length = len;
		a->size = 0;
	}
	// The family alone asks for an unnamed (autobound) address; longer
	// than sockaddr_un, or null, the kernel refuses it itself.
	if (addr == 0 || n <= UNIX_PATH_OFFSET || n > UNIX_ADDR_MAX)
		return note_rule(why, 1, RULE_UNJUDGED);
	if (read_tracee_mem((int)w->req->pid, (unsigned long)addr, buf, (size_t)n) < 0)
		return note_rule(why, 0, RULE_ADDRESS_UNREADABLE);
	memcpy(&family, buf, sizeof(family));
	if (family != AF_UNIX || buf[UNIX_PATH_OFFSET] == '\0')
		return note_rule(why, 1,
				 RULE_UNJUDGED); // another family, or an abstract name: no file
	// The kernel ends the name at the length given, NUL or not, and the
	// judged bytes are these copied ones, not a string that might run on
	// in the caller's memory.
	buf[n] = '\0';
	// A socket file is made like mknod: at the name, never through a
	// final link.
	name_verdict v;
	v.trace = NULL;
	v.pin = PIN_NONE;
	int allowed = judge_copied_path(w, AT_FDCWD, buf + UNIX_PATH_OFFSET, ACCESS_WRITE, 0, 0,
					a != NULL ? &v : NULL);
	// A loop of links or a hidden name on the way (minus an errno) is
	// refused like any other.
	if (allowed < 0)
		allowed = 0;
	if (a != NULL) {
		a->why = v.why;
		// The address is kept only for a refusal, to be reported.
		if (!allowed) {
			memcpy(a->bytes, buf, (size_t)n);
			a->size = (uint32_t)n;
		}
	}
	return allowed;
}

int unix_connect_errno(const waiting_call *w, const address_verdict *a)
{
	const sandbox_policy *policy = w->policy;
	int pid = (int)w->req->pid;
	char path[UNIX_ADDR_MAX + 1];
	char absolute[PATH_BUF_SIZE];
	struct stat st;
	name_verdict v;

	if (!policy->tree_servers || a->why.rule != RULE_UNIX_PATH || a->size <= UNIX_PATH_OFFSET)
		return EACCES;
	size_t n = a->size - UNIX_PATH_OFFSET;
	if (n > sizeof(path) - 1)
		n = sizeof(path) - 1;
	memcpy(path, a->bytes + UNIX_PATH_OFFSET, n);
	path[n] = '\0'; // a path name ends at its first NUL
	if (path[0] == '\0')
		return EACCES;
	// connect follows links to the socket file, as a lookup does.
	v.trace = NULL;
	v.pin = PIN_NONE;
	int seen = judge_copied_path(w, AT_FDCWD, path, ACCESS_STAT, 1, 0, &v);
	if (seen < 0)
		return -seen;
	if (seen == 0)
		return name_refusal_errno(policy, &v, ACCESS_STAT, 1, 0, w->child_pid,
					  w->supervisor_pid);
	if (combine_tracee_path(pid, AT_FDCWD, path, absolute) != 1)
		return EACCES;
	if (stat(absolute, &st) != 0)
		return errno == ENOENT || errno == ENOTDIR ? errno : EACCES;
	if (!S_ISSOCK(st.st_mode))
		return ECONNREFUSED;
	const tree_caller who = {pid, w->child_pid, w->supervisor_pid};
	// Sockets bound there, none of them the tree's: the rules refuse it.
	return count_unix_path_sockets(path, &who) == 0 ? ECONNREFUSED : EACCES;
}

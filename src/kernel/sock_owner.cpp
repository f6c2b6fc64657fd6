#include "sock_owner.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/openat2.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "process_tree.h"

// Every bound below turns into a refusal when it is reached: a lookup never
// costs more than this, whatever the machine or the tree looks like.
enum {
	MAX_CANDIDATES = 16,	 // sockets bound at one destination
	MAX_PROCESSES = 1024,	 // processes of the tree searched
	MAX_TASKS = 4096,	 // threads whose children are listed
	MAX_DESCRIPTORS = 16384, // descriptor entries read
	DIAG_BUF_SIZE = 32768,	 // the kernel never queues a larger dump part
	DIRENT_BUF_SIZE = 4096,
	CHILDREN_BUF_SIZE = 512,
	PROC_NAME_SIZE = 64,
	LINK_TARGET_SIZE = 64, // "socket:[4294967295]" and then some
	UNIX_ADDR_MAX = 110,   // sizeof(struct sockaddr_un)
};

// The sockets bound at the destination, and which of them a process of the
// tree holds.
struct candidates {
	uint32_t inodes[MAX_CANDIDATES];
	int held[MAX_CANDIDATES];
	int count;
	int doubt; // more sockets than slots, or one no descriptor can hold
};

static void add_candidate(candidates *c, uint32_t inode)
{
	// A socket without an inode has no file, so no process holds it.
	if (inode == 0) {
		c->doubt = 1;
		return;
	}
	for (int i = 0; i < c->count; i++)
		if (c->inodes[i] == inode)
			return;
	if (c->count == MAX_CANDIDATES) {
		c->doubt = 1;
		return;
	}
	c->inodes[c->count] = inode;
	c->held[c->count] = 0;
	c->count++;
}

// ---- The kernel's socket diagnostics ----

typedef void (*diag_record_fn)(const unsigned char *data, size_t len, void *arg);

// Sends one dump request on `fd` and hands every record to `take`: 0 when
// the dump ended cleanly, -1 on any error. Every part of a dump is queued
// by the kernel before the previous receive returns, so nothing here waits.
static int run_dump(int fd, const void *req, size_t req_len, diag_record_fn take, void *arg)
{
	struct sockaddr_nl kernel;
	alignas(nlmsghdr) unsigned char buf[DIAG_BUF_SIZE];

	memset(&kernel, 0, sizeof(kernel));
	kernel.nl_family = AF_NETLINK;
	if (sendto(fd, req, req_len, 0, (struct sockaddr *)&kernel, sizeof(kernel)) !=
	    (ssize_t)req_len)
		return -1;
	for (;;) {
		struct iovec iov = {buf, sizeof(buf)};
		struct msghdr msg;
		memset(&msg, 0, sizeof(msg));
		msg.msg_iov = &iov;
		msg.msg_iovlen = 1;
		ssize_t got = recvmsg(fd, &msg, MSG_DONTWAIT);
		if (got <= 0 || (msg.msg_flags & MSG_TRUNC))
			return -1;
		int left = (int)got;
		const nlmsghdr *h = (const nlmsghdr *)buf;
		for (; NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
			if (h->nlmsg_type == NLMSG_DONE) {
				int err = 0;
				if (h->nlmsg_len >= NLMSG_LENGTH(sizeof(err)))
					memcpy(&err, NLMSG_DATA(h), sizeof(err));
				return err == 0 ? 0 : -1;
			}
			// NLMSG_ERROR included: an unknown family or protocol, a
			// filter the kernel does not understand.
			if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY)
				return -1;
			take((const unsigned char *)NLMSG_DATA(h), h->nlmsg_len - NLMSG_LENGTH(0),
			     arg);
		}
		if (left != 0)
			return -1;
	}
}

struct port_query {
	candidates *c;
	int port;
};

static void take_inet(const unsigned char *data, size_t len, void *arg)
{
	port_query *q = (port_query *)arg;
	inet_diag_msg m;

	if (len < sizeof(m)) {
		q->c->doubt = 1;
		return;
	}
	memcpy(&m, data, sizeof(m));
	if (ntohs(m.id.idiag_sport) == q->port)
		add_candidate(q->c, m.idiag_inode);
}

// The sockets of one family and protocol in the given states whose local
// port is `port`, whatever their address; the kernel filters on the port.
static int collect_port(int fd, int family, int protocol, uint32_t states, int port, candidates *c)
{
	struct {
		nlmsghdr nlh;
		inet_diag_req_v2 req;
		rtattr bc;
		inet_diag_bc_op ops[2];
	} msg;
	port_query q = {c, port};

	static_assert(sizeof(msg) == 84, "an inet_diag request with one port test");
	memset(&msg, 0, sizeof(msg));
	msg.nlh.nlmsg_len = sizeof(msg);
	msg.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
	msg.nlh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
	msg.req.sdiag_family = (uint8_t)family;
	msg.req.sdiag_protocol = (uint8_t)protocol;
	msg.req.idiag_states = states;
	msg.bc.rta_type = INET_DIAG_REQ_BYTECODE;
	msg.bc.rta_len = RTA_LENGTH(sizeof(msg.ops));
	// One test, "local port equal": true steps to the end (accept), false
	// four bytes past it (reject). The port travels in the second op.
	msg.ops[0].code = INET_DIAG_BC_S_EQ;
	msg.ops[0].yes = sizeof(msg.ops);
	msg.ops[0].no = sizeof(msg.ops) + 4;
	msg.ops[1].no = (uint16_t)port;
	return run_dump(fd, &msg, sizeof(msg), take_inet, &q);
}

// What a Unix dump is matched against: the bound file's inode, or the
// abstract name's bytes.
struct unix_query {
	candidates *c;
	uint32_t vfs_inode; // 0: match by name
	const unsigned char *name;
	size_t name_len;
};

static void take_unix(const unsigned char *data, size_t len, void *arg)
{
	unix_query *q = (unix_query *)arg;
	unix_diag_msg m;

	if (len < sizeof(m)) {
		q->c->doubt = 1;
		return;
	}
	memcpy(&m, data, sizeof(m));
	int left = (int)(len - NLMSG_ALIGN(sizeof(m)));
	const rtattr *a = (const rtattr *)(data + NLMSG_ALIGN(sizeof(m)));
	for (; RTA_OK(a, left); a = RTA_NEXT(a, left)) {
		const unsigned char *payload = (const unsigned char *)RTA_DATA(a);
		size_t n = RTA_PAYLOAD(a);
		if (q->vfs_inode != 0 && a->rta_type == UNIX_DIAG_VFS &&
		    n >= sizeof(unix_diag_vfs)) {
			unix_diag_vfs vfs;
			memcpy(&vfs, payload, sizeof(vfs));
			// The device is left out: the kernel reports the
			// superblock's where stat may report a subvolume's,
			// and one more candidate only makes the rule stricter.
			if (vfs.udiag_vfs_ino == q->vfs_inode)
				add_candidate(q->c, m.udiag_ino);
		}
		if (q->vfs_inode == 0 && a->rta_type == UNIX_DIAG_NAME && n == q->name_len &&
		    memcmp(payload, q->name, n) == 0)
			add_candidate(q->c, m.udiag_ino);
	}
}

// Listening stream and seqpacket sockets, and datagram sockets, bound or
// not; never the connections, which are the bulk of a busy machine.
static int collect_unix(int fd, unix_query *q)
{
	struct {
		nlmsghdr nlh;
		unix_diag_req req;
	} msg;

	memset(&msg, 0, sizeof(msg));
	msg.nlh.nlmsg_len = sizeof(msg);
	msg.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
	msg.nlh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
	msg.req.sdiag_family = AF_UNIX;
	msg.req.udiag_states = (1u << TCP_LISTEN) | (1u << TCP_CLOSE);
	msg.req.udiag_show = q->vfs_inode != 0 ? UDIAG_SHOW_VFS : UDIAG_SHOW_NAME;
	return run_dump(fd, &msg, sizeof(msg), take_unix, q);
}

// Opened for one lookup and closed before it returns: lookups are rare
// (only would-be refusals), and the supervisor keeps no descriptor of its
// own beyond the listener and the signalfd.
static int open_diag_socket(void)
{
	return socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
}

// ---- Who holds them: the tree's descriptor tables ----

struct holder_search {
	candidates *c;
	const tree_caller *who;
	int missing;	 // candidates not yet found in the tree
	int descriptors; // descriptor entries still to be read
};

// Marks the candidates with `inode` as held when `pid` is of the tree.
static void mark_held(holder_search *s, int pid, unsigned long long inode, int *member)
{
	for (int i = 0; i < s->c->count; i++) {
		if (s->c->inodes[i] != inode || s->c->held[i])
			continue;
		// The tree's own rule, asked once per process and only when
		// it holds a candidate.
		if (*member < 0)
			*member =
			    is_in_sandbox_tree(pid, s->who->child_pid, s->who->supervisor_pid);
		if (*member) {
			s->c->held[i] = 1;
			s->missing--;
		}
	}
}

// Reads the descriptor entries of `pid` and marks the candidates it holds.
// -1 when the budget of descriptors ran out; a process that cannot be read
// (it has gone) holds nothing.
static int scan_descriptors(int pid, holder_search *s)
{
	char name[PROC_NAME_SIZE];
	char target[LINK_TARGET_SIZE];
	alignas(dirent64) char buf[DIRENT_BUF_SIZE];
	int member = -1;
	int status = 0;

	(void)snprintf(name, sizeof(name), "/proc/%d/fd", pid);
	int dir = open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (dir < 0)
		return 0;
	while (status == 0 && s->missing > 0) {
		long got = syscall(SYS_getdents64, dir, buf, sizeof(buf));
		if (got <= 0)
			break;
		for (long off = 0; off < got && s->missing > 0;) {
			const dirent64 *e = (const dirent64 *)(buf + off);
			off += e->d_reclen;
			if (e->d_name[0] == '.')
				continue;
			if (--s->descriptors < 0) {
				status = -1;
				break;
			}
			ssize_t n = readlinkat(dir, e->d_name, target, sizeof(target) - 1);
			if (n <= 8 || memcmp(target, "socket:[", 8) != 0)
				continue;
			target[n] = 0;
			mark_held(s, pid, strtoull(target + 8, NULL, 10), &member);
		}
	}
	(void)close(dir);
	return status;
}

struct pid_queue {
	int pids[MAX_PROCESSES];
	int head, tail;
	int tasks; // threads still to be listed
};

static int push_pid(pid_queue *q, int pid)
{
	if (q->tail == MAX_PROCESSES)
		return -1;
	q->pids[q->tail++] = pid;
	return 0;
}

// Queues the children of one thread: its "children" file is a list of
// decimal pids separated by blanks, read in pieces.
static int queue_children_of_task(int pid, const char *tid, pid_queue *q)
{
	char name[PROC_NAME_SIZE + 256];
	char buf[CHILDREN_BUF_SIZE];
	long cur = -1;
	int status = 0;

	(void)snprintf(name, sizeof(name), "/proc/%d/task/%s/children", pid, tid);
	int fd = open(name, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return 0;
	for (ssize_t got; status == 0 && (got = read(fd, buf, sizeof(buf))) > 0;) {
		for (ssize_t i = 0; i < got; i++) {
			if (buf[i] >= '0' && buf[i] <= '9') {
				cur = (cur < 0 ? 0 : cur * 10) + (buf[i] - '0');
				if (cur > 0x7fffffff)
					cur = 0x7fffffff;
			} else if (cur >= 0) {
				if (push_pid(q, (int)cur) < 0)
					status = -1;
				cur = -1;
			}
		}
	}
	if (status == 0 && cur > 0)
		status = push_pid(q, (int)cur);
	(void)close(fd);
	return status;
}

// Queues the children of every thread of `pid`. -1 when a bound is reached.
static int queue_children(int pid, pid_queue *q)
{
	char name[PROC_NAME_SIZE];
	alignas(dirent64) char buf[DIRENT_BUF_SIZE];
	int status = 0;

	(void)snprintf(name, sizeof(name), "/proc/%d/task", pid);
	int dir = open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (dir < 0)
		return 0;
	while (status == 0) {
		long got = syscall(SYS_getdents64, dir, buf, sizeof(buf));
		if (got <= 0)
			break;
		for (long off = 0; off < got && status == 0;) {
			const dirent64 *e = (const dirent64 *)(buf + off);
			off += e->d_reclen;
			if (e->d_name[0] == '.')
				continue;
			if (--q->tasks < 0)
				status = -1;
			else
				status = queue_children_of_task(pid, e->d_name, q);
		}
	}
	(void)close(dir);
	return status;
}

// 1 when every candidate is held by a process of the tree. The caller's own
// process is searched first (a test that serves and connects in one
// process), then the supervisor's descendants breadth first: the child and
// the orphans of the tree, which the kernel hands to the supervisor.
static int are_candidates_held(candidates *c, const tree_caller *who)
{
	holder_search s = {c, who, c->count, MAX_DESCRIPTORS};
	pid_queue q;
	int caller = thread_group_of(who->pid);

	q.head = q.tail = 0;
	q.tasks = MAX_TASKS;
	if (scan_descriptors(caller, &s) < 0)
		return 0;
	if (s.missing == 0)
		return 1;
	// A bound reached while listing children leaves the processes queued
	// so far to be searched; one reached while reading descriptors ends
	// the search.
	(void)queue_children(who->supervisor_pid, &q);
	while (q.head < q.tail && s.missing > 0) {
		int pid = q.pids[q.head++];
		if (pid != caller && scan_descriptors(pid, &s) < 0)
			return 0;
		(void)queue_children(pid, &q);
	}
	return s.missing == 0;
}

// ---- The questions ----

// The caller's network namespace must be ours: the diagnostics describe
// the supervisor's, and a loopback address or an abstract name means
// something else in another one.
static int shares_network_namespace(int pid)
{
	char name[PROC_NAME_SIZE];
	struct stat mine, theirs;

	(void)snprintf(name, sizeof(name), "/proc/%d/ns/net", pid);
	if (stat("/proc/self/ns/net", &mine) != 0 || stat(name, &theirs) != 0)
		return 0;
	return mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

int is_port_held_by_tree(int port, const tree_caller *who)
{
	candidates c;
	int fd;
	int failed;

	if (port <= 0 || port > 65535 || !shares_network_namespace(who->pid))
		return 0;
	fd = open_diag_socket();
	if (fd < 0)
		return 0;
	memset(&c, 0, sizeof(c));
	// Every socket that could take a connection or a datagram sent to
	// the port, for both protocols and both families: the caller's
	// descriptor may be swapped for a socket of the other protocol once
	// the connect is let through, so an outsider on either one refuses.
	failed = collect_port(fd, AF_INET, IPPROTO_TCP, 1u << TCP_LISTEN, port, &c) < 0 ||
		 collect_port(fd, AF_INET6, IPPROTO_TCP, 1u << TCP_LISTEN, port, &c) < 0 ||
		 collect_port(fd, AF_INET, IPPROTO_UDP, ~0u, port, &c) < 0 ||
		 collect_port(fd, AF_INET6, IPPROTO_UDP, ~0u, port, &c) < 0;
	(void)close(fd);
	if (failed || c.doubt || c.count == 0)
		return 0;
	return are_candidates_held(&c, who);
}

int open_unix_path_as_caller(const char *path, int pid)
{
	char name[PROC_NAME_SIZE];
	struct open_how how;
	int base, fd;

	if (path[0] == 0)
		return -ENOENT;
	(void)snprintf(name, sizeof(name), path[0] == '/' ? "/proc/%d/root" : "/proc/%d/cwd", pid);
	base = open(name, O_PATH | O_DIRECTORY | O_CLOEXEC);
	if (base < 0)
		return -errno;
	memset(&how, 0, sizeof(how));
	how.flags = O_PATH | O_CLOEXEC;
	// An absolute name and absolute links start at the caller's root.
	how.resolve = RESOLVE_NO_MAGICLINKS | (path[0] == '/' ? RESOLVE_IN_ROOT : 0);
	fd = (int)syscall(__NR_openat2, base, path, &how, sizeof(how));
	int err = errno;
	(void)close(base);
	return fd >= 0 ? fd : -err;
}

// The file that the Unix path names for the caller (open_unix_path_as_caller).
// 0 with `st` filled, or -1.
static int stat_as_caller(const char *path, const tree_caller *who, struct stat *st)
{
	int fd = open_unix_path_as_caller(path, who->pid);

	if (fd < 0)
		return -1;
	int status = fstat(fd, st);
	(void)close(fd);
	return status == 0 ? 0 : -1;
}

// 1 when the socket file `st` is bound by sockets that processes of the
// tree hold (every one of them); 0 otherwise.
static int is_socket_file_held(const struct stat *st, const tree_caller *who)
{
	candidates c;
	unix_query q;
	int fd;
	int failed;

	if (!S_ISSOCK(st->st_mode) || (uint32_t)st->st_ino == 0)
		return 0;
	fd = open_diag_socket();
	if (fd < 0)
		return 0;
	memset(&c, 0, sizeof(c));
	q = {&c, (uint32_t)st->st_ino, NULL, 0};
	failed = collect_unix(fd, &q) < 0;
	(void)close(fd);
	if (failed || c.doubt || c.count == 0)
		return 0;
	return are_candidates_held(&c, who);
}

int is_unix_path_held_by_tree(const char *path, const tree_caller *who)
{
	struct stat st;

	if (path[0] == 0 || stat_as_caller(path, who, &st) != 0)
		return 0;
	return is_socket_file_held(&st, who);
}

int is_unix_file_held_by_tree(int fd, const tree_caller *who)
{
	struct stat st;

	return fstat(fd, &st) == 0 && is_socket_file_held(&st, who);
}

int is_abstract_name_held_by_tree(const unsigned char *name, size_t len, const tree_caller *who)
{
	candidates c;
	unix_query q;
	int fd;
	int failed;

	// Longer addresses are the kernel's to reject.
	if (len < 1 || len > UNIX_ADDR_MAX - 2 || name[0] != 0)
		return 0;
	if (!shares_network_namespace(who->pid))
		return 0;
	fd = open_diag_socket();
	if (fd < 0)
		return 0;
	memset(&c, 0, sizeof(c));
	q = {&c, 0, name, len};
	failed = collect_unix(fd, &q) < 0;
	(void)close(fd);
	if (failed || c.doubt || c.count == 0)
		return 0;
	return are_candidates_held(&c, who);
}

int count_unix_path_sockets(const char *path, const tree_caller *who)
{
	struct stat st;
	candidates c;
	unix_query q;
	int fd;
	int failed;

	if (path[0] == 0 || stat_as_caller(path, who, &st) != 0 || !S_ISSOCK(st.st_mode) ||
	    (uint32_t)st.st_ino == 0)
		return -1;
	fd = open_diag_socket();
	if (fd < 0)
		return -1;
	memset(&c, 0, sizeof(c));
	q = {&c, (uint32_t)st.st_ino, NULL, 0};
	failed = collect_unix(fd, &q) < 0;
	(void)close(fd);
	if (failed)
		return -1;
	return c.doubt ? c.count + 1 : c.count;
}

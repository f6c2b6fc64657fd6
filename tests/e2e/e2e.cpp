#include "e2e.h"

#include "base64.h"
#include "run.h"
#include "scratch.h"
#include "status.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/if_addr.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int e2e_case_applies(const e2e_case *c)
{
#if defined(__x86_64__)
	return c->arch != ARCH_AARCH64_ONLY;
#else
	return c->arch != ARCH_X86_64_ONLY;
#endif
}

// The port of the case's listeners, for "#"; 0 when it has none.
static int g_port;

// Replaces every "@" of `in` by `root` and every "#" by the port.
static void expand(const char *in, const char *root, char *out, size_t size)
{
	size_t n = 0;

	for (; *in && n + 1 < size; in++) {
		if (*in == '@' || *in == '#') {
			if (*in == '@')
				n += (size_t)snprintf(out + n, size - n, "%s", root);
			else
				n += (size_t)snprintf(out + n, size - n, "%d", g_port);
			if (n >= size)
				n = size - 1;
		} else {
			out[n++] = *in;
		}
	}
	out[n] = 0;
}

void e2e_encode_policy(const char *pairs, const char *root, char *out, size_t size)
{
	char expanded[8192];
	unsigned char raw[8192];
	size_t len = 0;

	expand(pairs, root, expanded, sizeof(expanded));
	// "K=value" lines become the bytes K NUL value NUL.
	for (char *line = expanded; *line;) {
		char *end = strchr(line, '\n');
		size_t line_len = end ? (size_t)(end - line) : strlen(line);
		if (line_len >= 2 && line[1] == '=' && len + line_len + 1 < sizeof(raw)) {
			raw[len++] = (unsigned char)line[0];
			raw[len++] = 0;
			memcpy(raw + len, line + 2, line_len - 2);
			len += line_len - 2;
			raw[len++] = 0;
		}
		line += line_len;
		if (*line == '\n')
			line++;
	}
	base64_encode(raw, len, out, size);
}

// The fixture tree, made afresh for every case. The file cases run under
// a policy that hides @/h, lets @/w be written except @/w/ro, and leaves
// the rest readable; the realistic build under the README's example policy
// with @/proj as its project.
//
//   @/file            "data\n", mode 0644
//   @/noexec          mode 0644, not executable
//   @/dir/            a directory
//   @/w/              writable
//   @/w/f, @/w/g      "data\n"
//   @/w/sub/          a directory
//   @/w/ro/f          read-only inside the writable tree
//   @/w/repo/.git/    a repository's directory, written only with G
//   @/w/to-h          -> ../h/f, a link into the hidden tree
//   @/w/to-r          -> ../r/f
//   @/r/              readable only
//   @/r/f             "data\n"
//   @/r/x             a shell script, mode 0755
//   @/r/sub/          a directory
//   @/h/              hidden
//   @/h/f             "data\n"
//   @/h/x             a shell script, mode 0755
//   @/h/l             -> f
//   @/h/sub/          a directory
//   @/proj/build.sh   the realistic build, run with @ as its argument
//   @/secret/key      outside the example policy's project
static int write_file(const char *path, const char *text, mode_t mode)
{
	int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);

	if (fd < 0)
		return -1;
	ssize_t n = write(fd, text, strlen(text));
	close(fd);
	return n == (ssize_t)strlen(text) && chmod(path, mode) == 0 ? 0 : -1;
}

static const char SCRIPT[] = "#!/bin/sh\nexit 0\n";

// A small build in its project directory, then one attempt at each kind of
// operation the policy forbids, each of which must fail with its errno's
// message. Exits 0 when everything went as it should, else the failed
// step's number, after saying on standard error which step it was.
static const char BUILD_SCRIPT[] =
    "#!/bin/sh\n"
    "export LC_ALL=C\n"
    "root=$1\n"
    "step=0\n"
    "ok() { step=$((step + 1)); \"$@\" || { echo \"step $step failed: $*\" >&2; exit $step; }; }\n"
    "# fails MESSAGE COMMAND...: the command must fail, saying MESSAGE\n"
    "fails() {\n"
    "\tstep=$((step + 1)); msg=$1; shift\n"
    "\tif out=$(\"$@\" 2>&1); then echo \"allowed: $*\" >&2; exit $step; fi\n"
    "\tcase $out in *\"$msg\"*) ;; *) echo \"$*: $out\" >&2; exit $step;; esac\n"
    "}\n"
    "ok cd \"$root/proj\"\n"
    "ok mkdir -p src out\n"
    "ok sh -c 'printf \"b\\na\\nc\\n\" > src/words.txt'\n"
    "ok sh -c 'sort src/words.txt > out/sorted.tmp'\n"
    "ok mv out/sorted.tmp out/sorted.txt\n"
    "ok test \"$(head -n 1 out/sorted.txt)\" = a\n"
    "ok sh -c 'printf \"#!/bin/sh\\necho built\\n\" > out/tool'\n"
    "ok chmod +x out/tool\n"
    "ok test \"$(./out/tool)\" = built\n"
    "ok ln -s sorted.txt out/link\n"
    "ok test \"$(cat out/link)\" = \"$(cat out/sorted.txt)\"\n"
    "ok cp out/sorted.txt out/copy\n"
    "ok rm out/copy out/link\n"
    "ok rm -r src\n"
    "ok mkdir out/sub\n"
    "ok rmdir out/sub\n"
    "ok touch out/stamp\n"
    "ok ls -l /usr/bin/env >/dev/null\n"
    "fails 'Permission denied' cat \"$root/secret/key\"\n"
    "fails 'Permission denied' ls \"$root/secret\"\n"
    "fails 'Permission denied' cat ../secret/key\n"
    "fails 'Permission denied' touch /etc/sandbox-e2e\n"
    "fails 'Permission denied' sh -c 'echo x >> /etc/hostname'\n"
    "fails 'File exists' mkdir /usr\n"
    "fails 'Permission denied' mkdir \"$root/secret/new\"\n"
    "fails 'Permission denied' rm \"$root/secret/key\"\n"
    "fails 'Permission denied' mv out/sorted.txt \"$root/stolen\"\n"
    "fails 'Permission denied' cp /etc/passwd ..\n"
    "ok ln -s \"$root/secret/key\" out/key\n"
    "fails 'Permission denied' cat out/key\n"
    "fails 'Permission denied' sh -c 'echo x > out/key'\n"
    "fails 'Operation not permitted' kill -0 1\n"
    "fails 'Permission denied' \"$root/secret/run\"\n"
    "ok test -f out/sorted.txt\n"
    "exit 0\n";

int e2e_make_fixture(const char *root)
{
	static const char *const dirs[] = {"dir",    "w",	    "w/sub", "w/ro",
					   "w/repo", "w/repo/.git", "r",     "r/sub",
					   "h",	     "h/sub",	    "proj",  "secret"};
	static const struct {
		const char *name, *text;
		mode_t mode;
	} files[] = {
	    {"file", "data\n", 0644},	  {"noexec", SCRIPT, 0644},
	    {"w/f", "data\n", 0644},	  {"w/g", "data\n", 0644},
	    {"w/ro/f", "data\n", 0644},	  {"r/f", "data\n", 0644},
	    {"r/x", SCRIPT, 0755},	  {"h/f", "data\n", 0644},
	    {"h/x", SCRIPT, 0755},	  {"secret/key", "key\n", 0600},
	    {"secret/run", SCRIPT, 0755}, {"proj/build.sh", BUILD_SCRIPT, 0755},
	};
	static const struct {
		const char *name, *target;
	} links[] = {{"w/to-h", "../h/f"}, {"w/to-r", "../r/f"}, {"h/l", "f"}};
	char path[4096];

	for (const char *d : dirs) {
		snprintf(path, sizeof(path), "%s/%s", root, d);
		if (mkdir(path, 0755) < 0)
			return -1;
	}
	for (const auto &f : files) {
		snprintf(path, sizeof(path), "%s/%s", root, f.name);
		if (write_file(path, f.text, f.mode) < 0)
			return -1;
	}
	for (const auto &l : links) {
		snprintf(path, sizeof(path), "%s/%s", root, l.name);
		if (symlink(l.target, path) < 0)
			return -1;
	}
	return 0;
}

// Listeners on 127.0.0.1 and ::1 with one port number between them, for the
// cases that connect to "#". Closed with close_listeners.
static int open_listeners(int fds[2])
{
	for (int attempt = 0; attempt < 50; attempt++) {
		struct sockaddr_in in;
		struct sockaddr_in6 in6;
		socklen_t len = sizeof(in);
		int one = 1;

		memset(&in, 0, sizeof(in));
		in.sin_family = AF_INET;
		in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		fds[0] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
		if (fds[0] < 0 || bind(fds[0], (struct sockaddr *)&in, sizeof(in)) < 0 ||
		    listen(fds[0], 64) < 0 ||
		    getsockname(fds[0], (struct sockaddr *)&in, &len) < 0) {
			close(fds[0]);
			return -1;
		}
		memset(&in6, 0, sizeof(in6));
		in6.sin6_family = AF_INET6;
		in6.sin6_addr = in6addr_loopback;
		in6.sin6_port = in.sin_port;
		fds[1] = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
		if (fds[1] >= 0 &&
		    setsockopt(fds[1], IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one)) == 0 &&
		    bind(fds[1], (struct sockaddr *)&in6, sizeof(in6)) == 0 &&
		    listen(fds[1], 64) == 0) {
			g_port = ntohs(in.sin_port);
			return 0;
		}
		// The port is taken on ::1; try another one.
		close(fds[0]);
		if (fds[1] >= 0)
			close(fds[1]);
	}
	return -1;
}

static int mentions_port(const e2e_case *c)
{
	if (strchr(c->policy, '#'))
		return 1;
	for (int i = 0; i < 16 && c->argv[i]; i++)
		if (strchr(c->argv[i], '#'))
			return 1;
	return 0;
}

// One dump request of the given family and protocol: 1 when the first answer
// is a record or the end of the dump, not an error.
static int answers_dump(int family, int protocol)
{
	struct {
		struct nlmsghdr nlh;
		union {
			struct inet_diag_req_v2 in;
			struct unix_diag_req un;
		};
	} req;
	struct sockaddr_nl kernel;
	alignas(struct nlmsghdr) char buf[32768];
	int ok = 0;

	int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
	if (fd < 0)
		return 0;
	memset(&req, 0, sizeof(req));
	memset(&kernel, 0, sizeof(kernel));
	kernel.nl_family = AF_NETLINK;
	req.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
	req.nlh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
	if (family == AF_UNIX) {
		req.nlh.nlmsg_len = NLMSG_LENGTH(sizeof(req.un));
		req.un.sdiag_family = AF_UNIX;
		req.un.udiag_states = ~0u;
	} else {
		req.nlh.nlmsg_len = NLMSG_LENGTH(sizeof(req.in));
		req.in.sdiag_family = (unsigned char)family;
		req.in.sdiag_protocol = (unsigned char)protocol;
		req.in.idiag_states = ~0u;
	}
	if (sendto(fd, &req, req.nlh.nlmsg_len, 0, (struct sockaddr *)&kernel, sizeof(kernel)) >
		0 &&
	    recv(fd, buf, sizeof(buf), 0) >= (ssize_t)sizeof(struct nlmsghdr))
		ok = ((struct nlmsghdr *)buf)->nlmsg_type != NLMSG_ERROR;
	close(fd);
	return ok;
}

int e2e_kernel_has_sock_diag(void)
{
	return answers_dump(AF_INET, IPPROTO_TCP) && answers_dump(AF_INET, IPPROTO_UDP) &&
	       answers_dump(AF_UNIX, 0);
}

// 1 when the kernel writes core dumps to files (its pattern is no "|...").
static int cores_go_to_files(void)
{
	char first = 0;
	int fd = open("/proc/sys/kernel/core_pattern", O_RDONLY | O_CLOEXEC);

	if (fd >= 0) {
		if (read(fd, &first, 1) != 1)
			first = 0;
		close(fd);
	}
	return first != '|';
}

// One address more on interface `index`: `len` bytes of `addr`, with a
// full-length prefix, which adds no IPv4 route to another host: the table
// of routes the probe checks stays empty. 0 or -1.
static int add_address(int index, int family, const void *addr, size_t len)
{
	struct {
		struct nlmsghdr nlh;
		struct ifaddrmsg ifa;
		struct rtattr rta;
		unsigned char addr[16];
	} req;
	struct sockaddr_nl kernel;
	char answer[1024];

	memset(&req, 0, sizeof(req));
	req.nlh.nlmsg_len = NLMSG_LENGTH(sizeof(req.ifa)) + RTA_SPACE(len);
	req.nlh.nlmsg_type = RTM_NEWADDR;
	req.nlh.nlmsg_flags = NLM_F_REQUEST | NLM_F_CREATE | NLM_F_EXCL | NLM_F_ACK;
	req.ifa.ifa_family = (unsigned char)family;
	req.ifa.ifa_prefixlen = (unsigned char)(8 * len);
	req.ifa.ifa_flags = IFA_F_NODAD;
	req.ifa.ifa_index = (unsigned)index;
	req.rta.rta_type = IFA_LOCAL;
	req.rta.rta_len = (unsigned short)RTA_LENGTH(len);
	memcpy(req.addr, addr, len);
	memset(&kernel, 0, sizeof(kernel));
	kernel.nl_family = AF_NETLINK;
	int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_ROUTE);
	if (fd < 0)
		return -1;
	int ok =
	    sendto(fd, &req, req.nlh.nlmsg_len, 0, (struct sockaddr *)&kernel, sizeof(kernel)) >
		0 &&
	    recv(fd, answer, sizeof(answer), 0) >= (ssize_t)NLMSG_LENGTH(sizeof(struct nlmsgerr)) &&
	    ((struct nlmsgerr *)NLMSG_DATA((struct nlmsghdr *)answer))->error == 0;
	close(fd);
	return ok ? 0 : -1;
}

// The kernel puts the route to a new IPv6 address in place a moment after
// the address, from a work queue (even without duplicate address
// detection): until then a connect to it fails with ENETUNREACH. Waits,
// bounded, until a UDP connect (a route lookup, nothing sent) finds it.
static int wait_routable(const unsigned char *a6)
{
	struct sockaddr_in6 in6;

	memset(&in6, 0, sizeof(in6));
	in6.sin6_family = AF_INET6;
	in6.sin6_port = htons(9);
	memcpy(&in6.sin6_addr, a6, 16);
	for (int i = 0; i < 5000; i++) {
		int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
		if (fd < 0)
			return -1;
		int r = connect(fd, (struct sockaddr *)&in6, sizeof(in6));
		close(fd);
		if (r == 0)
			return 0;
		struct timespec pause = {0, 1000000};
		nanosleep(&pause, NULL);
	}
	return -1;
}

// In a fresh network namespace: the loopback interface up, with
// E2E_OWN_ADDRESS4 and E2E_OWN_ADDRESS6 as well. 0 or -1.
int e2e_add_own_addresses(void)
{
	struct ifreq ifr;
	unsigned char a4[4], a6[16];
	int index = (int)if_nametoindex("lo");
	int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);

	if (fd < 0 || index <= 0)
		return -1;
	memset(&ifr, 0, sizeof(ifr));
	strcpy(ifr.ifr_name, "lo");
	int up = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 &&
		 (ifr.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &ifr) == 0);
	close(fd);
	if (!up || inet_pton(AF_INET, E2E_OWN_ADDRESS4, a4) != 1 ||
	    inet_pton(AF_INET6, E2E_OWN_ADDRESS6, a6) != 1)
		return -1;
	if (add_address(index, AF_INET, a4, 4) != 0 || add_address(index, AF_INET6, a6, 16) != 0)
		return -1;
	return wait_routable(a6);
}

// 1 when the pairs say C themselves: the run is about C, on or off, and
// gets no second run with C=1 added.
static int sets_carry_out(const char *pairs)
{
	return strncmp(pairs, "C=", 2) == 0 || strstr(pairs, "\nC=") != NULL;
}

size_t e2e_list_runs(e2e_run *out, size_t max)
{
	size_t n = 0;

	for (int carried = 0; carried < 2; carried++) {
		for (size_t i = 0; i < e2e_cases_count; i++) {
			for (int twin = 0; twin < 2; twin++) {
				if (twin && e2e_cases[i].twin_policy == NULL)
					continue;
				const char *pairs =
				    twin ? e2e_cases[i].twin_policy : e2e_cases[i].policy;
				if (carried && sets_carry_out(pairs))
					continue;
				if (out && n < max)
					out[n] = e2e_run{&e2e_cases[i], twin, carried};
				n++;
			}
		}
	}
	return n;
}

const char *e2e_run_name(e2e_run r, char *out, size_t size)
{
	snprintf(out, size, "%s%s%s", r.c->name, r.twin ? "_twin" : "",
		 r.carried ? "_carried" : "");
	return out;
}

static const char *policy_of(e2e_run r)
{
	return r.twin ? r.c->twin_policy : r.c->policy;
}

static int is_probe(const e2e_case *c)
{
	return strcmp(c->argv[0], "probe") == 0;
}

// The status the run must give, with the machine's answers filled in;
// E2E_NOT_REFUSED stays as it is.
static int expected_status(e2e_run r)
{
	int expect = r.twin ? r.c->twin_expect : r.c->expect;

	if (expect == E2E_IF_CORE_FILE)
		return cores_go_to_files() ? EPERM : 0;
	if (expect == E2E_IF_SOCK_DIAG)
		return e2e_kernel_has_sock_diag() ? 0 : EACCES;
	return expect;
}

// Whether `got` is the outcome the run expects.
static int is_expected(e2e_run r, int got)
{
	int expect = expected_status(r);

	if (expect != E2E_NOT_REFUSED)
		return got == expect;
	return got != EACCES && got != EPERM && got != EEXIST && (got < 110 || got > 127);
}

// A status as the reader wants it: by errno name for the probe, whose
// statuses are errno values, by signal name when the launcher was killed.
static void describe_status(const e2e_case *c, int status, char *out, size_t size)
{
	if (status == E2E_NOT_REFUSED)
		snprintf(out, size, "no refusal (anything but EACCES, EPERM, EEXIST, 110..127)");
	else if (status >= 1000 && signal_name(status - 1000))
		snprintf(out, size, "killed by %s", signal_name(status - 1000));
	else if (is_probe(c))
		describe_errno(status, out, size);
	else
		snprintf(out, size, "status %d", status);
}

// The case's words and policy on one line, as the table has them.
static size_t describe_words(e2e_run r, char *out, size_t size)
{
	size_t n = 0;

	for (int i = 0; i < 16 && r.c->argv[i] && n < size; i++)
		n += (size_t)snprintf(out + n, size - n, "%s%s", i ? " " : "", r.c->argv[i]);
	if (n < size)
		n += (size_t)snprintf(out + n, size - n, " under \"");
	for (const char *p = policy_of(r); *p && n + 1 < size; p++)
		out[n++] = *p == '\n' ? ' ' : *p;
	if (n < size)
		n += (size_t)snprintf(out + n, size - n, "%s\"", r.carried ? " C=1" : "");
	return n < size ? n : size - 1;
}

// What the child does before it runs the sandbox. The probe's "netns-"
// operations run in a network namespace of their own, made here: the
// sandbox lets nobody make one. Its loopback interface has two more
// addresses, this machine's own but not loopback ones. A report descriptor
// (when there is one) goes to its number, open across the exec.
struct child_setup {
	const e2e_case *c;
	int report_fd;
};

static int prepare_child(void *arg, char *why, size_t size)
{
	const child_setup *setup = (const child_setup *)arg;
	const e2e_case *c = setup->c;

	if (is_probe(c) && c->argv[1] && strncmp(c->argv[1], "netns-", 6) == 0) {
		if (unshare(CLONE_NEWNET) < 0) {
			snprintf(why, size, "unshare(CLONE_NEWNET): %s", strerror(errno));
			return -1;
		}
		if (e2e_add_own_addresses() < 0) {
			snprintf(why, size, "loopback with %s and %s: %s", E2E_OWN_ADDRESS4,
				 E2E_OWN_ADDRESS6, strerror(errno));
			return -1;
		}
	}
	if (setup->report_fd >= 0 && fcntl(setup->report_fd, F_SETFD, 0) < 0) {
		snprintf(why, size, "report descriptor: %s", strerror(errno));
		return -1;
	}
	return 0;
}

// Runs the case's command in the sandbox once, under its policy with
// `extra` pairs added. Returns the launcher's status (1000 + signal when it
// was killed), or -1 with the reason in `why`.
static int run_once(e2e_run r, const char *extra, int report_fd, const char *sandbox,
		    const char *probe, const char *root, char *why, size_t size)
{
	static char pairs[8192];
	static char policy[16384];
	static char words[16][4096];
	const char *argv[24];
	int argc = 0;
	int status = 0;

	snprintf(pairs, sizeof(pairs), "%s%s%s", policy_of(r), extra, r.carried ? "\nC=1" : "");
	e2e_encode_policy(pairs, root, policy, sizeof(policy));
	argv[argc++] = sandbox;
	argv[argc++] = "--policy";
	argv[argc++] = policy;
	argv[argc++] = "--";
	for (int i = 0; i < 16 && r.c->argv[i]; i++) {
		if (i == 0 && is_probe(r.c))
			snprintf(words[i], sizeof(words[i]), "%s", probe);
		else
			expand(r.c->argv[i], root, words[i], sizeof(words[i]));
		argv[argc++] = words[i];
	}
	argv[argc] = NULL;

	child_setup setup = {r.c, report_fd};
	pid_t pid = start_program(sandbox, argv, prepare_child, &setup, why, size);
	if (pid < 0)
		return -1;
	while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
		;
	return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// The refusal lines of a report, those of `call` when it has any (every
// refusal when `call` is NULL or has none), one after the other.
static void pick_refusals(char *report, const char *call, char *out, size_t size)
{
	char want[96];
	size_t n = 0;
	int any = 0;

	out[0] = 0;
	snprintf(want, sizeof(want), "\"call\":\"%s\"", call ? call : "");
	for (int pass = 0; pass < 2 && !any; pass++) {
		for (char *line = report; *line;) {
			char *end = strchr(line, '\n');
			size_t len = end ? (size_t)(end - line) : strlen(line);
			char saved = line[len];
			line[len] = 0;
			if (strstr(line, "\"event\":\"refusal\"") &&
			    (pass == 1 || (call && strstr(line, want)))) {
				if (n < size)
					n += (size_t)snprintf(out + n, size - n, "%s%s",
							      any ? " " : "", line);
				any = 1;
			}
			line[len] = saved;
			line += len;
			if (*line == '\n')
				line++;
		}
		if (call == NULL)
			break;
	}
}

// Whether the pairs set `key`.
static int has_key(const char *pairs, char key)
{
	for (const char *line = pairs; line; line = strchr(line, '\n')) {
		if (*line == '\n')
			line++;
		if (line[0] == key && line[1] == '=')
			return 1;
	}
	return 0;
}

// The case once more, on a fresh fixture, with its report on a pipe: what
// the report says of the case's call, written into `out`.
static void explain_by_report(e2e_run r, const char *sandbox, const char *probe, const char *root,
			      char *out, size_t size)
{
	static char report[65536];
	char why[512], extra[32];
	const char *call = NULL;
	int fds[2];
	size_t len = 0;

	if (has_key(policy_of(r), 'V') || has_key(policy_of(r), 'T')) {
		snprintf(out, size, "no second run: the case sets its own report");
		return;
	}
	if (empty_scratch_dir(root) < 0 || e2e_make_fixture(root) < 0) {
		snprintf(out, size, "no second run: a fresh fixture: %s", strerror(errno));
		return;
	}
	// The sandbox takes the pipe's write end as its report and never
	// passes it on; the read end is not waited on, so that a command
	// left running cannot hold the runner.
	if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) < 0) {
		snprintf(out, size, "no second run: pipe: %s", strerror(errno));
		return;
	}
	snprintf(extra, sizeof(extra), "\nV=%d", fds[1]);
	int got = run_once(r, extra, fds[1], sandbox, probe, root, why, sizeof(why));
	close(fds[1]);
	for (ssize_t n; len + 1 < sizeof(report) &&
			(n = read(fds[0], report + len, sizeof(report) - 1 - len)) > 0;)
		len += (size_t)n;
	report[len] = 0;
	close(fds[0]);
	if (got < 0) {
		snprintf(out, size, "second run: %s", why);
		return;
	}
	if (is_probe(r.c) && r.c->argv[1] && strcmp(r.c->argv[1], "call") == 0)
		call = r.c->argv[2];
	char status[96], lines[2048];
	describe_status(r.c, got, status, sizeof(status));
	pick_refusals(report, call, lines, sizeof(lines));
	snprintf(out, size, "with a report: %s; %s%s", status,
		 lines[0] ? "refused: " : "the report has no refusal", lines);
}

int e2e_run_case(e2e_run r, const char *sandbox, const char *probe, const char *root, char *detail,
		 size_t size)
{
	int listeners[2] = {-1, -1};
	char name[160], why[512];
	int ok = 0;
	int got;

	e2e_run_name(r, name, sizeof(name));
	g_port = 0;
	if (mentions_port(r.c) && open_listeners(listeners) < 0) {
		snprintf(detail, size, "%s: no loopback listeners", name);
		return 0;
	}
	got = run_once(r, "", -1, sandbox, probe, root, why, sizeof(why));
	if (got < 0) {
		snprintf(detail, size, "%s: %s", name, why);
	} else if (is_expected(r, got)) {
		char status[96];
		describe_status(r.c, got, status, sizeof(status));
		snprintf(detail, size, "%s: %s", name, status);
		ok = 1;
	} else {
		char expect[96], status[96], explained[3072];
		size_t n = (size_t)snprintf(detail, size, "%s: ", name);
		if (n < size)
			n += describe_words(r, detail + n, size - n);
		describe_status(r.c, expected_status(r), expect, sizeof(expect));
		describe_status(r.c, got, status, sizeof(status));
		explain_by_report(r, sandbox, probe, root, explained, sizeof(explained));
		if (n < size)
			snprintf(detail + n, size - n, ": expected %s, got %s; %s", expect, status,
				 explained);
	}
	if (listeners[0] >= 0) {
		close(listeners[0]);
		close(listeners[1]);
	}
	return ok;
}

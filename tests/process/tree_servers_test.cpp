// O seen from outside the sandbox: sockets this test holds stay refused to
// the tree whatever their kind, a port the tree gave up and an outsider took
// is refused at once, and real programs that serve themselves work.
#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../e2e/e2e.h"
#include "kernel/sock_owner.h"
#include "spawn.h"

namespace
{

std::string policy_of(const char *pairs, const std::string &root)
{
	char text[4096];

	e2e_encode_policy(pairs, root.c_str(), text, sizeof(text));
	return text;
}

// A socket of this test (outside the tree) bound to loopback on `port`
// (0: any), listening when it is a stream. The port it got, or -1.
int bind_outside(int family, int type, int port, int *fd)
{
	struct sockaddr_storage sa;
	socklen_t len;

	memset(&sa, 0, sizeof(sa));
	if (family == AF_INET) {
		struct sockaddr_in *in = (struct sockaddr_in *)&sa;
		in->sin_family = AF_INET;
		in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		in->sin_port = htons((uint16_t)port);
		len = sizeof(*in);
	} else {
		struct sockaddr_in6 *in6 = (struct sockaddr_in6 *)&sa;
		in6->sin6_family = AF_INET6;
		in6->sin6_addr = in6addr_loopback;
		in6->sin6_port = htons((uint16_t)port);
		len = sizeof(*in6);
	}
	*fd = socket(family, type | SOCK_CLOEXEC, 0);
	if (*fd < 0 || bind(*fd, (struct sockaddr *)&sa, len) < 0 ||
	    (type == SOCK_STREAM && listen(*fd, 8) < 0) ||
	    getsockname(*fd, (struct sockaddr *)&sa, &len) < 0)
		return -1;
	return ntohs(family == AF_INET ? ((struct sockaddr_in *)&sa)->sin_port
				       : ((struct sockaddr_in6 *)&sa)->sin6_port);
}

int bind_outside_unix(const char *name, size_t name_len, int *fd)
{
	struct sockaddr_un un;

	memset(&un, 0, sizeof(un));
	un.sun_family = AF_UNIX;
	memcpy(un.sun_path, name, name_len);
	*fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (*fd < 0 || bind(*fd, (struct sockaddr *)&un, (socklen_t)(2 + name_len)) < 0 ||
	    listen(*fd, 8) < 0)
		return -1;
	return 0;
}

struct scratch {
	char root[64];
	scratch()
	{
		strcpy(root, "/tmp/sandbox-o-XXXXXX");
		if (mkdtemp(root) == nullptr)
			root[0] = 0;
	}
	~scratch()
	{
		std::string cmd = std::string("rm -rf '") + root + "'";
		(void)!system(cmd.c_str());
	}
};

int run_probe(const std::string &policy, const std::vector<std::string> &args)
{
	std::vector<std::string> command = {fixture("probe")};
	command.insert(command.end(), args.begin(), args.end());
	spawned s = spawn(sandbox_argv(policy, command));
	close(s.in);
	return wait_exit(s.pid);
}

} // namespace

// Datagram sockets held outside: refused with O, let through by the port
// list.
TEST(tree_servers, outside_udp_stays_refused)
{
	scratch dir;
	static const struct {
		int family;
		const char *op, *addr;
	} rows[] = {{AF_INET, "sendto4", "127.0.0.1"}, {AF_INET6, "sendto6", "::1"}};

	for (const auto &r : rows) {
		SCOPED_TRACE(r.op);
		int fd;
		int port = bind_outside(r.family, SOCK_DGRAM, 0, &fd);
		ASSERT_GT(port, 0);
		std::string p = std::to_string(port);
		EXPECT_EQ(EACCES, run_probe(policy_of("R=\nO=1", dir.root), {r.op, r.addr, p}));
		std::string with_port = "R=\nO=1\nL=" + p;
		EXPECT_EQ(0, run_probe(policy_of(with_port.c_str(), dir.root), {r.op, r.addr, p}));
		close(fd);
	}
}

// A Unix socket bound outside, by path or abstract name: refused with O; the
// same kinds bound inside the tree are the end-to-end table's twins.
TEST(tree_servers, outside_unix_sockets_stay_refused)
{
	scratch dir;
	ASSERT_NE(0, dir.root[0]);
	std::string path = std::string(dir.root) + "/outside.sock";
	char abstract[] = "\0sandbox-o-outside";
	int path_fd, abstract_fd;

	ASSERT_EQ(0, bind_outside_unix(path.c_str(), path.size() + 1, &path_fd));
	ASSERT_EQ(0, bind_outside_unix(abstract, sizeof(abstract) - 1, &abstract_fd));
	std::string policy = policy_of("R=\nO=1", dir.root);
	EXPECT_EQ(EACCES, run_probe(policy, {"connect-unix", path}));
	EXPECT_EQ(EACCES, run_probe(policy, {"connect-unix", "\\0sandbox-o-outside"}));
	// The twin: a socket bound inside the tree in the same directory.
	EXPECT_EQ(e2e_kernel_has_sock_diag() ? 0 : EACCES,
		  run_probe(policy_of("R=\nW=@\nO=1", dir.root),
			    {"tree-server", "unix", std::string(dir.root) + "/inside.sock"}));
	close(path_fd);
	close(abstract_fd);
}

namespace
{

// Starts `probe tree-server tcp4 <mode>`, reads the port of its server, lets
// `outsider` act on it, then lets the probe connect: the probe's status.
int tree_server_then(const char *mode, int (*outsider)(int port, int *fd))
{
	scratch dir;
	spawned s = spawn(sandbox_argv(policy_of("R=\nO=1", dir.root),
				       {fixture("probe"), "tree-server", "tcp4", mode}));
	int port = atoi(read_line(s.out).c_str());
	int fd = -1;
	int ok = port > 0 && (outsider == nullptr || outsider(port, &fd) == port);
	(void)!write(s.in, "x", 1);
	close(s.in);
	int status = wait_exit(s.pid);
	if (fd >= 0)
		close(fd);
	return ok ? status : -1;
}

int bind_tcp(int port, int *fd)
{
	return bind_outside(AF_INET, SOCK_STREAM, port, fd);
}

int bind_udp(int port, int *fd)
{
	return bind_outside(AF_INET, SOCK_DGRAM, port, fd);
}

} // namespace

// The answer follows who holds the port now, not who held it before.
TEST(tree_servers, port_given_up_and_taken_from_outside_is_refused)
{
	EXPECT_EQ(e2e_kernel_has_sock_diag() ? 0 : EACCES, tree_server_then("wait", nullptr));
	EXPECT_EQ(EACCES, tree_server_then("gone", bind_tcp));
}

// A socket of the tree and one of an outsider on the same port, each of its
// own protocol: the connect might be made on a descriptor swapped for the
// other protocol once let through, so the outsider refuses it.
TEST(tree_servers, outsider_on_the_same_port_in_another_protocol_refuses)
{
	EXPECT_EQ(EACCES, tree_server_then("wait", bind_udp));
}

namespace
{

const char HTTP_TEST[] =
    "import http.server, threading, urllib.request\n"
    "s = http.server.HTTPServer(('127.0.0.1', 0), http.server.SimpleHTTPRequestHandler)\n"
    "threading.Thread(target=s.serve_forever, daemon=True).start()\n"
    "urllib.request.urlopen('http://127.0.0.1:%d/' % s.server_address[1]).read()\n";

const char MULTIPROCESSING_TEST[] = "import multiprocessing as mp\n"
				    "def square(x): return x * x\n"
				    "if __name__ == '__main__':\n"
				    "    with mp.Manager() as m:\n"
				    "        d = m.dict(); d['a'] = 1; assert d['a'] == 1\n"
				    "    with mp.get_context('forkserver').Pool(2) as p:\n"
				    "        assert p.map(square, range(5)) == [0, 1, 4, 9, 16]\n";

bool have_python(void)
{
	return system("command -v python3 >/dev/null 2>&1") == 0;
}

int run_python(const char *pairs, const std::string &root, const char *script)
{
	std::string file = root + "/test.py";
	FILE *f = fopen(file.c_str(), "w");
	if (f == nullptr)
		return -1;
	fputs(script, f);
	fclose(f);
	spawned s = spawn(sandbox_argv(policy_of(pairs, root.c_str()),
				       {"/usr/bin/env", "TMPDIR=" + root, "python3", file}));
	close(s.in);
	(void)read_all(s.err);
	return wait_exit(s.pid);
}

} // namespace

// Test suites that start their own servers: with O and without H they work;
// without O they fail as before.
TEST(tree_servers, python_servers_of_their_own)
{
	if (!have_python())
		GTEST_SKIP() << "python3 is not installed";
	if (!e2e_kernel_has_sock_diag())
		GTEST_SKIP() << "the kernel has no socket diagnostics";
	scratch dir;
	// Everything readable, the scratch directory and POSIX semaphores
	// writable, loopback closed.
	static const char WITH_O[] = "R=\nW=@\nW=/dev/shm\nO=1";
	static const char WITHOUT_O[] = "R=\nW=@\nW=/dev/shm";
	EXPECT_EQ(0, run_python(WITH_O, dir.root, HTTP_TEST));
	EXPECT_NE(0, run_python(WITHOUT_O, dir.root, HTTP_TEST));
	EXPECT_EQ(0, run_python(WITH_O, dir.root, MULTIPROCESSING_TEST));
	EXPECT_NE(0, run_python(WITHOUT_O, dir.root, MULTIPROCESSING_TEST));
}

namespace
{

// A child of this test that binds a socket of the given kind and waits for the pipe to close;
// this test plays the supervisor, so the child is the tree and the test's
// own sockets are outside it.
pid_t child_holding(int family, int type, const char *unix_name, size_t unix_len, int *port,
		    int *release)
{
	int ready[2], hold[2];

	if (pipe(ready) < 0 || pipe(hold) < 0)
		return -1;
	pid_t pid = fork();
	if (pid == 0) {
		int fd;
		int got = unix_name ? bind_outside_unix(unix_name, unix_len, &fd)
				    : bind_outside(family, type, 0, &fd);
		char c;
		close(ready[0]);
		close(hold[1]);
		(void)!write(ready[1], &got, sizeof(got));
		(void)!read(hold[0], &c, 1);
		_exit(0);
	}
	close(ready[1]);
	close(hold[0]);
	if (read(ready[0], port, sizeof(*port)) != (ssize_t)sizeof(*port))
		*port = -1;
	close(ready[0]);
	*release = hold[1];
	return pid;
}

void release_child(pid_t pid, int release)
{
	close(release);
	waitpid(pid, NULL, 0);
}

} // namespace

// The lookup itself, called in this process (under the sanitizers in that
// build): a socket the child holds is the tree's, one this test holds is not.
TEST(tree_servers, holder_lookup_tells_the_tree_from_outside)
{
	if (!e2e_kernel_has_sock_diag())
		GTEST_SKIP() << "the kernel has no socket diagnostics";
	static const struct {
		const char *name;
		int family, type;
	} rows[] = {{"tcp4", AF_INET, SOCK_STREAM},
		    {"tcp6", AF_INET6, SOCK_STREAM},
		    {"udp4", AF_INET, SOCK_DGRAM},
		    {"udp6", AF_INET6, SOCK_DGRAM}};

	for (const auto &r : rows) {
		SCOPED_TRACE(r.name);
		int port, release, fd;
		pid_t pid = child_holding(r.family, r.type, NULL, 0, &port, &release);
		ASSERT_GT(pid, 0);
		ASSERT_GT(port, 0);
		tree_caller who = {pid, pid, getpid()};
		EXPECT_EQ(1, is_port_held_by_tree(port, &who));
		release_child(pid, release);
		// Given up: nobody holds it.
		EXPECT_EQ(0, is_port_held_by_tree(port, &who));
		int mine = bind_outside(r.family, r.type, 0, &fd);
		ASSERT_GT(mine, 0);
		EXPECT_EQ(0, is_port_held_by_tree(mine, &who));
		close(fd);
	}

	scratch dir;
	std::string path = std::string(dir.root) + "/held.sock";
	char abstract[] = "\0sandbox-o-lookup";
	int ok, release;
	pid_t pid =
	    child_holding(AF_UNIX, SOCK_STREAM, path.c_str(), path.size() + 1, &ok, &release);
	ASSERT_GT(pid, 0);
	ASSERT_EQ(0, ok);
	tree_caller who = {pid, pid, getpid()};
	EXPECT_EQ(1, is_unix_path_held_by_tree(path.c_str(), &who));
	EXPECT_EQ(0, is_unix_path_held_by_tree((std::string(dir.root) + "/none").c_str(), &who));
	release_child(pid, release);
	pid = child_holding(AF_UNIX, SOCK_STREAM, abstract, sizeof(abstract) - 1, &ok, &release);
	ASSERT_GT(pid, 0);
	ASSERT_EQ(0, ok);
	who = {pid, pid, getpid()};
	EXPECT_EQ(1, is_abstract_name_held_by_tree((const unsigned char *)abstract,
						   sizeof(abstract) - 1, &who));
	// One byte shorter is another name.
	EXPECT_EQ(0, is_abstract_name_held_by_tree((const unsigned char *)abstract,
						   sizeof(abstract) - 2, &who));
	release_child(pid, release);
}

// Calls carried out (C) copy the caller's socket, pin Unix socket files and
// copy passed descriptors: the supervisor holds as many descriptors after
// them all, failures included, as before.
TEST(tree_servers, carried_socket_calls_leave_no_descriptor_behind)
{
	scratch dir;
	spawned s = spawn(sandbox_argv(policy_of("R=\nW=@\nH=1\nO=1\nC=1", dir.root),
				       {fixture("probe"), "socket-roundtrip", dir.root, "wait"}));
	int supervisor = atoi(read_line(s.out).c_str());
	int before = supervisor > 0 ? supervisor_fds(supervisor) : -1;
	(void)!write(s.in, "x", 1);
	std::string done = read_line(s.out);
	int after = supervisor_fds(supervisor);
	(void)!write(s.in, "x", 1);
	close(s.in);
	int status = wait_exit(s.pid);
	EXPECT_EQ("done", done);
	EXPECT_GT(before, 0);
	EXPECT_EQ(before, after);
	EXPECT_EQ(e2e_kernel_has_sock_diag() ? 0 : EACCES, status);
}

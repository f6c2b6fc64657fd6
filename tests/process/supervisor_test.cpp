// The supervisor and the confined child, observed from outside: what the
// command inherits, that its trapped calls wait for the supervisor, how the
// supervisor outlives the command, and that serving costs no resources.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../e2e/e2e.h"
#include "spawn.h"

// The launcher's only child is the supervisor.
static pid_t supervisor_of(pid_t launcher)
{
	std::vector<pid_t> kids = children_of(launcher);
	return kids.size() == 1 ? kids[0] : -1;
}

// The command is the supervisor's first child.
static pid_t command_of(pid_t supervisor)
{
	std::vector<pid_t> kids = children_of(supervisor);
	return kids.empty() ? -1 : kids[0];
}

TEST(child, command_runs_confined_with_no_new_privileges)
{
	spawned s = spawn(sandbox_argv(OPEN_POLICY, {fixture("waiter"), "block"}));
	ASSERT_EQ("ready", read_line(s.out));
	pid_t command = command_of(supervisor_of(s.pid));
	ASSERT_GT(command, 0);
	EXPECT_EQ("1", status_field(command, "NoNewPrivs"));
	EXPECT_EQ("2", status_field(command, "Seccomp")); // filter mode
	// The filter and, above it, the seal of the hand-over.
	EXPECT_EQ("2", status_field(command, "Seccomp_filters"));
	// The supervisor itself is not confined.
	EXPECT_EQ("0", status_field(supervisor_of(s.pid), "Seccomp"));
	close(s.in);
	EXPECT_EQ(0, wait_exit(s.pid));
}

TEST(child, inherits_process_group_and_session_of_the_launcher)
{
	spawned s = spawn(sandbox_argv(OPEN_POLICY, {fixture("waiter"), "block"}));
	ASSERT_EQ("ready", read_line(s.out));
	pid_t supervisor = supervisor_of(s.pid);
	pid_t command = command_of(supervisor);
	ASSERT_GT(command, 0);
	EXPECT_EQ(getpgid(s.pid), getpgid(command));
	EXPECT_EQ(getsid(s.pid), getsid(command));
	// The supervisor has left the command's process group, not the
	// session, whose scheduling group it shares.
	EXPECT_EQ(supervisor, getpgid(supervisor));
	EXPECT_EQ(getsid(s.pid), getsid(supervisor));
	// What a terminal sends its session neither ends nor stops it: the
	// kernel drops an ignored signal as it is sent.
	for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU})
		EXPECT_EQ(0, kill(supervisor, sig));
	EXPECT_EQ('S', status_field(supervisor, "State")[0]) << "the supervisor stopped or ended";
	close(s.in);
	EXPECT_EQ(0, wait_exit(s.pid));
}

TEST(child, sees_no_descriptor_of_the_sandbox)
{
	spawned s = spawn(sandbox_argv(OPEN_POLICY, {fixture("probe"), "fds"}));
	close(s.in);
	std::string out = read_all(s.out);
	EXPECT_EQ(0, wait_exit(s.pid));
	// Exactly the three streams the launcher was given, no pipe, socket,
	// listener or signalfd of the sandbox's own.
	std::vector<std::string> lines;
	for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos;
	     start = end + 1)
		lines.push_back(out.substr(start, end - start));
	ASSERT_EQ(3u, lines.size()) << out;
	EXPECT_EQ(0u, lines[0].find("0 pipe:"));
	EXPECT_EQ(0u, lines[1].find("1 pipe:"));
	EXPECT_EQ(0u, lines[2].find("2 pipe:"));
}

struct syscall_wait {
	pid_t pid;
	long nr;
};

// Whether the thread is inside the given system call.
static bool in_syscall(void *arg)
{
	const syscall_wait *w = static_cast<const syscall_wait *>(arg);
	char path[64];
	snprintf(path, sizeof(path), "/proc/%d/syscall", w->pid);
	FILE *f = fopen(path, "re");
	long nr = -2;
	if (f == nullptr)
		return false;
	if (fscanf(f, "%ld", &nr) != 1)
		nr = -2;
	fclose(f);
	return nr == w->nr;
}

// Every thread of `pid` has stopped. SIGSTOP stops a process only as each
// of its threads next runs: until then a thread may still take a call.
static bool all_threads_stopped(void *arg)
{
	pid_t pid = *static_cast<pid_t *>(arg);
	char path[64];
	snprintf(path, sizeof(path), "/proc/%d/task", pid);
	DIR *d = opendir(path);
	if (d == nullptr)
		return false;
	bool stopped = true, any = false;
	while (struct dirent *e = readdir(d)) {
		if (e->d_name[0] == '.')
			continue;
		any = true;
		std::string state = status_field(atoi(e->d_name), "State");
		if (state.empty() || state[0] != 'T')
			stopped = false;
	}
	closedir(d);
	return any && stopped;
}

TEST(supervisor, trapped_call_waits_for_its_answer)
{
	spawned s = spawn(sandbox_argv(OPEN_POLICY, {fixture("waiter"), "openat-loop", "1", "/"}));
	ASSERT_EQ("ready", read_line(s.out));
	pid_t supervisor = supervisor_of(s.pid);
	pid_t command = command_of(supervisor);
	ASSERT_GT(command, 0);

	// With the supervisor stopped, the openat cannot be answered: the
	// command stays inside it until the supervisor runs again.
	ASSERT_EQ(0, kill(supervisor, SIGSTOP));
	ASSERT_TRUE(eventually(all_threads_stopped, &supervisor));
	ASSERT_EQ(1, write(s.in, "x", 1));
	syscall_wait w = {command, SYS_openat};
	EXPECT_TRUE(eventually(in_syscall, &w));
	ASSERT_EQ(0, kill(supervisor, SIGCONT));
	EXPECT_EQ("done", read_line(s.out));
	close(s.in);
	EXPECT_EQ(0, wait_exit(s.pid));
}

struct fd_use {
	int fds;
	long data_kb;
};

static fd_use usage_of(pid_t pid)
{
	return {supervisor_fds(pid), atol(status_field(pid, "VmData").c_str())};
}

// OPEN_POLICY with the tree bound to the launcher ("B" "1"): the launcher is
// watched through the status pipe, no descriptor more.
static const char BOUND_POLICY[] = "UgAAQgAxAA==";

// Serving the waiter's rounds of `command` under `policy` leaves the
// supervisor's descriptors and data segment as they were after the first
// round; each round answers `answer`.
static void serve_and_count(const char *policy, const std::vector<std::string> &command,
			    const char *answer = "done")
{
	spawned s = spawn(sandbox_argv(policy, command));
	ASSERT_EQ("ready", read_line(s.out));
	pid_t supervisor = supervisor_of(s.pid);
	ASSERT_GT(supervisor, 0);

	// A first round touches every code path once.
	ASSERT_EQ(1, write(s.in, "x", 1));
	ASSERT_EQ(answer, read_line(s.out));
	fd_use before = usage_of(supervisor);
	for (int round = 0; round < 3; round++) {
		ASSERT_EQ(1, write(s.in, "x", 1));
		ASSERT_EQ(answer, read_line(s.out));
	}
	fd_use after = usage_of(supervisor);
	EXPECT_EQ(before.fds, after.fds);
	EXPECT_EQ(before.data_kb, after.data_kb);
	// Listener and signalfd beside the three /dev/null streams and the
	// status pipe, nothing else.
	EXPECT_EQ(6, after.fds);
	close(s.in);
	EXPECT_EQ(0, wait_exit(s.pid));
}

TEST(supervisor, serving_allocates_and_opens_nothing)
{
	for (const char *policy : {OPEN_POLICY, BOUND_POLICY}) {
		SCOPED_TRACE(policy);
		serve_and_count(policy,
				{fixture("waiter"), "openat-loop", "2000", "/proc/self/status"});
	}
}

// Runs the waiter's `loop` (`count` calls a round, in a fresh directory)
// under `pairs`, one round to warm up and three more: the supervisor's
// descriptors and data stay as they were, six descriptors in all.
static void rounds_leave_nothing(const char *pairs, const char *loop, const char *count)
{
	char dir[] = "/tmp/sandbox-rounds-XXXXXX";
	char policy[512];
	ASSERT_NE(nullptr, mkdtemp(dir));
	e2e_encode_policy(pairs, dir, policy, sizeof(policy));
	spawned s = spawn(sandbox_argv(policy, {fixture("waiter"), loop, count, dir}));
	ASSERT_EQ("ready", read_line(s.out));
	pid_t supervisor = supervisor_of(s.pid);
	ASSERT_GT(supervisor, 0);

	ASSERT_EQ(1, write(s.in, "x", 1));
	ASSERT_EQ("done", read_line(s.out));
	fd_use before = usage_of(supervisor);
	for (int round = 0; round < 3; round++) {
		ASSERT_EQ(1, write(s.in, "x", 1));
		ASSERT_EQ("done", read_line(s.out));
	}
	fd_use after = usage_of(supervisor);
	EXPECT_EQ(before.fds, after.fds);
	EXPECT_EQ(before.data_kb, after.data_kb);
	EXPECT_EQ(6, after.fds);
	close(s.in);
	EXPECT_EQ(0, wait_exit(s.pid));
	char cmd[128];
	snprintf(cmd, sizeof(cmd), "rm -rf '%s'", dir);
	(void)!system(cmd);
}

// The same for the calls judged at a descriptor's file, the attribute and
// watch calls, descriptor paths with more after them, renames and the
// answers given without a file.
TEST(supervisor, serving_descriptor_and_attribute_calls_allocates_and_opens_nothing)
{
	rounds_leave_nothing("R=\nW=@", "calls-loop", "20");
}

// Calls the supervisor carries out itself (C 1) pin their places with
// descriptors of its own and hand back records: every round of them, each
// kind allowed and failing, leaves its descriptors and data as they were.
// A hidden root and a writable tree: reads, metadata and writes are all
// carried out.
TEST(supervisor, carrying_path_calls_out_allocates_and_leaks_nothing)
{
	rounds_leave_nothing("R=@/h\nW=@\nC=1", "path-calls-loop", "5");
}

// FIFO opens that wait are carried out by openers of the supervisor: once
// each has been answered, in either order, interrupted by a signal or
// restarted after it, or its caller killed while it waited, the
// supervisor holds no descriptor of them. An opener whose caller is gone
// notices it within moments; the count is read again until then.
TEST(supervisor, carrying_fifo_opens_out_leaks_nothing)
{
	char dir[] = "/tmp/sandbox-fifo-XXXXXX";
	char policy[512];
	ASSERT_NE(nullptr, mkdtemp(dir));
	e2e_encode_policy("R=@/h\nW=@\nC=1", dir, policy, sizeof(policy));
	const char *script = "p=$1; d=$2; for c in read-first write-first nonblock rdwr restart; "
			     "do $p fifo $d $c || exit 1; done; for c in eintr-read eintr-write; "
			     "do $p fifo $d $c; [ $? = 4 ] || exit 1; done; "
			     "mkfifo $d/k && { timeout -s KILL 0.3 cat $d/k; "
			     "timeout -s KILL 0.3 sh -c \"echo x > $d/k\"; }; "
			     "echo ready; read x; exit 0";
	spawned s =
	    spawn(sandbox_argv(policy, {"/bin/sh", "-c", script, "sh", fixture("probe"), dir}));
	ASSERT_EQ("ready", read_line(s.out));
	pid_t supervisor = supervisor_of(s.pid);
	ASSERT_GT(supervisor, 0);
	int fds = supervisor_fds(supervisor);
	for (int i = 0; i < 5 && fds != 6; i++)
		fds = supervisor_fds(supervisor);
	EXPECT_EQ(6, fds);
	close(s.in);
	close(s.out);
	close(s.err);
	EXPECT_EQ(0, wait_exit(s.pid));
	char cmd[128];
	snprintf(cmd, sizeof(cmd), "rm -rf '%s'", dir);
	(void)!system(cmd);
}

TEST(supervisor, looking_up_paths_allocates_and_opens_nothing)
{
	// Paths under /proc are judged as named; these are looked up: a path
	// through no link (the fixture itself, there on every test machine),
	// one through a link (/bin on merged systems), and a missing name.
	const struct {
		std::string path;
		const char *answer;
	} rows[] = {
	    {fixture("waiter"), "done"},
	    {"/bin/sh", "done"},
	    {"/etc/no-such-name", "failed"},
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.path);
		serve_and_count(OPEN_POLICY, {fixture("waiter"), "openat-loop", "2000", r.path},
				r.answer);
	}
}

// The same for pidfds, queued signals, owners, messages and socket paths,
// each allowed and refused.
TEST(supervisor, serving_the_other_calls_allocates_and_opens_nothing)
{
	serve_and_count(OPEN_POLICY, {fixture("waiter"), "routes-loop", "100", "/tmp"});
}

// An outside listener on loopback, for connects that must stay refused.
static int outside_listener(int *port)
{
	struct sockaddr_in in = {};
	socklen_t len = sizeof(in);
	in.sin_family = AF_INET;
	in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0 || bind(fd, (struct sockaddr *)&in, sizeof(in)) < 0 || listen(fd, 8) < 0 ||
	    getsockname(fd, (struct sockaddr *)&in, &len) < 0)
		return -1;
	*port = ntohs(in.sin_port);
	return fd;
}

// The lookup of who holds a socket (O) opens a diagnostics socket and
// directories under /proc: all closed again, nothing kept.
TEST(supervisor, holder_lookups_allocate_and_keep_nothing)
{
	if (!e2e_kernel_has_sock_diag())
		GTEST_SKIP() << "the kernel has no socket diagnostics";
	int port = 0;
	int outside = outside_listener(&port);
	ASSERT_GE(outside, 0);
	// R with an empty value, then O 1.
	spawned s = spawn(sandbox_argv(
	    "UgAATwAxAA==", {fixture("waiter"), "connect-loop", "200", std::to_string(port)}));
	ASSERT_EQ("ready", read_line(s.out));
	pid_t supervisor = supervisor_of(s.pid);
	ASSERT_GT(supervisor, 0);

	ASSERT_EQ(1, write(s.in, "x", 1));
	ASSERT_EQ("done", read_line(s.out));
	fd_use before = usage_of(supervisor);
	for (int round = 0; round < 3; round++) {
		ASSERT_EQ(1, write(s.in, "x", 1));
		ASSERT_EQ("done", read_line(s.out));
	}
	fd_use after = usage_of(supervisor);
	EXPECT_EQ(before.fds, after.fds);
	EXPECT_EQ(before.data_kb, after.data_kb);
	EXPECT_EQ(6, after.fds);
	close(s.in);
	EXPECT_EQ(0, wait_exit(s.pid));
	close(outside);
}

TEST(supervisor, killed_supervisor_takes_the_command_down_and_gives_125)
{
	spawned s = spawn(sandbox_argv(OPEN_POLICY, {fixture("waiter"), "block"}));
	ASSERT_EQ("ready", read_line(s.out));
	pid_t supervisor = supervisor_of(s.pid);
	pid_t command = command_of(supervisor);
	ASSERT_GT(command, 0);
	ASSERT_EQ(0, kill(supervisor, SIGKILL));
	EXPECT_EQ(125, wait_exit(s.pid));
	// The launcher sent SIGKILL to the command; with its parent gone it
	// is reaped by someone else, so look for it to vanish.
	auto gone = [](void *arg) { return !is_alive(*static_cast<pid_t *>(arg)); };
	EXPECT_TRUE(eventually(gone, &command));
	close(s.in);
}

// Runs in a forked subreaper so the detached supervisor, orphaned when the
// launcher exits, comes back to us and its exit status can be read.
// Returns 0 when everything held, else the number of the failed check.
static int background_outlives_command(void)
{
	(void)prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
	spawned s = spawn(sandbox_argv(OPEN_POLICY, {fixture("waiter"), "fork-block", "5"}));
	if (read_line(s.out) != "ready")
		return 1;
	// The launcher returns at once with the command's status...
	if (wait_exit(s.pid) != 5)
		return 2;
	// ...while the supervisor, orphaned to us, keeps serving the
	// background process.
	std::vector<pid_t> kids = children_of(getpid());
	if (kids.size() != 1)
		return 3;
	pid_t supervisor = kids[0];
	if (!is_alive(supervisor))
		return 4;
	close(s.in); // the background waiter ends
	int status = wait_status(supervisor);
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
		return 5;
	return 0;
}

TEST(supervisor, stays_until_the_background_process_ends_then_exits_0)
{
	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0)
		_exit(background_outlives_command());
	int status = wait_status(pid);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(0, WEXITSTATUS(status)) << "check number that failed";
}

// The launcher gone, the supervisor and the command carry on; the supervisor
// still exits 0 once the tree is empty.
static int survives_launcher_death(void)
{
	(void)prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
	spawned s = spawn(sandbox_argv(OPEN_POLICY, {fixture("waiter"), "openat-loop", "10", "/"}));
	if (read_line(s.out) != "ready")
		return 1;
	pid_t supervisor = supervisor_of(s.pid);
	if (supervisor <= 0)
		return 2;
	kill(s.pid, SIGKILL);
	wait_status(s.pid);
	if (write(s.in, "x", 1) != 1 || read_line(s.out) != "done")
		return 3;
	close(s.in);
	int status = wait_status(supervisor);
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
		return 4;
	return 0;
}

TEST(supervisor, keeps_serving_when_the_launcher_is_killed)
{
	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0)
		_exit(survives_launcher_death());
	int status = wait_status(pid);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(0, WEXITSTATUS(status)) << "check number that failed";
}

static void small_stack(void *)
{
	struct rlimit rl;
	getrlimit(RLIMIT_STACK, &rl);
	rl.rlim_cur = 256 << 10;
	setrlimit(RLIMIT_STACK, &rl);
}

// The "Max stack size" soft limit in /proc/<pid>/limits.
static std::string stack_limit_of(pid_t pid)
{
	char path[64], line[256];
	snprintf(path, sizeof(path), "/proc/%d/limits", pid);
	FILE *f = fopen(path, "re");
	std::string value;
	if (f == nullptr)
		return value;
	while (fgets(line, sizeof(line), f)) {
		char soft[64];
		if (sscanf(line, "Max stack size %63s", soft) == 1)
			value = soft;
	}
	fclose(f);
	return value;
}

TEST(supervisor, grows_its_own_stack_limit_but_not_the_commands)
{
	spawned s = spawn(sandbox_argv(OPEN_POLICY, {fixture("waiter"), "block"}), small_stack);
	ASSERT_EQ("ready", read_line(s.out));
	pid_t supervisor = supervisor_of(s.pid);
	pid_t command = command_of(supervisor);
	ASSERT_GT(command, 0);
	EXPECT_EQ(std::to_string(256 << 10), stack_limit_of(command));
	EXPECT_EQ(std::to_string(8 << 20), stack_limit_of(supervisor));
	close(s.in);
	EXPECT_EQ(0, wait_exit(s.pid));
}

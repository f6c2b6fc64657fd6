// The sandbox tree bound to the launcher's life (policy key B), on real
// processes. Scenarios that must see the supervisor end run in a forked
// child subreaper, so the detached supervisor, orphaned when the launcher
// dies, comes back to it; they return 0 when everything held, else the
// number of the failed check.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "../e2e/e2e.h"
#include "spawn.h"
#include "supervision/tree_kill.h"

// Under AddressSanitizer the data segment is the sanitizer's to grow.
#if defined(__SANITIZE_ADDRESS__)
#define COUNTS_DATA 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define COUNTS_DATA 0
#endif
#endif
#ifndef COUNTS_DATA
#define COUNTS_DATA 1
#endif

namespace
{

// "K=value" lines, as the end-to-end table writes them.
std::string policy_of(const char *pairs)
{
	char text[1024];
	e2e_encode_policy(pairs, "", text, sizeof(text));
	return text;
}

// Everything visible, nothing writable, and the binding asked for.
const char B1[] = "R=\nB=1";
const char B2[] = "R=\nB=2";

pid_t supervisor_of(pid_t launcher)
{
	std::vector<pid_t> kids = children_of(launcher);
	return kids.size() == 1 ? kids[0] : -1;
}

// Reads `n` lines, each a pid the command printed.
std::vector<pid_t> read_pids(int fd, int n)
{
	std::vector<pid_t> pids;
	for (int i = 0; i < n; i++) {
		std::string line = read_line(fd);
		if (line.empty())
			break;
		pids.push_back(atoi(line.c_str()));
	}
	return pids;
}

bool all_gone(void *arg)
{
	for (pid_t pid : *static_cast<std::vector<pid_t> *>(arg))
		if (is_alive(pid))
			return false;
	return true;
}

bool gone(void *arg)
{
	return !is_alive(*static_cast<pid_t *>(arg));
}

int run_in_subreaper(int (*scenario)(void))
{
	pid_t pid = fork();
	if (pid < 0)
		return -1;
	if (pid == 0) {
		(void)prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
		_exit(scenario());
	}
	int status = wait_status(pid);
	return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

// Kills the launcher with SIGKILL, as a harness's time limit does, and
// checks that every pid in `members` and the supervisor end. The supervisor
// comes back to us, its subreaper, and must have exited 0.
int kill_launcher_and_expect_all_gone(const spawned &s, pid_t supervisor,
				      std::vector<pid_t> members)
{
	if (kill(s.pid, SIGKILL) != 0 || wait_exit(s.pid) != 137)
		return 10;
	if (!eventually(all_gone, &members))
		return 11;
	if (!eventually(gone, &supervisor))
		return 12;
	int status = wait_status(supervisor);
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
		return 13;
	return 0;
}

const char *g_binding = B1;

// The command runs sleep 30 with another sleep 30 in the background.
int launcher_killed_ends_command_and_background(void)
{
	spawned s = spawn(sandbox_argv(
	    policy_of(g_binding), {"/bin/sh", "-c", "sleep 30 & echo $!; echo $$; exec sleep 30"}));
	std::vector<pid_t> pids = read_pids(s.out, 2);
	if (pids.size() != 2)
		return 1;
	pid_t supervisor = supervisor_of(s.pid);
	if (supervisor <= 0 || !is_alive(pids[0]) || !is_alive(pids[1]))
		return 2;
	return kill_launcher_and_expect_all_gone(s, supervisor, pids);
}

TEST(tree_binding, launcher_killed_ends_command_and_background)
{
	for (const char *binding : {B1, B2}) {
		SCOPED_TRACE(binding);
		g_binding = binding;
		EXPECT_EQ(0, run_in_subreaper(launcher_killed_ends_command_and_background))
		    << "check number that failed";
	}
}

// SIGTERM would be caught; SIGKILL of the tree is not.
int launcher_killed_ends_command_catching_sigterm(void)
{
	spawned s = spawn(sandbox_argv(policy_of(B1), {fixture("waiter"), "term-catch"}));
	if (read_line(s.out) != "ready")
		return 1;
	pid_t supervisor = supervisor_of(s.pid);
	std::vector<pid_t> kids = children_of(supervisor);
	if (supervisor <= 0 || kids.size() != 1)
		return 2;
	return kill_launcher_and_expect_all_gone(s, supervisor, kids);
}

TEST(tree_binding, launcher_killed_ends_command_catching_sigterm)
{
	EXPECT_EQ(0, run_in_subreaper(launcher_killed_ends_command_catching_sigterm))
	    << "check number that failed";
}

// A shell that starts a shell that starts a shell ... 20 levels below the
// command; every fourth level is started from a subshell that exits at once,
// so its process is orphaned and handed to the supervisor. Each level prints
// its pid and becomes a sleep.
const char DEEP_TREE[] = "d=$1; if [ \"$d\" -lt 20 ]; then "
			 "if [ $((d % 4)) -eq 2 ]; then ( sh -c \"$0\" \"$0\" $((d + 1)) & ); "
			 "else sh -c \"$0\" \"$0\" $((d + 1)) & fi; fi; "
			 "echo $$; exec sleep 30";

int launcher_killed_ends_deep_tree(void)
{
	spawned s =
	    spawn(sandbox_argv(policy_of(B1), {"/bin/sh", "-c", DEEP_TREE, DEEP_TREE, "0"}));
	std::vector<pid_t> pids = read_pids(s.out, 21);
	if (pids.size() != 21)
		return 1;
	pid_t supervisor = supervisor_of(s.pid);
	if (supervisor <= 0)
		return 2;
	// Some levels hang below the supervisor itself, orphaned.
	if (children_of(supervisor).size() < 2)
		return 3;
	return kill_launcher_and_expect_all_gone(s, supervisor, pids);
}

TEST(tree_binding, launcher_killed_ends_deep_tree_with_orphans)
{
	EXPECT_EQ(0, run_in_subreaper(launcher_killed_ends_deep_tree))
	    << "check number that failed";
}

// The launcher's normal exit is no death: the background process keeps
// running, its calls still judged, until it ends; then the supervisor exits.
int normal_exit_leaves_background_confined(void)
{
	// The background waiter opens a denied file for every byte it reads
	// (the shell gives a background job /dev/null unless told otherwise).
	std::string policy = policy_of("R=\nD=/etc/hostname\nB=1");
	const char *script = "exec 3<&0; \"$0\" openat-loop 1 /etc/hostname <&3 & echo $!";
	spawned s = spawn(sandbox_argv(policy, {"/bin/sh", "-c", script, fixture("waiter")}));
	std::vector<pid_t> pids = read_pids(s.out, 1);
	if (pids.size() != 1 || read_line(s.out) != "ready")
		return 1;
	if (wait_exit(s.pid) != 0)
		return 2;
	std::vector<pid_t> kids = children_of(getpid());
	if (kids.size() != 1)
		return 3;
	pid_t supervisor = kids[0];
	// Long enough for a supervisor that took the exit for a death.
	usleep(200 * 1000);
	if (!is_alive(pids[0]) || !is_alive(supervisor))
		return 4;
	if (write(s.in, "x", 1) != 1 || read_line(s.out) != "failed")
		return 5;
	if (status_field(pids[0], "Seccomp") != "2")
		return 6;
	close(s.in);
	int status = wait_status(supervisor);
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
		return 7;
	return 0;
}

TEST(tree_binding, normal_exit_leaves_background_running_and_confined)
{
	EXPECT_EQ(0, run_in_subreaper(normal_exit_leaves_background_confined))
	    << "check number that failed";
}

// With B 2 the launcher returns the command's own status, and by then the
// background processes it left are dead: no polling needed.
struct ends_with_command_case {
	const char *name;
	const char *script; // prints the pids of what it leaves behind
	int pids;
	int expect;
};

const ends_with_command_case ends_with_command_cases[] = {
    {"exit_0", "sleep 30 & echo $!; exit 0", 1, 0},
    {"exit_3", "sleep 30 & echo $!; exit 3", 1, 3},
    {"killed_by_signal", "sleep 30 & echo $!; kill -9 $$", 1, 137},
    {"orphaned_in_new_session", "( setsid sleep 30 & echo $! ); sleep 30 & echo $!; exit 0", 2, 0},
    {"many_siblings", "for i in 1 2 3 4 5 6 7 8; do sleep 30 & echo $!; done; exit 0", 8, 0},
};

TEST(tree_binding, command_end_ends_the_tree_with_b2)
{
	for (const auto &c : ends_with_command_cases) {
		SCOPED_TRACE(c.name);
		spawned s = spawn(sandbox_argv(policy_of(B2), {"/bin/sh", "-c", c.script}));
		std::vector<pid_t> pids = read_pids(s.out, c.pids);
		EXPECT_EQ(c.expect, wait_exit(s.pid));
		ASSERT_EQ((size_t)c.pids, pids.size());
		for (pid_t pid : pids)
			EXPECT_FALSE(is_alive(pid)) << pid;
		close(s.in);
	}
}

// Without B the same command leaves its background process running: the
// binding, not the rest of the sandbox, ended it above.
TEST(tree_binding, command_end_leaves_the_tree_without_b)
{
	spawned s =
	    spawn(sandbox_argv(OPEN_POLICY, {"/bin/sh", "-c", "sleep 30 & echo $!; exit 0"}));
	std::vector<pid_t> pids = read_pids(s.out, 1);
	EXPECT_EQ(0, wait_exit(s.pid));
	ASSERT_EQ(1u, pids.size());
	EXPECT_TRUE(is_alive(pids[0]));
	(void)kill(pids[0], SIGKILL);
	close(s.in);
}

// B 1 alone does not end the tree with the command.
TEST(tree_binding, command_end_leaves_the_tree_with_b1)
{
	spawned s =
	    spawn(sandbox_argv(policy_of(B1), {"/bin/sh", "-c", "sleep 30 & echo $!; exit 0"}));
	std::vector<pid_t> pids = read_pids(s.out, 1);
	EXPECT_EQ(0, wait_exit(s.pid));
	ASSERT_EQ(1u, pids.size());
	usleep(200 * 1000);
	EXPECT_TRUE(is_alive(pids[0]));
	(void)kill(pids[0], SIGKILL);
	close(s.in);
}

// Processes outside the tree are never signalled, even those that take the
// pid of a member while the tree is being killed. In a pid namespace of its
// own the test is init and steers pid allocation through ns_last_pid: a
// spawner outside the tree keeps starting short-lived outsiders, each on the
// lowest free pid, which is mostly one a member has just freed, since
// members keep starting and reaping short-lived processes too. The spawner
// runs from before the launcher is killed until the supervisor has gone and
// exits with the number of outsiders that did not end by themselves.
[[noreturn]] void spawn_outsiders(int last_pid, int stop)
{
	int started = 0, signalled = 0, status;
	pid_t pid;

	for (;;) {
		struct pollfd p = {stop, POLLIN, 0};
		if (poll(&p, 1, 0) != 0 || started >= 20000)
			break;
		(void)pwrite(last_pid, "1", 1, 0);
		pid = fork();
		if (pid == 0) {
			usleep(2000);
			_exit(0);
		}
		if (pid > 0)
			started++;
		while ((pid = waitpid(-1, &status, WNOHANG)) > 0)
			signalled += !WIFEXITED(status) || WEXITSTATUS(status) != 0;
	}
	while ((pid = waitpid(-1, &status, 0)) > 0 || (pid < 0 && errno == EINTR))
		if (pid > 0)
			signalled += !WIFEXITED(status) || WEXITSTATUS(status) != 0;
	_exit(signalled > 100 ? 100 : signalled);
}

int outsiders_survive_the_kill(void)
{
	if (mount(NULL, "/", NULL, MS_REC | MS_PRIVATE, NULL) != 0 ||
	    mount("proc", "/proc", "proc", 0, NULL) != 0)
		return 1;
	int last_pid = open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
	int stop[2];
	if (last_pid < 0 || pipe2(stop, O_CLOEXEC) != 0)
		return 2;
	const char *script = "while :; do /bin/true; done & while :; do /bin/true; done & "
			     "for i in 1 2 3 4 5 6 7 8 9 10; do sleep 30 & done; "
			     "echo ready; exec sleep 30";
	spawned s = spawn(sandbox_argv(policy_of(B1), {"/bin/sh", "-c", script}));
	if (read_line(s.out) != "ready")
		return 3;
	pid_t supervisor = supervisor_of(s.pid);
	if (supervisor <= 0)
		return 4;
	pid_t spawner = fork();
	if (spawner == 0) {
		(void)close(stop[1]);
		spawn_outsiders(last_pid, stop[0]);
	}
	if (spawner < 0)
		return 5;
	usleep(50 * 1000);
	if (kill(s.pid, SIGKILL) != 0 || wait_exit(s.pid) != 137)
		return 6;
	// The supervisor comes to init once the launcher is gone.
	if (!eventually(gone, &supervisor))
		return 7;
	int status = wait_status(supervisor);
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
		return 8;
	(void)close(stop[1]);
	status = wait_status(spawner);
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
		fprintf(stderr, "outsiders signalled: %d\n", WEXITSTATUS(status));
		return 9;
	}
	// Nothing of the tree is left: init runs alone.
	for (pid_t pid : children_of(1))
		if (is_alive(pid))
			return 10;
	return 0;
}

TEST(tree_binding, outsiders_are_never_signalled_even_with_reused_pids)
{
	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0) {
		if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0)
			_exit(100);
		pid_t init = fork();
		if (init == 0)
			_exit(outsiders_survive_the_kill());
		_exit(init < 0 ? 101 : wait_exit(init));
	}
	int code = wait_exit(pid);
	if (code == 100)
		GTEST_SKIP() << "no pid namespace for this test: " << strerror(EPERM);
	EXPECT_EQ(0, code) << "check number that failed";
}

// The kill passes called directly, in a forked process that plays the
// supervisor (a child subreaper): a chain deeper than the membership walk
// reaches, an orphan, and the child reaped before the passes, whose pid no
// longer counts. The passes must open and allocate nothing that outlives
// them.
enum { DEEP_CHAIN = 60 };

[[noreturn]] void hold(void)
{
	for (;;)
		pause();
}

int passes_kill_every_member(pid_t outsider)
{
	int report[2];
	if (pipe2(report, O_CLOEXEC) != 0)
		return 1;
	pid_t self = getpid();
	pid_t child = fork();
	if (child == 0) {
		// An orphan, handed to us when its parent exits at once.
		if (fork() == 0) {
			if (fork() == 0) {
				pid_t me = getpid();
				(void)!write(report[1], &me, sizeof(me));
				hold();
			}
			_exit(0);
		}
		for (int depth = 1; depth <= DEEP_CHAIN; depth++) {
			if (fork() != 0)
				hold();
			pid_t me = getpid();
			(void)!write(report[1], &me, sizeof(me));
		}
		hold();
	}
	(void)close(report[1]);
	std::vector<pid_t> members = {child};
	for (int i = 0; i < DEEP_CHAIN + 1; i++) {
		pid_t pid;
		if (read(report[0], &pid, sizeof(pid)) != (ssize_t)sizeof(pid))
			return 2;
		members.push_back(pid);
	}
	int fds = count_fds(self);
	std::string data = status_field(self, "VmData");
	if (kill_sandbox_tree(child, self) != 0)
		return 3;
	if (!all_gone(&members))
		return 4;
	if (count_fds(self) != fds)
		return 5;
	if (COUNTS_DATA && status_field(self, "VmData") != data)
		return 6;
	if (!is_alive(outsider))
		return 7;

	// The child reaped, its pid free: the tree is what hangs below us.
	child = fork();
	if (child == 0) {
		if (fork() == 0)
			hold();
		_exit(0);
	}
	(void)waitpid(child, NULL, 0);
	std::vector<pid_t> left = children_of(self);
	if (kill_sandbox_tree(-1, self) != 0 || left.empty() || !all_gone(&left))
		return 8;
	if (!is_alive(outsider))
		return 9;
	return 0;
}

pid_t g_outsider;

int passes_kill_every_member_scenario(void)
{
	return passes_kill_every_member(g_outsider);
}

TEST(kill_sandbox_tree, kills_every_member_and_nothing_else)
{
	// Outside: a child of the test, beside the process playing the
	// supervisor.
	g_outsider = fork();
	ASSERT_GE(g_outsider, 0);
	if (g_outsider == 0)
		hold();
	EXPECT_EQ(0, run_in_subreaper(passes_kill_every_member_scenario))
	    << "check number that failed";
	EXPECT_TRUE(is_alive(g_outsider));
	(void)kill(g_outsider, SIGKILL);
	(void)wait_status(g_outsider);
}

} // namespace

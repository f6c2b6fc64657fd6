// Calls that change another process, seen from outside the sandbox: a
// process the test started itself keeps its priority, scheduling, affinity,
// limits and I/O priority whatever the command tries; the terminal the
// command shares with a session outside the tree keeps its foreground; and
// the programs that change themselves or their children keep working.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "../e2e/e2e.h"
#include "spawn.h"

namespace
{

std::string policy_of(const std::string &pairs)
{
	char text[16384];
	e2e_encode_policy(pairs.c_str(), "", text, sizeof(text));
	return text;
}

// The unprivileged user of the tests that run as one.
const uid_t NOBODY = 65534;

void become_nobody(void *)
{
	if (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0)
		_exit(98);
}

int probe_status(const std::string &pairs, const std::vector<std::string> &words,
		 bool as_nobody = false)
{
	std::vector<std::string> command = {fixture("probe")};
	command.insert(command.end(), words.begin(), words.end());
	spawned s =
	    spawn(sandbox_argv(policy_of(pairs), command), as_nobody ? become_nobody : nullptr);
	close(s.in);
	return wait_exit(s.pid);
}

// What the calls under test could change in a process.
struct settings {
	int nice;
	int policy;
	cpu_set_t cpus;
	std::string files; // the "Max open files" line of /proc/<pid>/limits
	long io_priority;

	bool operator==(const settings &o) const
	{
		return nice == o.nice && policy == o.policy && CPU_EQUAL(&cpus, &o.cpus) &&
		       files == o.files && io_priority == o.io_priority;
	}
};

std::string open_files_limit(pid_t pid)
{
	std::string path = "/proc/" + std::to_string(pid) + "/limits";
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	std::string text = fd >= 0 ? read_all(fd) : "";
	if (fd >= 0)
		close(fd);
	size_t at = text.find("Max open files");
	return at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
}

settings settings_of(pid_t pid)
{
	settings s;
	errno = 0;
	s.nice = getpriority(PRIO_PROCESS, (id_t)pid);
	EXPECT_EQ(0, errno);
	s.policy = sched_getscheduler(pid);
	EXPECT_EQ(0, sched_getaffinity(pid, sizeof(s.cpus), &s.cpus));
	s.files = open_files_limit(pid);
	EXPECT_NE("", s.files);
	s.io_priority = syscall(SYS_ioprio_get, 1 /* IOPRIO_WHO_PROCESS */, pid);
	return s;
}

// A process outside the tree, leading a group of its own.
struct sleeper {
	pid_t pid;
	explicit sleeper(bool as_nobody)
	{
		pid = fork();
		if (pid == 0) {
			setpgid(0, 0);
			if (as_nobody)
				become_nobody(nullptr);
			execl("/bin/sleep", "sleep", "60", (char *)nullptr);
			_exit(99);
		}
		setpgid(pid, pid);
	}
	~sleeper()
	{
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
	}
};

std::string str(long v)
{
	return std::to_string(v);
}

} // namespace

// Every call that changes a process, aimed at one outside the tree and at
// its process group: refused, and nothing about the process has changed.
// The same calls on a child of the command are allowed (as root, whom
// neither the kernel's ptrace rule nor perf_event_paranoid stops).
void attack_outside_process(bool as_nobody)
{
	sleeper outside(as_nobody);
	ASSERT_GT(outside.pid, 0);
	const settings before = settings_of(outside.pid);
	// Each attack with "T" for the target; "G" marks a group target.
	const std::vector<std::vector<std::string>> attacks = {
	    {"setpriority", "PRIO_PROCESS", "T", "10"},
	    {"setpriority", "PRIO_PGRP", "G", "11"},
	    {"ioprio_set", "IOPRIO_WHO_PROCESS", "T", "0x6000"}, // idle class
	    {"ioprio_set", "IOPRIO_WHO_PGRP", "G", "0x6000"},
	    {"prlimit64", "T", "RLIMIT_NOFILE", "buf", "NULL"},
	    {"sched_setaffinity", "T", "128", "cpu0"},
	    {"sched_setscheduler", "T", "SCHED_BATCH", "buf"},
	    {"sched_setattr", "T", "schedattr:12", "0"},
	    {"sched_setparam", "T", "buf"},
	    {"migrate_pages", "T", "64", "buf", "buf"},
	    {"move_pages", "T", "0", "NULL", "NULL", "NULL", "0"},
	    {"get_robust_list", "T", "buf", "buf"},
	    {"kcmp", "self", "T", "KCMP_VM", "0", "0"},
	    {"perf_event_open", "perfattr", "T", "-1", "-1", "0"},
	};
	for (const auto &attack : attacks) {
		std::vector<std::string> outside_words = {"call"}, child_words = {"call"};
		bool group = false;
		for (const std::string &w : attack) {
			group = group || w == "G";
			outside_words.push_back(w == "T" || w == "G" ? str(outside.pid) : w);
			child_words.push_back(w == "T" || w == "G" ? "child" : w);
		}
		SCOPED_TRACE(attack[0] + " " + attack[1]);
		EXPECT_EQ(EPERM, probe_status("R=", outside_words, as_nobody));
		EXPECT_TRUE(before == settings_of(outside.pid));
		if (as_nobody)
			continue;
		// The twin: the command's own child (a group it leads is not a
		// child's pid, so the group calls are tried after setpgid).
		if (group) {
			for (std::string &w : child_words)
				if (w == "child")
					w = "0";
			child_words.insert(child_words.begin(), "setpgid");
		}
		int twin = probe_status("R=", child_words);
		EXPECT_TRUE(twin != EPERM && twin != EACCES) << twin;
	}
}

TEST(other_processes, outside_process_keeps_its_settings)
{
	attack_outside_process(false);
}

// The kernel lets a user change its own processes: the rule holds for an
// ordinary user and a process of the same user outside the tree as well.
TEST(other_processes, outside_process_of_the_same_user_keeps_its_settings)
{
	if (!others_may_reach(SANDBOX_BIN))
		GTEST_SKIP() << "the build lies where an unprivileged user cannot reach it";
	attack_outside_process(true);
}

// The sockets a program opens to talk UDP, TCP or ping open as they would
// without the sandbox: a ping socket depends on the machine's
// ping_group_range, so its answer is compared with the kernel's own here.
TEST(other_processes, ordinary_sockets_open_as_without_the_sandbox)
{
	const struct {
		const char *family, *type, *protocol;
		int family_value, type_value, protocol_value;
	} kinds[] = {
	    {"AF_INET", "SOCK_DGRAM", "IPPROTO_ICMP", AF_INET, SOCK_DGRAM, IPPROTO_ICMP},
	    {"AF_INET", "SOCK_DGRAM", "0", AF_INET, SOCK_DGRAM, 0},
	    {"AF_INET", "SOCK_STREAM", "0", AF_INET, SOCK_STREAM, 0},
	    {"AF_INET6", "SOCK_DGRAM", "0", AF_INET6, SOCK_DGRAM, 0},
	};
	for (const auto &k : kinds) {
		int fd = socket(k.family_value, k.type_value, k.protocol_value);
		int here = fd >= 0 ? 0 : errno;
		if (fd >= 0)
			close(fd);
		EXPECT_EQ(here,
			  probe_status("R=", {"call", "socket", k.family, k.type, k.protocol}))
		    << k.family << " " << k.type << " " << k.protocol;
	}
}

namespace
{

// A session outside the tree on a pty of the test's own: its leader starts
// the sandbox as the foreground group, the way a shell starts a command,
// waits for it and reports its exit status and the terminal's foreground
// group afterwards. A word ending in "LEADER" ends in the leader's pid.
struct terminal_run {
	int status = -1;
	bool foreground_kept = false; // still the group the sandbox started in
	std::string output;
};

terminal_run run_on_terminal(const std::string &pairs, std::vector<std::string> command)
{
	terminal_run r;
	int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
	int report[2];
	if (master < 0 || grantpt(master) < 0 || unlockpt(master) < 0 ||
	    pipe2(report, O_CLOEXEC) < 0)
		return r;
	std::string slave = ptsname(master);
	const std::string policy = policy_of(pairs);
	pid_t leader = fork();
	if (leader == 0) {
		setsid();
		int tty = open(slave.c_str(), O_RDWR);
		if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) < 0)
			_exit(1);
		dup2(tty, 0);
		dup2(tty, 1);
		dup2(tty, 2);
		signal(SIGTTOU, SIG_IGN);
		for (std::string &w : command)
			if (w.size() >= 6 && w.compare(w.size() - 6, 6, "LEADER") == 0)
				w = w.substr(0, w.size() - 6) + std::to_string(getpid());
		std::vector<std::string> argv = sandbox_argv(policy, command);
		pid_t launcher = fork();
		if (launcher == 0) {
			setpgid(0, 0);
			tcsetpgrp(0, getpid());
			signal(SIGTTOU, SIG_DFL);
			std::vector<char *> args;
			for (const std::string &a : argv)
				args.push_back(const_cast<char *>(a.c_str()));
			args.push_back(nullptr);
			execv(args[0], args.data());
			_exit(99);
		}
		setpgid(launcher, launcher);
		tcsetpgrp(0, launcher);
		int st;
		waitpid(launcher, &st, 0);
		int out[2] = {WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st),
			      tcgetpgrp(0) == launcher};
		(void)!write(report[1], out, sizeof(out));
		_exit(0);
	}
	close(report[1]);
	int got[2];
	if (read(report[0], got, sizeof(got)) == (ssize_t)sizeof(got)) {
		r.status = got[0];
		r.foreground_kept = got[1] != 0;
	}
	close(report[0]);
	waitpid(leader, nullptr, 0);
	char buf[4096];
	ssize_t n;
	fcntl(master, F_SETFL, O_NONBLOCK);
	while ((n = read(master, buf, sizeof(buf))) > 0)
		r.output.append(buf, (size_t)n);
	close(master);
	return r;
}

#define TTY_POLICY "R=\nW=/dev/ptmx\nW=/dev/pts\nW=/dev/tty"

} // namespace

// The foreground of the shared terminal: not to the session's leader,
// outside the tree (the kernel would allow it in the same session); to a
// group of the command's own and back to the one it was started in, yes.
TEST(other_processes, terminal_foreground_stays_with_the_tree)
{
	terminal_run stolen = run_on_terminal(
	    TTY_POLICY, {fixture("probe"), "call", "ioctl", "0", "TIOCSPGRP", "int:LEADER"});
	EXPECT_EQ(EPERM, stolen.status);
	EXPECT_TRUE(stolen.foreground_kept);

	terminal_run shell = run_on_terminal(TTY_POLICY, {fixture("probe"), "foreground-and-back"});
	EXPECT_EQ(0, shell.status);
	EXPECT_TRUE(shell.foreground_kept);

	// Hanging the terminal up would send SIGHUP to the leader.
	terminal_run hangup = run_on_terminal(TTY_POLICY, {fixture("probe"), "call", "vhangup"});
	EXPECT_EQ(EPERM, hangup.status);
	terminal_run tiocvhangup = run_on_terminal(
	    TTY_POLICY, {fixture("probe"), "call", "ioctl", "0", "TIOCVHANGUP", "0"});
	EXPECT_EQ(EPERM, tiocvhangup.status);
}

// An interactive shell with job control: its own group in the foreground,
// a job brought to the foreground and back, and the terminal given back to
// the group it was started in when it exits.
TEST(other_processes, interactive_shell_job_control_works)
{
	if (access("/bin/bash", X_OK) != 0)
		GTEST_SKIP() << "no bash";
	terminal_run r = run_on_terminal(
	    TTY_POLICY, {"/bin/bash", "--norc", "--noprofile", "-i", "-c",
			 "sleep 0.2 & fg %1 >/dev/null; (exit 0) | cat; echo jobs-done"});
	EXPECT_EQ(0, r.status) << r.output;
	EXPECT_TRUE(r.foreground_kept) << r.output;
	EXPECT_NE(std::string::npos, r.output.find("jobs-done")) << r.output;
	EXPECT_EQ(std::string::npos, r.output.find("job control")) << r.output;
	EXPECT_EQ(std::string::npos, r.output.find("terminal process group")) << r.output;
}

// The launcher as a user meets it: its command line, the statuses it exits
// with, and the signals it forwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "spawn.h"

// Tables of rows drive most of these tests: each row spawns a fresh launcher, closes its standard
// input, and compares its exit status, and in some tests its output, with what the row wants. A
// hook given to spawn sets up the process before the launcher starts, so a limit or system call
// filter set there also holds for the command below it.
static const char usage_line[] = "usage: " SANDBOX_BIN " --policy <base64> -- <binary> [args...]\n";

TEST(command_line, rejected_words_print_usage_and_give_110)
{
	static const struct {
		const char *why;
		std::vector<std::string> words;
	} rows[] = {
	    {"nothing", {}},
	    {"no program", {"--policy", "x", "--"}},
	    {"first word with a suffix", {"--policyx", "x", "--", "/bin/true"}},
	    {"first word too short", {"--polic", "x", "--", "/bin/true"}},
	    {"third word three dashes", {"--policy", "x", "---", "/bin/true"}},
	    {"third word one dash", {"--policy", "x", "-", "/bin/true"}},
	    {"words swapped", {"--", "x", "--policy", "/bin/true"}},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.why);
		std::vector<std::string> argv = {SANDBOX_BIN};
		// The rows leave out the program's own name, so the empty row runs the launcher with no
		// arguments at all.
		argv.insert(argv.end(), row.words.begin(), row.words.end());
		spawned s = spawn(argv);
		close(s.in);
		EXPECT_EQ(usage_line, read_all(s.err));
		EXPECT_EQ("", read_all(s.out));
		EXPECT_EQ(110, wait_exit(s.pid));
	}
}

TEST(command_line, empty_policy_is_accepted)
{
	// The defaults hide every path, so the program itself cannot be run:
	// the line is accepted and the sandbox starts, nothing is printed.
	spawned s = spawn(sandbox_argv("", {fixture("probe"), "exit", "7"}));
	close(s.in);
	EXPECT_EQ("", read_all(s.err));
	int got = wait_exit(s.pid);
	EXPECT_NE(110, got);
	// 7 is the probe's own status if it did run, 126 that of a program that cannot be executed;
	// either shows the launcher got past its command line check.
	EXPECT_TRUE(got == 7 || got == 126) << got;
}

TEST(command_line, policy_text_is_not_checked_here)
{
	// Bytes outside the alphabet are skipped: what is left is the policy.
	spawned s = spawn(sandbox_argv("-_!? =\t\n" + std::string(OPEN_POLICY) + "===",
				       {fixture("probe"), "exit", "0"}));
	close(s.in);
	EXPECT_EQ(0, wait_exit(s.pid));
}

TEST(exit_status, every_exit_code_of_the_command_is_passed_on)
{
	// The range takes in numbers that have a meaning of their own elsewhere, such as 110, 126, 127
	// and 128 plus a signal: coming from the command they must pass through unchanged.
	for (int code = 0; code <= 255; code++) {
		SCOPED_TRACE(code);
		spawned s = spawn(
		    sandbox_argv(OPEN_POLICY, {fixture("probe"), "exit", std::to_string(code)}));
		close(s.in);
		int status = wait_status(s.pid);
		close(s.out);
		close(s.err);
		ASSERT_TRUE(WIFEXITED(status));
		EXPECT_EQ(code, WEXITSTATUS(status));
	}
}

struct core_limit {
	rlim_t limit;
	const char *dir;
};

static void set_core_limit(void *arg)
{
	const core_limit *c = static_cast<const core_limit *>(arg);
	struct rlimit rl = {c->limit, c->limit};
	setrlimit(RLIMIT_CORE, &rl);
	// A core file with a relative name lands in the working directory, so the dump goes into the
	// temporary directory that the test removes.
	if (chdir(c->dir) != 0)
		_exit(98);
}

TEST(exit_status, death_by_signal_gives_128_plus_the_signal)
{
	char dir[] = "/tmp/sandbox-core-XXXXXX";
	ASSERT_NE(nullptr, mkdtemp(dir));
	static const struct {
		int sig;
		rlim_t core;
	} rows[] = {
	    {SIGKILL, 0},
	    {SIGSEGV, 0},
	    {SIGSEGV, RLIM_INFINITY}, // dumps core: the core bit plays no part
	    {SIGABRT, RLIM_INFINITY},
	    {SIGTERM, 0},
	    {SIGUSR1, 0},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.sig);
		core_limit c = {row.core, dir};
		spawned s = spawn(
		    sandbox_argv(OPEN_POLICY, {fixture("probe"), "raise", std::to_string(row.sig)}),
		    set_core_limit, &c);
		close(s.in);
		// The raw status tells a launcher that exits with 143 from one that SIGTERM itself killed;
		// in a shell's numbering both would be 143.
		int status = wait_status(s.pid);
		close(s.out);
		close(s.err);
		ASSERT_TRUE(WIFEXITED(status)) << "the launcher itself must not die";
		// SIGSEGV is 11, so 139 is wanted with a core or without. The wait status keeps the core
		// flag as 0x80 beside the signal; counted in, it would give 128 + 139 = 267, which an exit
		// status cuts to 11.
		EXPECT_EQ(128 + row.sig, WEXITSTATUS(status));
	}
	std::string cmd = std::string("rm -rf ") + dir;
	(void)!system(cmd.c_str());
}

TEST(exit_status, exec_failures_give_127_and_126)
{
	char dir[] = "/tmp/sandbox-exec-XXXXXX";
	ASSERT_NE(nullptr, mkdtemp(dir));
	std::string plain = std::string(dir) + "/plain";
	// With no execute bit set for anyone, even root is refused.
	int fd = open(plain.c_str(), O_WRONLY | O_CREAT, 0644);
	ASSERT_GE(fd, 0);
	close(fd);

	static const struct {
		const char *program;
		int want;
	} rows[] = {
	    {"/nonexistent/program", 127},
	    {"sandbox-no-such-command-in-path", 127},
	    {"@plain", 126}, // no execute permission
	    {"@", 126},	     // a directory
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.program);
		std::string program = row.program;
		// The directory's name is known only at run time: "@" alone stands for it, a longer word
		// starting with "@" for the plain file.
		if (program[0] == '@')
			program = program == "@" ? dir : plain;
		spawned s = spawn(sandbox_argv(OPEN_POLICY, {program}));
		close(s.in);
		EXPECT_EQ(row.want, wait_exit(s.pid));
	}
	std::string cmd = std::string("rm -rf ") + dir;
	(void)!system(cmd.c_str());
}

// Whether the launcher has installed its handler for SIGTERM yet.
static bool catches_sigterm(void *arg)
{
	pid_t pid = *static_cast<pid_t *>(arg);
	std::string mask = status_field(pid, "SigCgt");
	// An empty field counts as not yet, so the caller's polling goes on.
	if (mask.empty())
		return false;
	unsigned long long bits = strtoull(mask.c_str(), nullptr, 16);
	// Signal n is bit n - 1 of the mask: SIGTERM 15, SIGINT 2 and SIGHUP 1 give 0x4003. All three
	// must be caught, since the rows send each of them.
	unsigned long long want =
	    (1ULL << (SIGTERM - 1)) | (1ULL << (SIGINT - 1)) | (1ULL << (SIGHUP - 1));
	return (bits & want) == want;
}

struct forwarding_row {
	const char *mode;
	int sig;
	int want;
};

// The order matters: the command must have reported ready and the launcher must have its handlers
// before the signal is sent, or the default action could end the launcher itself.
static void check_forwarding(const forwarding_row &row, void (*before_exec)(void *))
{
	SCOPED_TRACE(row.mode);
	SCOPED_TRACE(row.sig);
	spawned s = spawn(sandbox_argv(OPEN_POLICY, {fixture("waiter"), row.mode}), before_exec);
	ASSERT_EQ("ready", read_line(s.out));
	ASSERT_TRUE(eventually(catches_sigterm, &s.pid));
	// Only the launcher's pid is signalled, not a group, so the command can get the signal only by
	// forwarding.
	ASSERT_EQ(0, kill(s.pid, row.sig));
	int status = wait_status(s.pid);
	// Closed only after the launcher has ended, so that end of file on standard input plays no
	// part in the result.
	close(s.in);
	ASSERT_TRUE(WIFEXITED(status)) << "the launcher itself must not be ended";
	EXPECT_EQ(row.want, WEXITSTATUS(status));
}

static const forwarding_row forwarding_rows[] = {
    {"term-default", SIGTERM, 143},
    {"term-default", SIGINT, 130},
    {"term-default", SIGHUP, 129},
    {"term-catch", SIGTERM, 0},
};

TEST(forward_signal, reaches_the_command_only)
{
	for (const auto &row : forwarding_rows)
		check_forwarding(row, nullptr);
}

// A kernel without pidfd_open: the call fails with ENOSYS for the launcher
// and everything it starts.
static void without_pidfd_open(void *)
{
	// On a match the jump falls through to the ENOSYS return; any other call skips one instruction
	// and is allowed.
	struct sock_filter insns[] = {
	    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
	    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 0, 1),
	    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
	    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
	};
	struct sock_fprog prog = {(unsigned short)(sizeof(insns) / sizeof(insns[0])), insns};
	// Without privileges the kernel takes a filter only after no_new_privs is set. Leaving on
	// failure keeps the test from passing with pidfd_open still working.
	if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
	    prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
		_exit(98);
}

TEST(forward_signal, falls_back_to_kill_without_pidfd_open)
{
	for (const auto &row : forwarding_rows)
		check_forwarding(row, without_pidfd_open);
}

// The kernel layer under the supervisor, seen from the command: what it
// stops that the supervisor alone cannot, and that everything the policy
// allows still works with it. "Without the layer" is a kernel without
// Landlock, simulated by a seccomp filter installed before the launcher
// starts that answers landlock_create_ruleset with ENOSYS. The program has
// no switch of its own to turn the layer off, so there is none that a
// confined command could reach.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "../e2e/e2e.h"
#include "spawn.h"
#include "supervision/landlock.h"
#include "supervision/landlock_abi.h"

// Makes system call `nr` fail with `err` in this process and everything it
// starts; when `arg` is 0 or more, only while that argument's low 32 bits
// are `value`.
static void fail_call(long nr, int err, int arg = -1, unsigned value = 0)
{
	unsigned arg_offset =
	    (unsigned)(offsetof(struct seccomp_data, args) + 8 * (arg < 0 ? 0 : arg));
	struct sock_filter insns[] = {
	    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
	    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (unsigned)nr, 0, 3),
	    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arg_offset),
	    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, (unsigned char)(arg < 0 ? 0 : 1)),
	    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (unsigned)err),
	    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
	};
	struct sock_fprog prog = {(unsigned short)(sizeof(insns) / sizeof(insns[0])), insns};
	if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
	    prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
		_exit(98);
}

// What the launcher's process gets before it starts: standard streams
// opened on files or a terminal, and the kernel with or without Landlock.
struct start {
	const char *stdin_path;	 // opened for reading as fd 0, or NULL
	const char *stdout_path; // opened for writing (created, truncated) as fd 1, or NULL
	const char *tty_path;	 // made the controlling terminal and fds 0..2, or NULL
	int without_layer;
	long fault_nr; // with fault_errno: a Landlock call made to fail, or 0
	int fault_errno;
	int fault_arg; // with fault_value: only when this argument has it; -1 any
	unsigned fault_value;
};

static void put_on(const char *path, int flags, int target)
{
	int fd = open(path, flags, 0644);
	if (fd < 0 || dup2(fd, target) < 0)
		_exit(97);
	close(fd);
}

static void prepare(void *p)
{
	const start *s = static_cast<const start *>(p);

	if (s->tty_path) {
		if (setsid() < 0)
			_exit(97);
		int fd = open(s->tty_path, O_RDWR);
		if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) < 0)
			_exit(97);
		for (int target = 0; target < 3; target++)
			dup2(fd, target);
		close(fd);
	}
	if (s->stdin_path)
		put_on(s->stdin_path, O_RDONLY, 0);
	if (s->stdout_path)
		put_on(s->stdout_path, O_WRONLY | O_CREAT | O_TRUNC, 1);
	if (s->without_layer)
		fail_call(__NR_landlock_create_ruleset, ENOSYS);
	if (s->fault_nr)
		fail_call(s->fault_nr, s->fault_errno, s->fault_arg, s->fault_value);
}

static int has_layer(void)
{
	return landlock_abi() >= LAYER_MIN_ABI;
}

// A fresh fixture tree (the end-to-end one) for one test, removed after it.
class layer : public ::testing::Test
{
      protected:
	char root[64] = "/tmp/sandbox-layer-XXXXXX";
	std::string last_err; // the standard error of the last run

	void SetUp() override
	{
		ASSERT_NE(nullptr, mkdtemp(root));
		ASSERT_EQ(0, e2e_make_fixture(root));
	}
	void TearDown() override
	{
		std::string cmd = std::string("rm -rf '") + root + "'";
		(void)!system(cmd.c_str());
	}
	// A new tree in place of the old one, for a case that changes it.
	void fresh_tree()
	{
		TearDown();
		strcpy(root, "/tmp/sandbox-layer-XXXXXX");
		SetUp();
	}
	std::string path(const char *rest)
	{
		return std::string(root) + rest;
	}
	std::string expand(std::string word)
	{
		for (size_t at; (at = word.find('@')) != std::string::npos;)
			word.replace(at, 1, root);
		return word;
	}
	std::string policy(const char *pairs)
	{
		static char text[16384];
		e2e_encode_policy(pairs, root, text, sizeof(text));
		return text;
	}
	// Runs the command ("@" replaced by the root) and returns its status
	// as a shell would; `out` gets its standard output when not NULL.
	int run(const char *pairs, std::vector<std::string> command, const start &how,
		std::string *out = nullptr)
	{
		for (std::string &word : command)
			word = expand(word);
		// The streams' paths may name the fixture too.
		std::string in = how.stdin_path ? expand(how.stdin_path) : "";
		std::string out_path = how.stdout_path ? expand(how.stdout_path) : "";
		start copy = how;
		if (how.stdin_path)
			copy.stdin_path = in.c_str();
		if (how.stdout_path)
			copy.stdout_path = out_path.c_str();
		spawned s = spawn(sandbox_argv(policy(pairs), command), prepare, &copy);
		close(s.in);
		std::string text = read_all(s.out);
		if (out)
			*out = text;
		last_err = read_all(s.err);
		close(s.out);
		close(s.err);
		return wait_exit(s.pid);
	}
};

// clang-format off
// Everything hidden but what the tests run and the fixture's readable and
// writable trees: the layer then gives rules only on exposed entries.
#define HIDE "E=/usr\nE=/bin\nE=/sbin\nE=/lib\nE=/lib64\nE=/dev\nE=" FIXTURE_DIR "\n" \
	"E=@/r\nE=@/w\nE=@/dir\nW=@/w\nW=@/dir\nX=@/w/ro"
// clang-format on

// The race: the supervisor judges the exposed file, the kernel opens the
// hidden one. The figures show in the test's output.
TEST_F(layer, race_reaches_nothing_hidden)
{
	printf("this kernel's Landlock ABI: %d\n", landlock_abi());
	if (!has_layer())
		GTEST_SKIP() << "this kernel cannot give the layer";
	// Two files of one name length: e/f exposed, h/f hidden.
	ASSERT_EQ(0, mkdir(path("/e").c_str(), 0755));
	ASSERT_EQ(0,
		  system(("printf public > " + path("/e/f") + " && printf secret > " + path("/h/f"))
			     .c_str()));
	const char *pairs = "E=" FIXTURE_DIR "\nE=@/e";
	const struct {
		const char *what;
		int without_layer;
	} rows[] = {{"with the layer", 0}, {"without the layer", 1}};
	long leaked[2] = {-1, -1};
	for (int i = 0; i < 2; i++) {
		SCOPED_TRACE(rows[i].what);
		start how = {};
		how.without_layer = rows[i].without_layer;
		std::string out;
		ASSERT_EQ(
		    0, run(pairs, {fixture("racer"), "3", "@/e/f", "@/h/f", "secret"}, how, &out));
		long tries = -1, opened = -1;
		ASSERT_EQ(3, sscanf(out.c_str(), "tries %ld opened %ld secret %ld", &tries, &opened,
				    &leaked[i]))
		    << out;
		printf("race %s: %s", rows[i].what, out.c_str());
		RecordProperty(i == 0 ? "with_layer" : "without_layer", out);
		EXPECT_GT(opened, 0) << "the exposed file was never read: the race ran on nothing";
	}
	EXPECT_EQ(0, leaked[0]) << "the hidden file was read with the layer in place";
	EXPECT_GT(leaked[1], 0) << "without the layer the race never won: the test shows nothing";
}

TEST_F(layer, required_layer_missing_gives_118)
{
	const struct {
		const char *what;
		const char *pairs;
		int without_layer;
		int want;
	} rows[] = {
	    {"K=1 on a kernel without Landlock", "R=\nK=1", 1, 118},
	    {"K=1 on a kernel with it", "R=\nK=1", 0, 0},
	    {"no K on a kernel without Landlock: runs as before", "R=", 1, 0},
	    {"K=0 on a kernel without Landlock", "R=\nK=0", 1, 0},
	    {"K=yes is not 1", "R=\nK=yes", 1, 0},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.what);
		if (!row.without_layer && !has_layer())
			continue;
		start how = {};
		how.without_layer = row.without_layer;
		EXPECT_EQ(row.want, run(row.pairs, {fixture("probe"), "exit", "0"}, how));
	}
}

// A kernel that has the layer but fails to build it: the command does not
// start unconfined, K or not.
TEST_F(layer, failure_to_build_it_gives_118)
{
	if (!has_layer())
		GTEST_SKIP() << "this kernel cannot give the layer";
	const struct {
		const char *what;
		long nr;
		int err;
		int arg; // the ruleset is created with flags 0, the ABI asked with 1
	} rows[] = {
	    {"creating the ruleset", __NR_landlock_create_ruleset, ENOMEM, 2},
	    {"adding a rule", __NR_landlock_add_rule, ENOMEM, -1},
	    {"restricting the process", __NR_landlock_restrict_self, EPERM, -1},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.what);
		start how = {};
		how.fault_nr = row.nr;
		how.fault_errno = row.err;
		how.fault_arg = row.arg;
		EXPECT_EQ(118, run("R=", {fixture("probe"), "exit", "0"}, how));
	}
}

// What the policy allows keeps working with the layer: each case gives the
// same status with and without it. Streams: "h" a file in the hidden tree
// (stdin @/h/f, stdout @/h/out), "t" a terminal for all three, "" pipes.
// clang-format off
static const struct {
	const char *name;
	const char *pairs;
	const char *streams;
	std::vector<std::string> command;
	int want;
} superset_cases[] = {
	// Renames and links into another writable directory (REFER).
	{"rename_file_across_writable_trees", HIDE, "", {"probe", "call", "renameat2", "AT_FDCWD", "@/w/f", "AT_FDCWD", "@/dir/f", "0"}, 0},
	{"rename_directory_across_writable_trees", HIDE, "", {"probe", "call", "renameat2", "AT_FDCWD", "@/w/sub", "AT_FDCWD", "@/dir/sub", "0"}, 0},
	{"rename_into_a_subdirectory", HIDE, "", {"probe", "call", "renameat", "AT_FDCWD", "@/w/f", "AT_FDCWD", "@/w/sub/f"}, 0},
	{"exchange_across_directories", HIDE, "", {"probe", "call", "renameat2", "AT_FDCWD", "@/w/f", "AT_FDCWD", "@/w/sub", "RENAME_EXCHANGE"}, 0},
	{"link_across_writable_trees", HIDE, "", {"probe", "call", "linkat", "AT_FDCWD", "@/w/f", "AT_FDCWD", "@/dir/hard", "0"}, 0},
	{"link_writable_file_by_descriptor", HIDE, "", {"probe", "call", "linkat", "rfd:@/w/f", "", "AT_FDCWD", "@/dir/hard", "AT_EMPTY_PATH"}, 0},
	// Making and removing every kind of entry.
	{"create_file", HIDE, "", {"probe", "call", "openat", "AT_FDCWD", "@/dir/new", "O_WRONLY|O_CREAT", "0644"}, 0},
	{"make_directory", HIDE, "", {"probe", "call", "mkdirat", "AT_FDCWD", "@/dir/new", "0755"}, 0},
	{"make_fifo", HIDE, "", {"probe", "call", "mknodat", "AT_FDCWD", "@/dir/fifo", "S_IFIFO|0644", "0"}, 0},
	{"make_symlink", HIDE, "", {"probe", "call", "symlinkat", "f", "AT_FDCWD", "@/dir/l"}, 0},
	{"remove_file", HIDE, "", {"probe", "call", "unlinkat", "AT_FDCWD", "@/w/g", "0"}, 0},
	{"remove_directory", HIDE, "", {"probe", "call", "unlinkat", "AT_FDCWD", "@/w/sub", "AT_REMOVEDIR"}, 0},
	// Truncation (TRUNCATE).
	{"truncate_writable_file", HIDE, "", {"probe", "call", "truncate", "@/w/f", "0"}, 0},
	{"open_writable_file_truncated", HIDE, "", {"probe", "call", "openat", "AT_FDCWD", "@/w/f", "O_WRONLY|O_TRUNC"}, 0},
	{"reopen_stdout_file_truncated", HIDE "\nW=/dev/stdout", "h", {"probe", "call", "openat", "AT_FDCWD", "/dev/stdout", "O_WRONLY|O_TRUNC"}, 0},
	{"reopen_stdout_file_through_proc", HIDE, "h", {"probe", "call", "openat", "AT_FDCWD", "/proc/self/fd/1", "O_WRONLY|O_TRUNC"}, 0},
	{"reopen_stdin_file", HIDE, "h", {"probe", "call", "openat", "AT_FDCWD", "/dev/stdin", "O_RDONLY"}, 0},
	{"reopen_stdout_pipe", HIDE, "", {"probe", "call", "openat", "AT_FDCWD", "/proc/self/fd/1", "O_WRONLY"}, 0},
	// Terminals keep their ioctls (IOCTL_DEV is not handled).
	{"ioctl_on_dev_tty", HIDE, "t", {"probe", "call", "ioctl", "rfd:/dev/tty", "TCGETS", "buf"}, 0},
	{"ioctl_on_inherited_terminal", HIDE, "t", {"probe", "call", "ioctl", "0", "TIOCGWINSZ", "buf"}, 0},
	{"reopen_inherited_terminal", HIDE, "t", {"probe", "call", "openat", "AT_FDCWD", "/proc/self/fd/1", "O_WRONLY"}, 0},
	// Entries missing when the layer is built.
	{"exposed_writable_entry_made_after_start", HIDE "\nE=@/late\nW=@/late", "", {"/bin/sh", "-c", "mkdir @/late && echo x > @/late/f && test \"$(cat @/late/f)\" = x"}, 0},
	{"exposed_entry_in_hidden_writable_tree", HIDE "\nW=@/h\nE=@/h/late", "", {"/bin/sh", "-c", "mkdir @/h/late && echo x > @/h/late/f && test \"$(cat @/h/late/f)\" = x"}, 0},
	{"anchored_pattern_directory", HIDE "\nP=^@/r/gen", "", {"/bin/sh", "-c", "mkdir @/r/gen && echo x > @/r/gen/f && rm @/r/gen/f"}, 0},
	{"unanchored_pattern", HIDE "\nP=\\.o$", "", {"/bin/sh", "-c", "echo x > @/r/a.o && rm @/r/a.o"}, 0},
	// Objects without a place in the file system.
	{"memfd_reopened_through_proc", HIDE, "", {"probe", "memfd-reopen"}, 0},
	// Scripts: the kernel executes the interpreter itself.
	{"script_with_exposed_interpreter", HIDE, "", {"probe", "call", "execve", "@/r/x", "NULL", "NULL"}, 0},
	{"script_written_at_run_time", HIDE, "", {"/bin/sh", "-c", "printf '#!/bin/sh\\nexit 7\\n' > @/w/s && chmod +x @/w/s && @/w/s"}, 7},
	// Real tools in a writable project, where installed.
	{"tools_in_a_writable_tree", HIDE "\nE=/etc\nG=@/w\nM=/\nM=/tmp\nM=@", "", {"/bin/sh", "-c",
		"set -e; cd @/w; export HOME=$PWD\n"
		"if command -v tar >/dev/null; then tar cf a.tar f g; mkdir x; tar xf a.tar -C x; cmp f x/f; fi\n"
		"if command -v git >/dev/null; then git init -q r; cd r; echo a > a; git add a;"
		" git -c user.email=e -c user.name=n commit -qm m; git mv a b; git -c user.email=e -c user.name=n commit -qm n; cd ..; fi\n"
		"if [ -x /usr/bin/python3 ]; then /usr/bin/python3 -c 'import os; open(\"p\",\"w\").write(\"x\"); os.rename(\"p\",\"sub/p\")'; fi\n"
		"if command -v make >/dev/null; then printf 'out/t: f\\n\\tmkdir -p out && cp f out/t\\n' > Makefile; make -s; test -f out/t; fi"}, 0},
};
// clang-format on

TEST_F(layer, everything_allowed_keeps_working)
{
	int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
	const char *tty =
	    master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : NULL;
	std::string tty_path = tty ? tty : "";

	for (const auto &c : superset_cases) {
		SCOPED_TRACE(c.name);
		if (strchr(c.streams, 't') && tty_path.empty()) {
			printf("%s: skipped, no terminal\n", c.name);
			continue;
		}
		for (int without = 0; without < 2; without++) {
			if (!without && !has_layer())
				continue;
			SCOPED_TRACE(without ? "without the layer" : "with the layer");
			fresh_tree();
			start how = {};
			how.without_layer = without;
			if (strchr(c.streams, 'h')) {
				how.stdin_path = "@/h/f";
				how.stdout_path = "@/h/out";
			}
			if (strchr(c.streams, 't'))
				how.tty_path = tty_path.c_str();
			std::vector<std::string> command = c.command;
			if (command[0] == "probe")
				command[0] = fixture("probe");
			EXPECT_EQ(c.want, run(c.pairs, command, how)) << last_err;
		}
	}
	if (master >= 0)
		close(master);
}

// Where the layer refuses what the supervisor alone lets through, on purpose.
// A read-only file linked into a writable directory through its descriptor
// gets a second, writable name: the kernel answers EXDEV (the link would
// widen the file's rights), and the supervisor refuses it first where it
// judges the file behind the descriptor. The top of a writable subtree
// cannot be removed or renamed away: the kernel asks for that right on the
// parent directory, and a rule there would open all of the parent's
// subtree. Each has its twin that works.
TEST_F(layer, narrower_than_the_supervisor_alone)
{
	if (!has_layer())
		GTEST_SKIP() << "this kernel cannot give the layer";
	const struct {
		const char *name;
		const char *pairs;
		std::vector<std::string> command;
		int with_layer, or_with_layer;
		int without_layer; // -1: not looked at (the supervisor decides)
	} rows[] = {
	    {"link_read_only_file_by_descriptor",
	     HIDE,
	     {"probe", "call", "linkat", "rfd:@/r/f", "", "AT_FDCWD", "@/w/hard", "AT_EMPTY_PATH"},
	     EXDEV,
	     EACCES,
	     -1},
	    {"link_read_only_file_through_proc",
	     HIDE,
	     {"probe", "call", "linkat", "AT_FDCWD", "rprocfd:@/r/f", "AT_FDCWD", "@/w/hard",
	      "AT_SYMLINK_FOLLOW"},
	     EXDEV,
	     EACCES,
	     -1},
	    {"link_writable_file_by_descriptor_twin",
	     HIDE,
	     {"probe", "call", "linkat", "rfd:@/w/f", "", "AT_FDCWD", "@/w/hard", "AT_EMPTY_PATH"},
	     0,
	     0,
	     0},
	    {"remove_top_of_writable_tree",
	     HIDE,
	     {"probe", "call", "unlinkat", "AT_FDCWD", "@/dir", "AT_REMOVEDIR"},
	     EACCES,
	     EACCES,
	     0},
	    {"rename_top_of_writable_tree",
	     HIDE,
	     {"probe", "call", "renameat", "AT_FDCWD", "@/dir", "AT_FDCWD", "@/w/dir"},
	     EACCES,
	     EACCES,
	     0},
	    {"remove_top_of_writable_tree_twin",
	     HIDE "\nE=@\nW=@",
	     {"probe", "call", "unlinkat", "AT_FDCWD", "@/dir", "AT_REMOVEDIR"},
	     0,
	     0,
	     0},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		std::vector<std::string> command = row.command;
		command[0] = fixture("probe");
		fresh_tree();
		start how = {};
		int got = run(row.pairs, command, how);
		EXPECT_TRUE(got == row.with_layer || got == row.or_with_layer) << "got " << got;
		if (row.without_layer < 0)
			continue;
		fresh_tree();
		how.without_layer = 1;
		EXPECT_EQ(row.without_layer, run(row.pairs, command, how)) << "without the layer";
	}
}

// Calls outside the path-judged list that the layer bounds on its own:
// refused with the layer whatever the supervisor says of them, and their
// twins allowed with and without it.
TEST_F(layer, bounds_calls_the_supervisor_never_sees)
{
	int abi = landlock_abi();
	if (abi < LAYER_MIN_ABI)
		GTEST_SKIP() << "this kernel cannot give the layer";
	const struct {
		const char *name;
		int abi; // the lowest ABI that bounds it
		std::vector<std::string> command;
		int with_layer;
	} rows[] = {
	    // bind is not trapped; the socket file is made in a place
	    // that may only be read.
	    {"socket_file_outside_writable_places", 2, {"probe", "bind-unix", "@/r/sock"}, EACCES},
	    {"socket_file_in_a_writable_place_twin", 2, {"probe", "bind-unix", "@/w/sock"}, 0},
	    // rt_sigqueueinfo is not trapped; the supervisor is outside
	    // the sandbox tree (signal 0 only asks).
	    {"signal_outside_the_tree",
	     6,
	     {"probe", "call", "rt_sigqueueinfo", "ppid", "0", "siginfo"},
	     EPERM},
	    {"signal_inside_the_tree_twin",
	     6,
	     {"probe", "call", "rt_sigqueueinfo", "self", "0", "siginfo"},
	     0},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		if (abi < row.abi) {
			printf("%s: skipped, needs ABI %d\n", row.name, row.abi);
			continue;
		}
		std::vector<std::string> command = row.command;
		command[0] = fixture("probe");
		for (int without = 0; without < 2; without++) {
			fresh_tree();
			start how = {};
			how.without_layer = without;
			int got = run(HIDE, command, how);
			if (!without) {
				EXPECT_EQ(row.with_layer, got) << "with the layer";
			} else if (row.with_layer == 0) {
				EXPECT_EQ(0, got) << "without the layer";
			}
		}
	}
}

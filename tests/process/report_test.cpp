// The refusal report (V), report-only mode (T) and the policy tool's
// explain and draft, run against the built programs: each refusal gives one
// line naming its key and entry, allowed calls give none, a report that
// cannot keep up loses lines and never calls, and explain and draft agree
// with what the sandbox does.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../e2e/e2e.h"
#include "spawn.h"

namespace
{

// A fresh copy of the end-to-end fixture tree (see e2e.cpp), removed at
// the end of the test.
struct fixture_root {
	char path[64];

	fixture_root()
	{
		snprintf(path, sizeof(path), "/tmp/sandbox-report-XXXXXX");
		if (mkdtemp(path) == nullptr || e2e_make_fixture(path) < 0)
			path[0] = 0;
	}
	~fixture_root()
	{
		std::string cmd = "umount -q '" + std::string(path) +
				  "/small' 2>/dev/null; rm -rf '" + path + "'";
		(void)!system(cmd.c_str());
	}
	std::string operator/(const char *rest) const
	{
		return std::string(path) + "/" + rest;
	}
};

std::string policy_text(const std::string &pairs, const fixture_root &root)
{
	static char out[65536];
	e2e_encode_policy(pairs.c_str(), root.path, out, sizeof(out));
	return out;
}

// Replaces "@" by the fixture root in every word.
std::vector<std::string> words(const std::vector<std::string> &in, const fixture_root &root)
{
	std::vector<std::string> out;
	for (std::string w : in) {
		for (size_t at; (at = w.find('@')) != std::string::npos;)
			w.replace(at, 1, root.path);
		if (w == "probe")
			w = fixture("probe");
		out.push_back(w);
	}
	return out;
}

struct outcome {
	int status;
	std::string out, err;
};

outcome run(const std::vector<std::string> &argv)
{
	spawned s = spawn(argv);
	close(s.in);
	outcome o;
	o.out = read_all(s.out);
	o.err = read_all(s.err);
	close(s.out);
	close(s.err);
	o.status = wait_exit(s.pid);
	return o;
}

std::string read_file(const std::string &path)
{
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return "";
	std::string text = read_all(fd);
	close(fd);
	return text;
}

std::vector<std::string> lines_of(const std::string &text)
{
	std::vector<std::string> lines;
	size_t start = 0;
	for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
		lines.push_back(text.substr(start, end - start));
	return lines;
}

std::vector<std::string> refusals_in(const std::string &text)
{
	std::vector<std::string> out;
	for (const std::string &l : lines_of(text))
		if (l.find("\"event\":\"refusal\"") != std::string::npos)
			out.push_back(l);
	return out;
}

// The value of a string field of a report line (no escapes in the tests'
// own paths), or "" when the line has none.
std::string field(const std::string &line, const char *key)
{
	std::string k = std::string("\"") + key + "\":\"";
	size_t at = line.find(k);
	if (at == std::string::npos)
		return "";
	at += k.size();
	return line.substr(at, line.find('"', at) - at);
}

// A complete report line: one JSON object, nothing cut.
bool is_whole(const std::string &line)
{
	return line.size() > 2 && line.front() == '{' && line.back() == '}' &&
	       line.find("\"time\":\"") == 1;
}

struct report_case {
	const char *name;
	const char *policy; // the report's V is added
	std::vector<std::string> argv;
	int status; // NOT_REFUSED: anything but EACCES
	int lines;  // refusal lines expected
	// Of the one line.
	const char *call = nullptr, *mode = nullptr, *answer = nullptr, *rule = nullptr,
		   *judged = nullptr;
};

// @/h hidden, @/w writable but @/w/ro, the rest visible; each refusal has
// its allowed twin, which must give no line at all.
const char FS[] = "R=@/h\nW=@/w\nX=@/w/ro";
const int NOT_REFUSED = -1;

const report_case REPORT_CASES[] = {
    {"cat_hidden",
     FS,
     {"/bin/cat", "@/h/f"},
     1,
     1,
     "openat",
     "read",
     "EACCES",
     "hidden below R @/h",
     "@/h/f"},
    {"cat_visible", FS, {"/bin/cat", "@/r/f"}, 0, 0},
    {"write_read_only",
     FS,
     {"probe", "call", "openat", "AT_FDCWD", "@/w/ro/f", "O_WRONLY"},
     EACCES,
     1,
     "openat",
     "write",
     "EACCES",
     "X @/w/ro",
     "@/w/ro/f"},
    {"write_writable", FS, {"probe", "call", "openat", "AT_FDCWD", "@/w/f", "O_WRONLY"}, 0, 0},
    {"write_not_writable",
     FS,
     {"probe", "call", "openat", "AT_FDCWD", "@/r/new", "O_WRONLY|O_CREAT", "0644"},
     EACCES,
     1,
     "openat",
     "write",
     "EACCES",
     "not writable: no W or P matches",
     "@/r/new"},
    {"write_through_link_to_hidden",
     FS,
     {"probe", "call", "openat", "AT_FDCWD", "@/w/to-h", "O_WRONLY"},
     EACCES,
     1,
     "openat",
     "write",
     "EACCES",
     "hidden below R @/h",
     "@/h/f"},
    {"git_outside_git_writable",
     FS,
     {"probe", "call", "mkdirat", "AT_FDCWD", "@/w/.git", "0755"},
     EACCES,
     1,
     "mkdirat",
     "write",
     "EACCES",
     "G: .git outside git_writable",
     "@/w/.git"},
    {"git_inside_git_writable",
     "R=@/h\nW=@/w\nG=@/w/.git",
     {"probe", "call", "mkdirat", "AT_FDCWD", "@/w/.git", "0755"},
     0,
     0},
    {"mkdir_existing_gives_eexist",
     FS,
     {"probe", "call", "mkdirat", "AT_FDCWD", "@/r/sub", "0755"},
     EEXIST,
     1,
     "mkdirat",
     "write",
     "EEXIST",
     "not writable: no W or P matches",
     "@/r/sub"},
    {"denied_subtree",
     "R=@/h\nD=@/r",
     {"/bin/cat", "@/r/f"},
     1,
     1,
     "openat",
     "read",
     "EACCES",
     "D @/r",
     "@/r/f"},
    {"rename_second_name",
     FS,
     {"probe", "call", "renameat", "AT_FDCWD", "@/w/f", "AT_FDCWD", "@/w/ro/f"},
     EACCES,
     1,
     "renameat",
     "delete",
     "EACCES",
     "X @/w/ro",
     "@/w/ro/f"},
    {"rename_ancestor_of_read_only",
     "R=@/h\nW=@/w\nX=@/w/sub/lib",
     {"probe", "call", "renameat", "AT_FDCWD", "@/w/sub", "AT_FDCWD", "@/w/moved"},
     EACCES,
     1,
     "renameat",
     "delete",
     "EACCES",
     "a rename would move a protected entry: X @/w/sub/lib",
     "@/w/sub"},
    {"rename_ancestor_twin",
     FS,
     {"probe", "call", "renameat", "AT_FDCWD", "@/w/sub", "AT_FDCWD", "@/w/moved"},
     0,
     0},
    {"descriptor_file_read_only",
     FS,
     {"probe", "call", "fchmodat2", "fd:@/w/ro/f", "", "0600", "AT_EMPTY_PATH"},
     EACCES,
     1,
     "fchmodat2",
     "write",
     "EACCES",
     "X @/w/ro",
     "@/w/ro/f"},
    {"descriptor_file_writable",
     FS,
     {"probe", "call", "fchmodat2", "fd:@/w/f", "", "0600", "AT_EMPTY_PATH"},
     NOT_REFUSED,
     0},
    {"empty_path_kernel_answer",
     FS,
     {"probe", "call", "openat", "AT_FDCWD", "", "O_RDONLY"},
     ENOENT,
     1,
     "openat",
     "read",
     "ENOENT",
     "empty path",
     nullptr},
    {"path_in_unreadable_page",
     FS,
     {"probe", "call", "openat", "AT_FDCWD", "noread:@/h/f", "O_RDONLY"},
     EFAULT,
     1,
     "openat",
     "read",
     "EFAULT",
     "path at a null, unmapped or unreadable address: the kernel's EFAULT",
     nullptr},
    {"null_path_at_cwd",
     FS,
     {"probe", "call", "utimensat", "AT_FDCWD", "NULL", "NULL", "0"},
     EFAULT,
     1,
     "utimensat",
     "write",
     "EFAULT",
     "path at a null, unmapped or unreadable address: the kernel's EFAULT",
     nullptr},
    {"connect_refused_loopback",
     "R=",
     {"probe", "connect4", "127.0.0.1", "5432"},
     EACCES,
     1,
     "connect",
     nullptr,
     "EACCES",
     "loopback port 5432: not in L, H refuses",
     nullptr},
    {"connect_allowed_loopback",
     "R=\nL=5432",
     {"probe", "connect4", "127.0.0.1", "5432"},
     NOT_REFUSED,
     0},
    {"connect_denied_port",
     "R=\nH=1\nN=5432",
     {"probe", "connect6", "::1", "5432"},
     EACCES,
     1,
     "connect",
     nullptr,
     "EACCES",
     "loopback port 5432: N 5432",
     nullptr},
    {"signal_outside_tree",
     "R=",
     {"probe", "call", "kill", "1", "0"},
     EPERM,
     1,
     "kill",
     nullptr,
     "EPERM",
     "signal target outside the sandbox tree",
     nullptr},
    {"signal_inside_tree", "R=", {"probe", "call", "kill", "self", "0"}, 0, 0},
    {"pidfd_open_outside_tree",
     "R=",
     {"probe", "call", "pidfd_open", "1", "0"},
     EPERM,
     1,
     "pidfd_open",
     nullptr,
     "EPERM",
     "pidfd of a process outside the sandbox tree, or of one that cannot be told",
     nullptr},
    {"pidfd_open_inside_tree", "R=", {"probe", "call", "pidfd_open", "self", "0"}, 0, 0},
    {"sigio_owner_outside_tree",
     "R=",
     {"probe", "call", "fcntl", "sock", "F_SETOWN", "1"},
     EPERM,
     1,
     "fcntl",
     nullptr,
     "EPERM",
     "SIGIO owner outside the sandbox tree",
     nullptr},
    {"sigio_owner_inside_tree", "R=", {"probe", "call", "fcntl", "sock", "F_SETOWN", "self"}, 0, 0},
    {"unix_bind_not_writable",
     FS,
     {"probe", "bind-unix", "@/r/sock"},
     EACCES,
     1,
     "bind",
     nullptr,
     "EACCES",
     "not writable: no W or P matches",
     nullptr},
    {"unix_bind_writable", FS, {"probe", "bind-unix", "@/w/sock"}, 0, 0},
    {"sendmsg_refused_loopback",
     "R=",
     {"probe", "sendmsg4", "127.0.0.1", "5432"},
     EACCES,
     1,
     "sendmsg",
     nullptr,
     "EACCES",
     "loopback port 5432: not in L, H refuses",
     nullptr},
    {"sendmsg_allowed_loopback",
     "R=\nL=5432",
     {"probe", "sendmsg4", "127.0.0.1", "5432"},
     NOT_REFUSED,
     0},
    {"sendmmsg_second_refused",
     "R=\nL=5432",
     {"probe", "sendmmsg4", "127.0.0.1", "5432", "127.0.0.1", "5433"},
     EACCES,
     1,
     "sendmmsg",
     nullptr,
     "EACCES",
     "loopback port 5433: not in L, H refuses",
     nullptr},
    {"ptrace_always",
     "R=",
     {"probe", "call", "ptrace", "0", "0", "0", "0"},
     EPERM,
     1,
     "ptrace",
     nullptr,
     "EPERM",
     "ptrace, process_vm_readv and process_vm_writev are always refused",
     nullptr},
    {"file_flags_read_only",
     FS,
     {"probe", "call", "ioctl", "rfd:@/w/ro/f", "FS_IOC_SETFLAGS", "int:FS_NODUMP_FL"},
     EACCES,
     1,
     "ioctl",
     "write",
     "EACCES",
     "X @/w/ro",
     "@/w/ro/f"},
    {"file_flags_writable",
     FS,
     {"probe", "call", "ioctl", "rfd:@/w/f", "FS_IOC_SETFLAGS", "int:FS_NODUMP_FL"},
     NOT_REFUSED,
     0},
    {"priority_outside_tree",
     "R=",
     {"probe", "call", "setpriority", "PRIO_PROCESS", "1", "0"},
     EPERM,
     1,
     "setpriority",
     nullptr,
     "EPERM",
     "process 1: outside the sandbox tree",
     nullptr},
    {"priority_of_a_user",
     "R=",
     {"probe", "call", "setpriority", "PRIO_USER", "0", "0"},
     EPERM,
     1,
     "setpriority",
     nullptr,
     "EPERM",
     "every process of a user: reaches outside the sandbox tree",
     nullptr},
    {"priority_inside_tree",
     "R=",
     {"probe", "call", "setpriority", "PRIO_PROCESS", "self", "1"},
     0,
     0},
    {"perf_every_process",
     "R=",
     {"probe", "call", "perf_event_open", "perfattr", "-1", "0", "-1", "0"},
     EPERM,
     1,
     "perf_event_open",
     nullptr,
     "EPERM",
     "perf_event_open of every process on a CPU or in a cgroup: reaches outside the sandbox tree",
     nullptr},
    {"terminal_group_outside_tree",
     "R=\nW=/dev/ptmx\nW=/dev/pts",
     {"probe", "setsid", "call", "ioctl", "ctty", "TIOCSPGRP", "int:1"},
     EPERM,
     1,
     "ioctl",
     nullptr,
     "EPERM",
     "terminal foreground group 1: neither of the sandbox tree nor the one the command was "
     "started in",
     nullptr},
    {"terminal_group_inside_tree",
     "R=\nW=/dev/ptmx\nW=/dev/pts",
     {"probe", "setsid", "call", "ioctl", "ctty", "TIOCSPGRP", "int:pgrp"},
     0,
     0},
};

class report : public ::testing::TestWithParam<size_t>
{
};

} // namespace

TEST_P(report, one_line_per_refusal_naming_key_and_entry)
{
	const report_case &c = REPORT_CASES[GetParam()];
	fixture_root root;
	ASSERT_NE(0, root.path[0]);
	std::string report_path = root / "report.jsonl";
	std::string policy = policy_text(std::string(c.policy) + "\nV=" + report_path, root);

	outcome o = run(sandbox_argv(policy, words(c.argv, root)));
	if (c.status == NOT_REFUSED) {
		EXPECT_NE(EACCES, o.status) << o.err;
	} else {
		EXPECT_EQ(c.status, o.status) << o.err;
	}

	std::string text = read_file(report_path);
	std::vector<std::string> lines = lines_of(text);
	ASSERT_GE(lines.size(), 1u) << text;
	EXPECT_NE(std::string::npos, lines[0].find("\"event\":\"start\",\"report_only\":false"))
	    << lines[0];
	for (const std::string &l : lines)
		EXPECT_TRUE(is_whole(l)) << l;

	std::vector<std::string> refusals = refusals_in(text);
	ASSERT_EQ((size_t)c.lines, refusals.size()) << text;
	if (c.lines == 0)
		return;
	const std::string &line = refusals[0];
	auto expand = [&](const char *s) { return words({s}, root)[0]; };
	EXPECT_EQ(c.call, field(line, "call")) << line;
	EXPECT_EQ(c.answer, field(line, "answer")) << line;
	EXPECT_EQ(expand(c.rule), field(line, "rule")) << line;
	if (c.mode != nullptr) {
		EXPECT_EQ(c.mode, field(line, "mode")) << line;
	}
	if (c.judged != nullptr) {
		EXPECT_EQ(expand(c.judged), field(line, "judged")) << line;
	}
}

INSTANTIATE_TEST_SUITE_P(cases, report,
			 ::testing::Range<size_t>(0,
						  sizeof(REPORT_CASES) / sizeof(REPORT_CASES[0])),
			 [](const ::testing::TestParamInfo<size_t> &info) {
				 return std::string(REPORT_CASES[info.param].name);
			 });

TEST(report_line, holds_the_paths_as_written_and_the_form_judged)
{
	fixture_root root;
	std::string report_path = root / "report.jsonl";
	std::string policy = policy_text(std::string(FS) + "\nV=" + report_path, root);

	// Relative to a directory descriptor, through "..": the line shows the
	// name as the command wrote it and the canonical form that was refused.
	outcome o = run(sandbox_argv(
	    policy, words({"probe", "call", "openat", "fd:@/r", "../h/f", "O_RDONLY"}, root)));
	EXPECT_EQ(EACCES, o.status);
	std::vector<std::string> refusals = refusals_in(read_file(report_path));
	ASSERT_EQ(1u, refusals.size());
	EXPECT_NE(std::string::npos, refusals[0].find("\"paths\":[\"../h/f\"]")) << refusals[0];
	EXPECT_EQ(root / "h/f", field(refusals[0], "judged"));
	EXPECT_EQ("canonical", field(refusals[0], "form"));
	EXPECT_NE(std::string::npos, refusals[0].find(",\"pid\":")) << refusals[0];

	struct stat st;
	ASSERT_EQ(0, stat(report_path.c_str(), &st));
	EXPECT_EQ(0600u, st.st_mode & 0777);
}

// A path the caller could not read itself (a PROT_NONE page) leaves no
// byte of it in the report; the same path in a readable page is refused
// and shown as written.
TEST(report_line, holds_no_byte_of_a_path_the_caller_cannot_read)
{
	fixture_root root;
	std::string report_path = root / "report.jsonl";
	std::string policy = policy_text(std::string(FS) + "\nV=" + report_path, root);

	outcome o = run(sandbox_argv(
	    policy,
	    words({"probe", "call", "openat", "AT_FDCWD", "noread:@/h/f", "O_RDONLY"}, root)));
	EXPECT_EQ(EFAULT, o.status) << o.err;
	o = run(sandbox_argv(
	    policy, words({"probe", "call", "openat", "AT_FDCWD", "s:@/h/f", "O_RDONLY"}, root)));
	EXPECT_EQ(EACCES, o.status) << o.err;
	std::string text = read_file(report_path);
	std::vector<std::string> refusals = refusals_in(text);
	ASSERT_EQ(2u, refusals.size()) << text;
	EXPECT_NE(std::string::npos, refusals[0].find("\"paths\":[null]")) << refusals[0];
	EXPECT_EQ(std::string::npos, refusals[0].find("h/f")) << refusals[0];
	EXPECT_EQ("EFAULT", field(refusals[0], "answer"));
	EXPECT_EQ(root / "h/f", field(refusals[1], "judged"));
	EXPECT_EQ("EACCES", field(refusals[1], "answer"));
}

TEST(report_line, a_report_file_is_appended_to)
{
	fixture_root root;
	std::string report_path = root / "report.jsonl";
	std::string policy = policy_text(std::string(FS) + "\nV=" + report_path, root);

	for (int i = 0; i < 2; i++)
		EXPECT_EQ(1, run(sandbox_argv(policy, words({"/bin/cat", "@/h/f"}, root))).status);
	std::string text = read_file(report_path);
	EXPECT_EQ(2u, refusals_in(text).size()) << text;
	EXPECT_EQ(4u, lines_of(text).size()) << text;
}

TEST(report_only, reports_every_refusal_and_allows_it)
{
	fixture_root root;
	std::string report_path = root / "report.jsonl";
	std::string policy = policy_text(std::string(FS) + "\nT=1\nV=" + report_path, root);

	// A rename whose both names are refused: both are reported, and the
	// call goes through.
	outcome o = run(sandbox_argv(
	    policy, words({"/bin/sh", "-c", "cat @/h/f && mv @/r/f @/w/ro/moved"}, root)));
	EXPECT_EQ(0, o.status) << o.err;
	EXPECT_EQ("data\n", o.out);
	struct stat st;
	EXPECT_EQ(0, stat((root / "w/ro/moved").c_str(), &st));

	std::string text = read_file(report_path);
	std::vector<std::string> lines = lines_of(text);
	ASSERT_GE(lines.size(), 4u) << text;
	EXPECT_NE(std::string::npos, lines[0].find("\"report_only\":true")) << lines[0];
	std::vector<std::string> refusals = refusals_in(text);
	std::vector<std::string> rules;
	for (const std::string &l : refusals) {
		EXPECT_NE(std::string::npos, l.find("\"enforced\":false")) << l;
		rules.push_back(field(l, "rule"));
	}
	auto has = [&](const std::string &r) {
		return std::find(rules.begin(), rules.end(), r) != rules.end();
	};
	EXPECT_TRUE(has("hidden below R " + root / "h")) << text;
	EXPECT_TRUE(has("not writable: no W or P matches")) << text; // the rename's first name
	EXPECT_TRUE(has("X " + root / "w/ro")) << text;		     // and its second
}

TEST(report_start, a_report_that_cannot_be_used_ends_with_109_and_says_why)
{
	fixture_root root;
	const struct {
		const char *pairs;
		const char *says;
	} cases[] = {
	    {"R=\nV=@/missing/dir/report", "cannot be opened for appending"},
	    {"R=\nV=relative/report", "neither an absolute path nor a descriptor number"},
	    {"R=\nV=@/dir", "cannot be opened for appending"},
	    {"R=\nV=57", "descriptor 57 is not open"},
	    {"R=\nT=1", "report-only mode needs V"},
	    // Not a file of the report's own: a device, a file with a second
	    // name (a hard link the command could have made in an earlier run).
	    {"R=\nV=/dev/full", "neither a regular file nor a FIFO"},
	    {"R=\nV=@/out/twice", "the file has 2 names (hard links)"},
	};
	ASSERT_EQ(0, mkdir((root / "out").c_str(), 0755));
	ASSERT_EQ(0,
		  close(open((root / "out/twice").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)));
	ASSERT_EQ(0, link((root / "out/twice").c_str(), (root / "w/second-name").c_str()));
	for (const auto &c : cases) {
		outcome o = run(
		    sandbox_argv(policy_text(c.pairs, root), words({"probe", "exit", "0"}, root)));
		EXPECT_EQ(109, o.status) << c.pairs;
		EXPECT_NE(std::string::npos, o.err.find(c.says)) << o.err;
		EXPECT_EQ(1u, lines_of(o.err).size()) << o.err;
		EXPECT_EQ('\n', o.err.back());
	}
	// The twin: the same without the faults runs the command.
	EXPECT_EQ(0, run(sandbox_argv(policy_text("R=\nT=1\nV=@/report", root),
				      words({"probe", "exit", "0"}, root)))
			 .status);
}

// Report-only mode lets through what the policy refuses, so the kernel layer
// stays off under it; a policy that also requires the layer cannot start.
TEST(report_start, report_only_with_the_layer_required_ends_with_118)
{
	fixture_root root;

	EXPECT_EQ(118, run(sandbox_argv(policy_text("R=\nT=1\nK=1\nV=@/report", root),
					words({"probe", "exit", "0"}, root)))
			   .status);
	EXPECT_EQ(0, run(sandbox_argv(policy_text("R=\nT=1\nK=0\nV=@/report", root),
				      words({"probe", "exit", "0"}, root)))
			 .status);
}

namespace
{

// Runs the sandbox with `report_fd` of this process as descriptor 5 of the
// launcher and V=5, the command's stdin and stdout on pipes. Returns the
// launcher's pid.
pid_t spawn_with_report_fd(const std::vector<std::string> &argv, int report_fd, int *in, int *out)
{
	int i[2], o[2];
	if (pipe2(i, O_CLOEXEC) < 0 || pipe2(o, O_CLOEXEC) < 0)
		return -1;
	pid_t pid = fork();
	if (pid == 0) {
		dup2(i[0], 0);
		dup2(o[1], 1);
		if (report_fd == 5)
			fcntl(5, F_SETFD, 0); // dup2 onto itself would keep close-on-exec
		else
			dup2(report_fd, 5);
		for (int fd = 3; fd < 1024; fd++)
			if (fd != 5)
				close(fd);
		signal(SIGPIPE, SIG_DFL);
		std::vector<char *> args;
		for (const std::string &a : argv)
			args.push_back(const_cast<char *>(a.c_str()));
		args.push_back(nullptr);
		execv(args[0], args.data());
		_exit(99);
	}
	close(i[0]);
	close(o[1]);
	*in = i[1];
	*out = o[0];
	return pid;
}

} // namespace

TEST(report_descriptor, the_command_never_sees_the_report_descriptor)
{
	fixture_root root;
	int fds[2];
	ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));
	int in, out;
	pid_t pid = spawn_with_report_fd(
	    sandbox_argv(policy_text("R=\nV=5", root), {fixture("probe"), "fds"}), fds[1], &in,
	    &out);
	close(fds[1]);
	close(in);
	std::string listing = read_all(out);
	close(out);
	EXPECT_EQ(0, wait_exit(pid));
	// The command's own streams only (its stderr is closed here).
	EXPECT_EQ(std::string::npos, listing.find("\n5 ")) << listing;
	EXPECT_EQ(0u, listing.find("0 pipe:")) << listing;
	std::string text = read_all(fds[0]);
	close(fds[0]);
	EXPECT_NE(std::string::npos, text.find("\"event\":\"start\"")) << text;
}

// Runs in a forked subreaper, so the supervisor comes back to us and the
// test can wait for its end. 0 when everything held.
static int stalled_reader_stops_nothing(const char *root_path)
{
	(void)prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
	std::string hidden = std::string(root_path) + "/h/f";
	char policy[4096];
	std::string pairs = "R=" + std::string(root_path) + "/h\nV=5";
	e2e_encode_policy(pairs.c_str(), root_path, policy, sizeof(policy));

	int report[2];
	if (pipe2(report, O_CLOEXEC) < 0)
		return 1;
	int in, out;
	pid_t pid = spawn_with_report_fd(
	    sandbox_argv(policy, {fixture("waiter"), "openat-loop", "2000", hidden}), report[1],
	    &in, &out);
	close(report[1]);
	if (read_line(out) != "ready")
		return 2;
	// Nobody reads the report: 6000 refusals are far more than a pipe
	// holds, and every one of them is still answered at once.
	for (int round = 0; round < 3; round++) {
		if (write(in, "x", 1) != 1 || read_line(out) != "failed")
			return 3;
	}
	close(in);
	if (wait_exit(pid) != 0)
		return 4;
	// Reading now lets the supervisor's last line through; the pipe's end
	// comes when the supervisor is gone.
	std::string text = read_all(report[0]);
	std::vector<std::string> lines = lines_of(text);
	size_t refusals = refusals_in(text).size();
	if (refusals == 0 || refusals >= 6000)
		return 5;
	for (const std::string &l : lines)
		if (!is_whole(l))
			return 6;
	if (text.find("\"event\":\"end\"") == std::string::npos)
		return 7;
	while (wait(nullptr) > 0)
		;
	return 0;
}

TEST(report_pipe, a_reader_that_stops_reading_never_blocks_the_command)
{
	fixture_root root;
	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0)
		_exit(stalled_reader_stops_nothing(root.path));
	int status = wait_status(pid);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(0, WEXITSTATUS(status)) << "check number that failed";
}

TEST(report_full, a_full_file_system_loses_lines_not_calls)
{
	fixture_root root;
	// /dev/full, passed open (a device is no report file by name): every
	// write fails with ENOSPC; the calls are judged as ever, refused and
	// allowed alike.
	int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
	ASSERT_GE(full, 0);
	std::string policy = policy_text(std::string(FS) + "\nV=5", root);
	for (const char *path : {"@/h/f", "@/r/f"}) {
		int in, out;
		pid_t pid = spawn_with_report_fd(
		    sandbox_argv(policy, words({"/bin/cat", path}, root)), full, &in, &out);
		close(in);
		std::string text = read_all(out);
		close(out);
		EXPECT_EQ(path[2] == 'h' ? 1 : 0, wait_exit(pid)) << path;
		EXPECT_EQ(path[2] == 'h' ? "" : "data\n", text) << path;
	}
	close(full);

	// A small file system that fills up during the run: the lines that fit
	// are whole, the rest are lost, and the command does all it set out to.
	std::string small = root / "small";
	ASSERT_EQ(0, mkdir(small.c_str(), 0755));
	if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=8k") != 0)
		GTEST_SKIP() << "no tmpfs to fill: " << strerror(errno);
	std::string report_path = small + "/report.jsonl";
	policy = policy_text(std::string(FS) + "\nV=" + report_path, root);
	outcome o = run(sandbox_argv(
	    policy,
	    words({"/bin/sh", "-c",
		   "i=0; while [ $i -lt 200 ]; do cat @/h/f 2>/dev/null && exit 9; i=$((i+1)); "
		   "done; cat @/r/f"},
		  root)));
	EXPECT_EQ(0, o.status) << o.err;
	EXPECT_EQ("data\n", o.out);
	std::string text = read_file(report_path);
	std::vector<std::string> refusals = refusals_in(text);
	EXPECT_GT(refusals.size(), 0u);
	EXPECT_LT(refusals.size(), 200u);
	for (const std::string &l : lines_of(text))
		EXPECT_TRUE(is_whole(l)) << l;
}

// The supervisor serves a stream of refused calls, each giving a line,
// without allocating or opening anything more.
TEST(report_supervisor, serving_with_a_report_allocates_and_opens_nothing)
{
	fixture_root root;
	std::string policy = policy_text("R=@/h\nV=" + (root / "report.jsonl"), root);
	spawned s =
	    spawn(sandbox_argv(policy, {fixture("waiter"), "openat-loop", "500", root / "h/f"}));
	ASSERT_EQ("ready", read_line(s.out));
	std::vector<pid_t> kids = children_of(s.pid);
	ASSERT_EQ(1u, kids.size());
	pid_t supervisor = kids[0];

	ASSERT_EQ(1, write(s.in, "x", 1));
	ASSERT_EQ("failed", read_line(s.out));
	int fds = count_fds(supervisor);
	std::string data = status_field(supervisor, "VmData");
	for (int round = 0; round < 3; round++) {
		ASSERT_EQ(1, write(s.in, "x", 1));
		ASSERT_EQ("failed", read_line(s.out));
	}
	EXPECT_EQ(fds, count_fds(supervisor));
	EXPECT_EQ(data, status_field(supervisor, "VmData"));
	// Listener, signalfd, the three /dev/null streams, the status pipe and
	// the report.
	EXPECT_EQ(7, count_fds(supervisor));
	close(s.in);
	EXPECT_EQ(0, wait_exit(s.pid));
	EXPECT_EQ(2000u, refusals_in(read_file(root / "report.jsonl")).size());
}

// explain judges with the supervisor's own code: for a table of paths and
// modes its verdict is what the sandbox answers, and its rule is the one
// the report names.
namespace
{

struct explain_case {
	const char *path;
	const char *mode;
	std::vector<std::string> call; // the probe's call for this mode
};

std::vector<explain_case> explain_cases()
{
	std::vector<explain_case> cases;
	const char *read_paths[] = {"@/r/f",  "@/h/f",	      "@/w/to-h",  "@/w/to-r", "@/h/l",
				    "@/file", "@/secret/key", "@/r/sub/x", "@/h/m"};
	const char *write_paths[] = {"@/w/f",	  "@/w/new",   "@/w/ro/f", "@/r/f",
				     "@/w/to-h",  "@/w/to-r",  "@/h/new",  "@/r/sub/new",
				     "/dev/null", "@/w/.git/x"};
	const char *stat_paths[] = {"@/h/m", "@/h/x", "@/w/to-h", "@/r/f", "@/h/sub", "@/r/sub"};
	const char *exec_paths[] = {"@/r/x", "@/h/x"};
	const char *delete_paths[] = {"@/w/f", "@/w/ro/f", "@/r/f", "@/w/to-h", "@/h/f"};
	for (const char *p : read_paths)
		cases.push_back(
		    {p, "read", {"probe", "call", "openat", "AT_FDCWD", p, "O_RDONLY"}});
	for (const char *p : write_paths)
		cases.push_back(
		    {p,
		     "write",
		     {"probe", "call", "openat", "AT_FDCWD", p, "O_WRONLY|O_CREAT", "0644"}});
	for (const char *p : stat_paths)
		cases.push_back(
		    {p, "stat", {"probe", "call", "newfstatat", "AT_FDCWD", p, "buf", "0"}});
	for (const char *p : exec_paths)
		cases.push_back({p, "exec", {"probe", "call", "execve", p, "NULL", "NULL"}});
	for (const char *p : delete_paths)
		cases.push_back({p, "delete", {"probe", "call", "unlinkat", "AT_FDCWD", p, "0"}});
	return cases;
}

// Hides @/h but its metadata-only @/h/m, denies @/r/sub, and makes @/w
// writable but @/w/ro.
const char EXPLAIN_POLICY[] = "R=@/h\nM=@/h/m\nW=@/w\nX=@/w/ro\nD=@/r/sub";

} // namespace

TEST(explain, agrees_with_the_sandbox_for_a_table_of_paths_and_modes)
{
	for (const explain_case &c : explain_cases()) {
		fixture_root root;
		ASSERT_NE(0, root.path[0]);
		std::string path = words({c.path}, root)[0];
		SCOPED_TRACE(path + " " + c.mode);
		std::string report_path = root / "report.jsonl";
		std::string policy = policy_text(EXPLAIN_POLICY, root);

		outcome e = run({SANDBOX_POLICY_BIN, "explain", policy, path, c.mode});
		ASSERT_TRUE(e.status == 0 || e.status == 1) << e.err;
		std::string first = lines_of(e.out).empty() ? "" : lines_of(e.out)[0];

		std::string reported =
		    policy_text(std::string(EXPLAIN_POLICY) + "\nV=" + report_path, root);
		outcome s = run(sandbox_argv(reported, words(c.call, root)));
		EXPECT_EQ(e.status == 1, s.status == EACCES) << e.out << "sandbox: " << s.status;

		std::vector<std::string> refusals = refusals_in(read_file(report_path));
		if (e.status == 1) {
			ASSERT_EQ(1u, refusals.size());
			EXPECT_EQ(first, "refused (EACCES): " + field(refusals[0], "rule"));
		} else {
			EXPECT_EQ(0u, refusals.size()) << refusals[0];
			EXPECT_EQ(0u, first.find("allowed: ")) << first;
		}
	}
}

TEST(explain, bad_input_is_refused_with_a_message_and_status_2)
{
	fixture_root root;
	std::string good = policy_text("R=", root);
	const std::vector<std::vector<std::string>> cases = {
	    {"explain"},
	    {"explain", good, "/etc/passwd"},
	    {"explain", good, "/etc/passwd", "append"},
	    {"explain", "not base64!", "/etc/passwd", "read"},
	    {"explain", policy_text("P=(", root), "/etc/passwd", "read"},
	    {"explain", good, "", "read"},
	};
	for (const auto &args : cases) {
		std::vector<std::string> argv = {SANDBOX_POLICY_BIN};
		argv.insert(argv.end(), args.begin(), args.end());
		outcome o = run(argv);
		EXPECT_EQ(2, o.status) << o.out;
		EXPECT_FALSE(o.err.empty());
		EXPECT_TRUE(o.out.empty()) << o.out;
	}
}

// The realistic case for draft: a small build whose output directory the
// policy hides. Run in report-only mode, drafted, encoded, run again: it
// passes, and nothing is refused any more.
TEST(draft, flags_drafted_from_a_report_only_run_let_the_run_pass)
{
	fixture_root root;
	std::string proj = root / "proj";
	ASSERT_EQ(0, mkdir((proj + "/src").c_str(), 0755));
	ASSERT_EQ(0, system(("printf 'int a;\\n' > " + proj + "/src/a.c && printf 'int b;\\n' > " +
			     proj + "/src/b.c")
				.c_str()));
	std::string build =
	    "cd " + proj +
	    " && mkdir -p out && for f in src/*.c; do cp $f out/$(basename $f .c).o;"
	    " done && cat out/*.o > out/prog && test -s out/prog && rm out/a.o";
	std::string base =
	    "E=/usr\nE=/bin\nE=/lib\nE=/lib64\nE=/etc\nE=/dev\nE=/proc\nM=/\nM=/tmp\n"
	    "M=@\nE=@/proj/src";
	std::vector<std::string> command = {"/usr/bin/env", "PATH=/usr/bin:/bin", "/bin/sh", "-c",
					    build};

	// Without the draft the build fails: the output directory is hidden.
	EXPECT_NE(0, run(sandbox_argv(policy_text(base, root), command)).status);

	std::string report_path = root / "report.jsonl";
	outcome t = run(sandbox_argv(policy_text(base + "\nT=1\nV=" + report_path, root), command));
	ASSERT_EQ(0, t.status) << t.err;
	ASSERT_GT(refusals_in(read_file(report_path)).size(), 0u);

	outcome d = run({SANDBOX_POLICY_BIN, "draft", report_path});
	ASSERT_EQ(0, d.status) << d.err;
	// encode's flags, as keys.
	std::string added;
	for (const std::string &line : lines_of(d.out)) {
		if (line.empty() || line[0] == '#')
			continue;
		size_t space = line.find(' ');
		std::string flag = line.substr(0, space), value = line.substr(space + 1);
		const char *key = flag == "--expose"	     ? "E"
				  : flag == "--writable"     ? "W"
				  : flag == "--metadata"     ? "M"
				  : flag == "--git-writable" ? "G"
				  : flag == "--allow-port"   ? "L"
							     : nullptr;
		ASSERT_NE(nullptr, key) << line;
		EXPECT_NE("/", value) << "never widened to /";
		added += std::string("\n") + key + "=" + value;
	}
	EXPECT_NE(std::string::npos, added.find("E=" + proj + "/out")) << d.out;
	EXPECT_NE(std::string::npos, added.find("W=" + proj + "/out")) << d.out;
	EXPECT_EQ(std::string::npos, added.find("W=" + proj + "\n")) << d.out;

	ASSERT_EQ(0, system(("rm -rf " + proj + "/out").c_str()));
	std::string second = root / "second.jsonl";
	outcome again =
	    run(sandbox_argv(policy_text(base + added + "\nV=" + second, root), command));
	EXPECT_EQ(0, again.status) << again.err << d.out;
	EXPECT_EQ(0u, refusals_in(read_file(second)).size()) << read_file(second);
}

TEST(draft, what_no_entry_can_lift_is_listed_not_drafted)
{
	fixture_root root;
	std::string report_path = root / "report.jsonl";
	std::string policy = policy_text(std::string(FS) + "\nT=1\nV=" + report_path, root);
	EXPECT_EQ(0,
		  run(sandbox_argv(policy, words({"/bin/sh", "-c",
						  "echo x > @/w/ro/f; kill -0 1; "
						  "cat @/h/f >/dev/null; mkdir -p @/w/.git/refs"},
						 root)))
		      .status);
	outcome d = run({SANDBOX_POLICY_BIN, "draft", report_path});
	ASSERT_EQ(0, d.status) << d.err;
	EXPECT_NE(std::string::npos, d.out.find("--expose " + root / "h\n")) << d.out;
	EXPECT_NE(std::string::npos, d.out.find("--git-writable " + root / "w/.git\n")) << d.out;
	EXPECT_NE(std::string::npos,
		  d.out.find("#   write " + root / "w/ro/f (openat): X " + root / "w/ro"))
	    << d.out;
	EXPECT_NE(std::string::npos, d.out.find("signal target outside the sandbox tree")) << d.out;
	EXPECT_EQ(std::string::npos, d.out.find("--read-only")) << d.out;

	EXPECT_EQ(2, run({SANDBOX_POLICY_BIN, "draft", root / "missing"}).status);
	EXPECT_EQ(2, run({SANDBOX_POLICY_BIN, "draft"}).status);
}

TEST(report_line, a_path_that_is_not_text_is_escaped_byte_for_byte)
{
	fixture_root root;
	std::string report_path = root / "report.jsonl";
	std::string policy = policy_text(std::string(FS) + "\nV=" + report_path, root);
	// A quote, a backslash, a line break, a tab, a stray byte and a
	// well-formed "é" in one name.
	std::string name = root / "h/a\"b\\c\nd\te\xff"
				  "f\xc3\xa9";
	// A directory that is there: draft proposes it as it stands (a name
	// looked for once and missing makes no entry).
	(void)mkdir((root / "h").c_str(), 0755);
	ASSERT_EQ(0, mkdir(name.c_str(), 0755)) << strerror(errno);

	outcome o = run(sandbox_argv(
	    policy, {fixture("probe"), "call", "openat", "AT_FDCWD", name, "O_RDONLY"}));
	EXPECT_EQ(EACCES, o.status);
	std::vector<std::string> refusals = refusals_in(read_file(report_path));
	ASSERT_EQ(1u, refusals.size());
	const std::string escaped = "/h/a\\\"b\\\\c\\nd\\te\\u00fff\xc3\xa9";
	EXPECT_NE(std::string::npos,
		  refusals[0].find("\"paths\":[\"" + root / "" + escaped.substr(1) + "\"]"))
	    << refusals[0];
	EXPECT_TRUE(is_whole(refusals[0]));

	// draft reads the name back byte for byte.
	outcome d = run({SANDBOX_POLICY_BIN, "draft", report_path});
	EXPECT_EQ(0, d.status) << d.err;
	EXPECT_NE(std::string::npos, d.out.find("--expose '" + name + "'")) << d.out;
}

// The report is out of the command's reach. A command that could plant a
// link at the report's name would have the next run append to the link's
// target (a shell's start-up file, where a refused name like "$(...)" then
// runs outside the sandbox); one that could write the report would add
// lines of its own, which a draft of the next policy trusts. Each way in
// makes the start fail with 109 and one line, before anything runs.
namespace
{

struct guard_case {
	const char *name;
	const char *pairs;  // "V=" is added
	const char *report; // V
	const char *says;
};

const guard_case GUARD_CASES[] = {
    {"planted_link_at_the_name", "R=", "@/out/planted.jsonl",
     "a symbolic link lies on the way or is the report itself"},
    {"link_on_the_way", "R=", "@/outlink/report.jsonl",
     "a symbolic link lies on the way or is the report itself"},
    {"inside_a_writable_subtree", "R=\nW=@/out", "@/out/report.jsonl",
     "(W @/out): put the report outside every place the policy lets the command write"},
    {"matched_by_a_write_pattern", "R=\nP=report\\.jsonl$", "@/out/report.jsonl",
     "(P report\\.jsonl$ matches @/out/report.jsonl)"},
    {"directory_matched_by_a_write_pattern", "R=\nP=^@/out$", "@/out/report.jsonl",
     "(P ^@/out$ matches @/out)"},
    {"below_a_pattern_directory_of_the_kernel_layer", "R=\nP=^@/out/.*\\.o$", "@/out/report.jsonl",
     "(the kernel layer lets the command write below @/out)"},
    {"below_the_nearest_directory_of_a_missing_writable_entry", "R=\nW=@/out/later",
     "@/out/report.jsonl", "(the kernel layer lets the command write below @/out)"},
};

class report_guard : public ::testing::TestWithParam<size_t>
{
};

// @/out for the report, @/victim the file a planted link leads to, and
// the links: @/out/planted.jsonl -> @/victim, @/outlink -> out.
void make_report_places(const fixture_root &root)
{
	ASSERT_EQ(0, mkdir((root / "out").c_str(), 0755));
	ASSERT_EQ(0, system(("printf '# start-up file\\n' > " + root / "victim").c_str()));
	ASSERT_EQ(0, symlink((root / "victim").c_str(), (root / "out/planted.jsonl").c_str()));
	ASSERT_EQ(0, symlink("out", (root / "outlink").c_str()));
}

} // namespace

TEST_P(report_guard, a_report_the_command_could_reach_is_refused_at_start)
{
	const guard_case &c = GUARD_CASES[GetParam()];
	fixture_root root;
	ASSERT_NE(0, root.path[0]);
	make_report_places(root);
	std::string report = words({c.report}, root)[0];
	std::string policy = policy_text(std::string(c.pairs) + "\nV=" + report, root);

	// The command would forge a line naming a key to expose; it never runs.
	std::string forged = "{\"time\":\"2026-01-01T00:00:00.000000Z\",\"event\":\"refusal\","
			     "\"judged\":\"/root/.ssh/id_rsa\",\"mode\":\"read\"}";
	outcome o = run(sandbox_argv(
	    policy, {"/bin/sh", "-c", "echo '" + forged + "' >> " + report + "; echo ran"}));
	EXPECT_EQ(109, o.status) << o.err;
	EXPECT_EQ("", o.out);
	EXPECT_EQ(1u, lines_of(o.err).size()) << o.err;
	EXPECT_NE(std::string::npos, o.err.find(words({c.says}, root)[0])) << o.err;
	EXPECT_EQ("# start-up file\n", read_file(root / "victim"));
	EXPECT_EQ(std::string::npos, read_file(report).find("id_rsa"));
}

INSTANTIATE_TEST_SUITE_P(cases, report_guard,
			 ::testing::Range<size_t>(0, sizeof(GUARD_CASES) / sizeof(GUARD_CASES[0])),
			 [](const ::testing::TestParamInfo<size_t> &info) {
				 return std::string(GUARD_CASES[info.param].name);
			 });

// The twins: the same places, honestly used. A report outside everything
// writable (beside a writable subtree, a missing one, a pattern's
// directory, one whose name begins like the report's directory's) is
// written as before, and so is a FIFO.
TEST(report_guard_twin, a_report_out_of_reach_is_written_as_before)
{
	fixture_root root;
	make_report_places(root);
	ASSERT_EQ(0, mkdir((root / "outside").c_str(), 0755));
	const char *policies[] = {"R=\nW=@/w", "R=\nW=@/w/later/sub", "R=\nP=^@/w/.*\\.o$",
				  "R=\nP=^@/r/report\\.jsonl$", "R=\nW=@/outside"};
	for (const char *pairs : policies) {
		std::string report = root / "out/report.jsonl";
		unlink(report.c_str());
		std::string policy = policy_text(std::string(pairs) + "\nV=" + report, root);
		SCOPED_TRACE(pairs);
		outcome o = run(sandbox_argv(policy, words({"/bin/cat", "@/r/f"}, root)));
		EXPECT_EQ(0, o.status) << o.err;
		EXPECT_EQ("data\n", o.out);
		std::vector<std::string> lines = lines_of(read_file(report));
		ASSERT_EQ(1u, lines.size());
		EXPECT_NE(std::string::npos, lines[0].find("\"event\":\"start\""));
	}
	// The link's target and the link's directory, named as they are.
	outcome o = run(sandbox_argv(policy_text("R=\nV=" + root / "victim", root),
				     words({"/bin/cat", "@/r/f"}, root)));
	EXPECT_EQ(0, o.status) << o.err;
}

TEST(report_guard_twin, a_fifo_report_is_written)
{
	fixture_root root;
	std::string fifo = root / "fifo";
	ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
	int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	ASSERT_GE(reader, 0);
	outcome o = run(sandbox_argv(policy_text(std::string(FS) + "\nV=" + fifo, root),
				     words({"/bin/cat", "@/h/f"}, root)));
	EXPECT_EQ(1, o.status) << o.err;
	char buf[8192];
	ssize_t n = read(reader, buf, sizeof(buf));
	close(reader);
	ASSERT_GT(n, 0);
	std::string text(buf, (size_t)n);
	EXPECT_NE(std::string::npos, text.find("\"event\":\"start\"")) << text;
	EXPECT_EQ(1u, refusals_in(text).size()) << text;
}

// Out of reach by name: the command can neither read, look at, write nor
// rename its way to the report, in report-only mode either, and does not
// inherit its descriptor. Each refusal is itself reported.
TEST(report_guard, the_report_is_refused_to_the_command_by_every_name)
{
	for (const char *mode : {"", "\nT=1"}) {
		fixture_root root;
		make_report_places(root);
		SCOPED_TRACE(mode);
		std::string report = root / "out/report.jsonl";
		std::string policy =
		    policy_text("R=\nW=@/w" + std::string(mode) + "\nV=" + report, root);
		const std::vector<std::vector<std::string>> calls = {
		    {"probe", "call", "openat", "AT_FDCWD", report, "O_RDONLY"},
		    {"probe", "call", "openat", "AT_FDCWD", report, "O_WRONLY|O_APPEND"},
		    {"probe", "call", "openat", "fd:@/out", "report.jsonl", "O_WRONLY"},
		    {"probe", "call", "newfstatat", "AT_FDCWD", report, "buf", "0"},
		    {"probe", "call", "linkat", "AT_FDCWD", report, "AT_FDCWD", "@/w/copy", "0"},
		    {"probe", "call", "renameat", "AT_FDCWD", "@/out", "AT_FDCWD", "@/w/moved"},
		    {"probe", "call", "renameat", "AT_FDCWD", report, "AT_FDCWD", "@/w/moved"},
		    {"probe", "call", "unlinkat", "AT_FDCWD", report, "0"},
		};
		for (const auto &call : calls) {
			outcome o = run(sandbox_argv(policy, words(call, root)));
			EXPECT_EQ(EACCES, o.status) << call[3] << " " << call[4] << o.err;
		}
		std::string text = read_file(report);
		std::vector<std::string> refusals = refusals_in(text);
		size_t about_report = 0;
		for (const std::string &l : refusals) {
			std::string rule = field(l, "rule");
			if (rule ==
				"the refusal report V " + report + ": never reached from inside" ||
			    rule == "a rename would move a protected entry: V " + report) {
				about_report++;
				EXPECT_EQ(std::string::npos, l.find("\"enforced\":false")) << l;
			}
		}
		EXPECT_GE(about_report, calls.size()) << text;
		struct stat st;
		EXPECT_EQ(0, stat(report.c_str(), &st));
		EXPECT_EQ(1u, st.st_nlink);

		// The twin: the same policy lets the command work beside it.
		outcome ok = run(sandbox_argv(policy, words({"probe", "call", "openat", "AT_FDCWD",
							     "@/w/new", "O_WRONLY|O_CREAT", "0644"},
							    root)));
		EXPECT_EQ(0, ok.status) << ok.err;
		outcome fds = run(sandbox_argv(policy, {fixture("probe"), "fds"}));
		EXPECT_EQ(0, fds.status);
		EXPECT_EQ(std::string::npos, fds.out.find(report)) << fds.out;
	}
}

// A descriptor the command would inherit that is the report's file is a
// way to write it: refused, and the twin without it runs.
TEST(report_guard, a_report_the_command_would_inherit_is_refused)
{
	fixture_root root;
	make_report_places(root);
	std::string report = root / "out/report.jsonl";
	int fd = open(report.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
	ASSERT_GE(fd, 0);
	std::string policy = policy_text("R=\nV=" + report, root);
	int in, out;
	// spawn_with_report_fd hands `fd` on as descriptor 5, open on exec.
	pid_t pid = spawn_with_report_fd(sandbox_argv(policy, words({"probe", "exit", "0"}, root)),
					 fd, &in, &out);
	close(in);
	close(out);
	EXPECT_EQ(109, wait_exit(pid));
	close(fd);
	EXPECT_EQ("", read_file(report));
	EXPECT_EQ(0, run(sandbox_argv(policy, words({"probe", "exit", "0"}, root))).status);
}

// draft reads a report as something the command may have had a hand in: a
// place that holds keys or credentials is never a line to use, and lines
// the sandbox could not have written (with every line after them in their
// run) are listed, not drafted. The twin: the same run's ordinary entries
// are drafted as before.
TEST(draft, keys_and_lines_the_sandbox_did_not_write_are_never_proposed)
{
	fixture_root root;
	ASSERT_EQ(0, system(("mkdir -p " + root / "home/u/.ssh" + " " + root / "home/u/docs" +
			     " && echo k > " + root / "home/u/.ssh/id_ed25519 && echo t > " +
			     root / "home/u/docs/notes")
				.c_str()));
	std::string report_path = root / "report.jsonl";
	std::string policy =
	    policy_text("R=@/home\nE=/usr\nE=/bin\nE=/lib\nE=/lib64\nT=1\nV=" + report_path, root);
	EXPECT_EQ(
	    0, run(sandbox_argv(policy, words({"/bin/sh", "-c",
					       "cat @/home/u/.ssh/id_ed25519 @/home/u/docs/notes "
					       ">/dev/null"},
					      root)))
		   .status);
	std::string head =
	    "{\"time\":\"2026-01-01T00:00:00.000000Z\",\"event\":\"refusal\",\"pid\":7,"
	    "\"call\":\"openat\",\"paths\":[\"";
	auto forged = [&](const std::string &path, const std::string &extra) {
		return head + path + "\"],\"judged\":\"" + path +
		       "\",\"form\":\"canonical\",\"mode\":\"read\",\"answer\":\"EACCES\","
		       "\"rule\":\"hidden below R /\"" +
		       extra + "}\n";
	};
	std::string text = read_file(report_path) + forged(root / "forged/one", ",\"by\":\"me\"") +
			   "{\"event\":\"refusal\",\"judged\":\"" + root / "forged/two" + "\"}\n" +
			   forged(root / "forged/three", "") + "{\"time\":\"2026-01-01T0\n";
	int fd = open(report_path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
	ASSERT_GE(fd, 0);
	ASSERT_EQ((ssize_t)text.size(), write(fd, text.data(), text.size()));
	close(fd);

	outcome d = run({SANDBOX_POLICY_BIN, "draft", report_path});
	ASSERT_EQ(0, d.status) << d.err;
	for (const std::string &line : lines_of(d.out)) {
		if (line.empty() || line[0] == '#')
			continue;
		EXPECT_EQ(std::string::npos, line.find(".ssh")) << d.out;
		EXPECT_EQ(std::string::npos, line.find("forged")) << d.out;
	}
	EXPECT_NE(std::string::npos,
		  d.out.find("# !!! CREDENTIALS: --expose " + root / "home/u/.ssh"))
	    << d.out;
	EXPECT_NE(std::string::npos, d.out.find("lines of the report not trusted")) << d.out;
	EXPECT_NE(std::string::npos, d.out.find("a field the sandbox does not write: by")) << d.out;
	EXPECT_NE(std::string::npos, d.out.find("does not begin as the sandbox begins its lines"))
	    << d.out;
	EXPECT_NE(std::string::npos, d.out.find("not a whole report line")) << d.out;
	EXPECT_NE(std::string::npos, d.err.find("could not have been written by the sandbox"))
	    << d.err;
	// The twin: the honest refusal of the same run is drafted.
	EXPECT_NE(std::string::npos, d.out.find("\n--expose " + root / "home/u/docs\n")) << d.out;
}

// With I, a path through a hidden link is refused at the link, its target
// never judged. The draft asks for the link to be seen (M) and judges what
// the path leads to in its stead; the home directory that holds the links
// (one of them named as a cache shared by the account) is never proposed.
// The policy it drafts lets the same run pass.
TEST(draft, a_link_on_the_way_is_seen_and_its_target_drafted_never_the_home)
{
	fixture_root root;
	ASSERT_EQ(0, system(("mkdir -p " + root / "home/u" + " " + root / "store/tool" + " " +
			     root / "store/cargo" + " && touch " + root / "home/u/.profile" +
			     " && echo c > " + root / "store/tool/conf" + " && echo e > " +
			     root / "store/cargo/env" + " && ln -s " + root / "store/tool" + " " +
			     root / "home/u/.tool" + " && ln -s " + root / "store/cargo" + " " +
			     root / "home/u/.cargo")
				.c_str()));
	std::string base = "R=@\nI=1\nE=/usr\nE=/bin\nE=/lib\nE=/lib64\nE=/etc";
	std::vector<std::string> command = words(
	    {"/bin/sh", "-c", "cat @/home/u/.tool/conf @/home/u/.cargo/env >/dev/null"}, root);
	std::string report_path = root / "report.jsonl";
	EXPECT_NE(0, run(sandbox_argv(policy_text(base, root), command)).status);
	ASSERT_EQ(
	    0,
	    run(sandbox_argv(policy_text(base + "\nT=1\nV=" + report_path, root), command)).status);
	std::string report = read_file(report_path);
	EXPECT_NE(std::string::npos, report.find("\"judged\":\"" + root / "home/u/.cargo\""))
	    << report;

	outcome d = run({SANDBOX_POLICY_BIN, "draft", report_path});
	ASSERT_EQ(0, d.status) << d.err;
	EXPECT_NE(std::string::npos, d.out.find("\n--metadata " + root / "home/u/.tool\n"))
	    << d.out;
	EXPECT_NE(std::string::npos, d.out.find("\n--metadata " + root / "home/u/.cargo\n"))
	    << d.out;
	EXPECT_NE(std::string::npos, d.out.find("\n--expose " + root / "store/tool\n")) << d.out;
	EXPECT_NE(std::string::npos, d.out.find("\n--expose " + root / "store/cargo\n")) << d.out;
	std::string added;
	for (const std::string &line : lines_of(d.out)) {
		if (line.empty() || line[0] == '#')
			continue;
		size_t space = line.find(' ');
		std::string flag = line.substr(0, space), value = line.substr(space + 1);
		if (flag != "--metadata") {
			EXPECT_EQ(std::string::npos, (root / "home/u/").find(value + "/"))
			    << line << " holds the home\n"
			    << d.out;
		}
		ASSERT_TRUE(flag == "--expose" || flag == "--metadata") << line;
		added += "\n" + std::string(flag == "--expose" ? "E=" : "M=") + value;
	}

	std::string second = root / "second.jsonl";
	outcome again =
	    run(sandbox_argv(policy_text(base + added + "\nV=" + second, root), command));
	EXPECT_EQ(0, again.status) << again.err << d.out;
	EXPECT_EQ(0u, refusals_in(read_file(second)).size()) << read_file(second);
}

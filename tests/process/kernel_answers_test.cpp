// What a refused or doubtful call answers. Two tables, each run with the
// probe on the same fixture paths:
//  - native_answers: calls whose refusal tells nothing the policy hides get
//    the kernel's own answer, so the probe's status under the sandbox is the
//    one it gets natively (a loop of links, a missing name in a directory
//    that may not be written, a signal to no process, a Unix path with
//    nothing to reach);
//  - invisible: with I, each call class on a hidden name that exists, one
//    that does not, a name below a hidden directory, a visible name that may
//    not be changed and a denied one; the first two always answer alike.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../e2e/e2e.h"
#include "spawn.h"

namespace
{

#define N10 "nnnnnnnnnn"
#define N100 N10 N10 N10 N10 N10 N10 N10 N10 N10 N10
// A name of 300 bytes, past the 255 the file systems take.
#define LONG_NAME N100 N100 N100

// root/
//   r/            readable, not writable
//   r/f           a file
//   r/sub/        a directory
//   r/a, r/b      a loop of symbolic links (a -> b -> a)
//   r/sock        a socket file no socket is bound to any more
//   w/            writable
//   w/f           a file
//   w/to-h        -> ../h/f, into the hidden tree
//   w/to-r        -> ../r/f
//   r/live        a socket the test itself listens on, outside the tree
//   h/            hidden (R)
//   h/f, h/sub/   a hidden file and directory
//   h/l           -> ../r/f, a hidden link to a visible file
//   d/            denied (D)
//   d/f
struct fixture_tree {
	std::string root;
	int listener = -1;

	fixture_tree()
	{
		char dir[] = "/tmp/sandbox-answers-XXXXXX";
		if (mkdtemp(dir) == nullptr)
			abort();
		root = dir;
		std::string cmd = "set -e; cd " + root +
				  "; mkdir -p r/sub w h/sub d; echo x > r/f; echo x > w/f; "
				  "echo x > h/f; echo x > d/f; ln -s b r/a; ln -s a r/b; "
				  "ln -s ../h/f w/to-h; ln -s ../r/f w/to-r; ln -s ../r/f h/l";
		if (system(cmd.c_str()) != 0)
			abort();
		int s = socket(AF_UNIX, SOCK_STREAM, 0);
		struct sockaddr_un a = {};
		a.sun_family = AF_UNIX;
		snprintf(a.sun_path, sizeof(a.sun_path), "%s/r/sock", root.c_str());
		if (s < 0 || bind(s, (struct sockaddr *)&a, sizeof(a)) != 0)
			abort();
		close(s);
		listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
		snprintf(a.sun_path, sizeof(a.sun_path), "%s/r/live", root.c_str());
		if (listener < 0 || bind(listener, (struct sockaddr *)&a, sizeof(a)) != 0 ||
		    listen(listener, 8) != 0)
			abort();
	}
	~fixture_tree()
	{
		close(listener);
		std::string cmd = "rm -rf '" + root + "'";
		(void)!system(cmd.c_str());
	}
};

std::string expand(const std::string &s, const std::string &root)
{
	std::string out;
	for (char c : s) {
		if (c == '@')
			out += root;
		else
			out += c;
	}
	return out;
}

std::vector<std::string> probe_command(const std::vector<const char *> &words,
				       const std::string &root)
{
	std::vector<std::string> argv{fixture("probe")};
	for (const char *w : words)
		argv.push_back(expand(w, root));
	return argv;
}

// The status of a run whose output nobody reads; its pipes are closed, not
// left to pile up in a process that runs every test.
int wait_closing(spawned &s)
{
	int status = wait_exit(s.pid);
	close(s.in);
	close(s.out);
	close(s.err);
	return status;
}

int run_native(const std::vector<const char *> &words, const std::string &root)
{
	spawned s = spawn(probe_command(words, root));
	return wait_closing(s);
}

int run_sandboxed(const char *pairs, const std::vector<const char *> &words,
		  const std::string &root)
{
	char policy[8192];
	e2e_encode_policy(pairs, root.c_str(), policy, sizeof(policy));
	spawned s = spawn(sandbox_argv(policy, probe_command(words, root)));
	return wait_closing(s);
}

std::string describe(const std::vector<const char *> &words)
{
	std::string out;
	for (const char *w : words)
		out += std::string(out.empty() ? "" : " ") + w;
	return out;
}

// The fixture's policy: r and the rest readable, w writable, h hidden, d denied.
#define FS_POLICY "R=@/h\nW=@/w\nD=@/d\nO=1"

struct native_row {
	std::vector<const char *> words;
	int expect; // the kernel's answer, checked natively as well
};

// The calls every architecture has: AArch64 has only the *at forms.
const native_row native_rows[] = {
    // A loop of links, followed and passed through.
    {{"call", "newfstatat", "AT_FDCWD", "@/r/a", "buf", "0"}, ELOOP},
    {{"call", "newfstatat", "AT_FDCWD", "@/r/a/x", "buf", "AT_SYMLINK_NOFOLLOW"}, ELOOP},
    {{"call", "openat", "AT_FDCWD", "@/r/a", "O_RDWR"}, ELOOP},
    {{"call", "mkdirat", "AT_FDCWD", "@/r/a/x", "0755"}, ELOOP},
    // Below a file, a missing name and a name too long: the kernel's.
    {{"call", "newfstatat", "AT_FDCWD", "@/r/f/x", "buf", "0"}, ENOTDIR},
    {{"call", "openat", "AT_FDCWD", "@/r/f/x", "O_WRONLY|O_CREAT", "0644"}, ENOTDIR},
    {{"call", "mkdirat", "AT_FDCWD", "@/r/f/x", "0755"}, ENOTDIR},
    {{"call", "newfstatat", "AT_FDCWD", "@/r/missing/x", "buf", "0"}, ENOENT},
    {{"call", "openat", "AT_FDCWD", "@/r/missing/x", "O_WRONLY|O_CREAT", "0644"}, ENOENT},
    {{"call", "mkdirat", "AT_FDCWD", "@/r/missing/x", "0755"}, ENOENT},
    {{"call", "newfstatat", "AT_FDCWD", "@/r/" LONG_NAME, "buf", "0"}, ENAMETOOLONG},
    {{"call", "openat", "AT_FDCWD", "@/r/" LONG_NAME, "O_WRONLY|O_CREAT", "0644"}, ENAMETOOLONG},
    {{"call", "mkdirat", "AT_FDCWD", "@/r/" LONG_NAME, "0755"}, ENAMETOOLONG},
    // Opened for writing without O_CREAT where it is missing.
    {{"call", "openat", "AT_FDCWD", "@/r/missing", "O_RDWR"}, ENOENT},
    {{"call", "truncate", "@/r/missing", "0"}, ENOENT},
    {{"call", "unlinkat", "AT_FDCWD", "@/r/missing", "0"}, ENOENT},
    // Processes that do not exist, and a descriptor that is no pidfd.
    {{"call", "kill", "4000000", "0"}, ESRCH},
    {{"call", "kill", "-4000000", "0"}, ESRCH},
    {{"call", "pidfd_send_signal", "rfd:@/r/f", "0", "NULL", "0"}, EBADF},
    {{"call", "pidfd_send_signal", "77", "0", "NULL", "0"}, EBADF},
    // With O, a visible Unix path with nothing to reach.
    {{"connect-unix", "@/r/missing"}, ENOENT},
    {{"connect-unix", "@/r/f"}, ECONNREFUSED},
};

#ifdef __NR_open
// The same answers through the older calls, which only some architectures have.
const native_row legacy_native_rows[] = {
    {{"call", "stat", "@/r/a", "buf"}, ELOOP},
    {{"call", "lstat", "@/r/a/x", "buf"}, ELOOP},
    {{"call", "open", "@/r/a", "O_RDWR"}, ELOOP},
    {{"call", "mkdir", "@/r/a/x", "0755"}, ELOOP},
    {{"call", "stat", "@/r/f/x", "buf"}, ENOTDIR},
    {{"call", "open", "@/r/f/x", "O_WRONLY|O_CREAT", "0644"}, ENOTDIR},
    {{"call", "mkdir", "@/r/f/x", "0755"}, ENOTDIR},
    {{"call", "stat", "@/r/missing/x", "buf"}, ENOENT},
    {{"call", "open", "@/r/missing/x", "O_WRONLY|O_CREAT", "0644"}, ENOENT},
    {{"call", "mkdir", "@/r/missing/x", "0755"}, ENOENT},
    {{"call", "stat", "@/r/" LONG_NAME, "buf"}, ENAMETOOLONG},
    {{"call", "open", "@/r/" LONG_NAME, "O_WRONLY|O_CREAT", "0644"}, ENAMETOOLONG},
    {{"call", "mkdir", "@/r/" LONG_NAME, "0755"}, ENAMETOOLONG},
    {{"call", "open", "@/r/missing", "O_RDWR"}, ENOENT},
    {{"call", "unlink", "@/r/missing"}, ENOENT},
};
#endif

} // namespace

TEST(kernel_answers, native_answers)
{
	fixture_tree t;

	std::vector<const native_row *> rows;
	for (const native_row &row : native_rows)
		rows.push_back(&row);
#ifdef __NR_open
	for (const native_row &row : legacy_native_rows)
		rows.push_back(&row);
#endif
	for (const native_row *row : rows) {
		std::string what = describe(row->words);
		EXPECT_EQ(row->expect, run_native(row->words, t.root)) << "natively: " << what;
		EXPECT_EQ(row->expect, run_sandboxed(FS_POLICY, row->words, t.root))
		    << "sandboxed: " << what;
	}
	// A socket file nothing is bound to any more: that no process of
	// another tree holds it is asked of the kernel's socket diagnostics.
	// A kernel without them (the AArch64 test machine loads no modules)
	// cannot tell, and the connect stays refused, as for the tree's servers.
	EXPECT_EQ(ECONNREFUSED, run_native({"connect-unix", "@/r/sock"}, t.root));
	EXPECT_EQ(e2e_kernel_has_sock_diag() ? ECONNREFUSED : EACCES,
		  run_sandboxed(FS_POLICY, {"connect-unix", "@/r/sock"}, t.root));
}

// The twins: what the policy itself refuses keeps its refusal.
TEST(kernel_answers, refusals_stay)
{
	fixture_tree t;
	const struct {
		std::vector<const char *> words;
		int expect;
	} rows[] = {
	    // Existing, visible and not writable.
	    {{"call", "openat", "AT_FDCWD", "@/r/f", "O_RDWR"}, EACCES},
	    {{"call", "openat", "AT_FDCWD", "@/r/new", "O_WRONLY|O_CREAT", "0644"}, EACCES},
	    {{"call", "mkdirat", "AT_FDCWD", "@/r/sub", "0755"}, EEXIST},
	    {{"call", "unlinkat", "AT_FDCWD", "@/r/f", "0"}, EACCES},
	    // A process that exists outside the tree.
	    {{"call", "kill", "1", "0"}, EPERM},
	    // Without I, hidden stays refused.
	    {{"call", "newfstatat", "AT_FDCWD", "@/h/f", "buf", "0"}, EACCES},
	    {{"call", "newfstatat", "AT_FDCWD", "@/h/missing", "buf", "0"}, EACCES},
	    // A link into the hidden tree, without I.
	    {{"call", "newfstatat", "AT_FDCWD", "@/w/to-h", "buf", "0"}, EACCES},
#ifdef __NR_open
	    // The same through the older calls.
	    {{"call", "open", "@/r/f", "O_RDWR"}, EACCES},
	    {{"call", "open", "@/r/new", "O_WRONLY|O_CREAT", "0644"}, EACCES},
	    {{"call", "mkdir", "@/r/sub", "0755"}, EEXIST},
	    {{"call", "unlink", "@/r/f"}, EACCES},
	    {{"call", "stat", "@/h/f", "buf"}, EACCES},
	    {{"call", "stat", "@/h/missing", "buf"}, EACCES},
	    {{"call", "stat", "@/w/to-h", "buf"}, EACCES},
#endif
	};

	for (const auto &row : rows)
		EXPECT_EQ(row.expect, run_sandboxed(FS_POLICY, row.words, t.root))
		    << describe(row.words);
	// A Unix path whose socket is held outside the tree stays refused.
	EXPECT_EQ(0, run_native({"connect-unix", "@/r/live"}, t.root));
	EXPECT_EQ(EACCES, run_sandboxed(FS_POLICY, {"connect-unix", "@/r/live"}, t.root));
}

namespace
{

// With I: the hidden tree @/h may be looked at itself (M), so that a name
// directly in it is made in a directory that may be seen.
#define INVISIBLE FS_POLICY "\nI=1\nM=@/h"

enum { HIDDEN, HIDDEN_MISSING, BELOW_HIDDEN, VISIBLE, DENIED, COLUMNS };

// Expected where the answer is the file system's own, which differs from one
// to another: the one the probe gets without the sandbox. (An attribute
// the file does not have is ENODATA on most; the AArch64 test machine's
// initramfs takes no user attributes and answers EOPNOTSUPP.)
enum { AS_NATIVE = -1 };

// The paths of each column, for calls on files and on directories.
const char *const file_paths[COLUMNS] = {"@/h/f", "@/h/missing", "@/h/sub/x", "@/r/f", "@/d/f"};
const char *const dir_paths[COLUMNS] = {"@/h/sub", "@/h/missing", "@/h/sub/x", "@/r/sub", "@/d"};

struct invisible_row {
	const char *name;
	std::vector<const char *> words; // "P" stands for the column's path
	int dirs;			 // 1: the directory paths
	int expect[COLUMNS];
};

const invisible_row invisible_rows[] = {
    {"newfstatat",
     {"call", "newfstatat", "AT_FDCWD", "P", "buf", "0"},
     0,
     {ENOENT, ENOENT, ENOENT, 0, EACCES}},
    {"openat_read",
     {"call", "openat", "AT_FDCWD", "P", "O_RDONLY"},
     0,
     {ENOENT, ENOENT, ENOENT, 0, EACCES}},
    {"openat_create",
     {"call", "openat", "AT_FDCWD", "P", "O_WRONLY|O_CREAT", "0644"},
     0,
     {EACCES, EACCES, ENOENT, EACCES, EACCES}},
    {"openat_write",
     {"call", "openat", "AT_FDCWD", "P", "O_WRONLY"},
     0,
     {ENOENT, ENOENT, ENOENT, EACCES, EACCES}},
    {"mkdirat",
     {"call", "mkdirat", "AT_FDCWD", "P", "0755"},
     1,
     {EACCES, EACCES, ENOENT, EEXIST, EACCES}},
    {"unlinkat",
     {"call", "unlinkat", "AT_FDCWD", "P", "0"},
     0,
     {ENOENT, ENOENT, ENOENT, EACCES, EACCES}},
    {"unlinkat_removedir",
     {"call", "unlinkat", "AT_FDCWD", "P", "AT_REMOVEDIR"},
     1,
     {ENOENT, ENOENT, ENOENT, EACCES, EACCES}},
    {"renameat_from",
     {"call", "renameat", "AT_FDCWD", "P", "AT_FDCWD", "@/w/new"},
     0,
     {ENOENT, ENOENT, ENOENT, EACCES, EACCES}},
    {"renameat_to",
     {"call", "renameat", "AT_FDCWD", "@/w/f", "AT_FDCWD", "P"},
     0,
     {EACCES, EACCES, ENOENT, EACCES, EACCES}},
    {"linkat_to",
     {"call", "linkat", "AT_FDCWD", "@/w/f", "AT_FDCWD", "P", "0"},
     0,
     {EACCES, EACCES, ENOENT, EACCES, EACCES}},
    {"symlinkat",
     {"call", "symlinkat", "f", "AT_FDCWD", "P"},
     0,
     {EACCES, EACCES, ENOENT, EACCES, EACCES}},
    {"readlinkat",
     {"call", "readlinkat", "AT_FDCWD", "P", "buf", "100"},
     0,
     {ENOENT, ENOENT, ENOENT, EINVAL, EACCES}},
    {"execve",
     {"call", "execve", "P", "NULL", "NULL"},
     0,
     {ENOENT, ENOENT, ENOENT, EACCES, EACCES}},
    {"chdir", {"call", "chdir", "P"}, 1, {ENOENT, ENOENT, ENOENT, 0, EACCES}},
    {"faccessat",
     {"call", "faccessat", "AT_FDCWD", "P", "0"},
     0,
     {ENOENT, ENOENT, ENOENT, 0, EACCES}},
    {"truncate", {"call", "truncate", "P", "0"}, 0, {ENOENT, ENOENT, ENOENT, EACCES, EACCES}},
    {"getxattr",
     {"call", "getxattr", "P", "user.x", "buf", "10"},
     0,
     {ENOENT, ENOENT, ENOENT, AS_NATIVE, EACCES}},
#ifdef __NR_open
    // The older calls, which only some architectures have, answer alike.
    {"stat", {"call", "stat", "P", "buf"}, 0, {ENOENT, ENOENT, ENOENT, 0, EACCES}},
    {"open_read", {"call", "open", "P", "O_RDONLY"}, 0, {ENOENT, ENOENT, ENOENT, 0, EACCES}},
    {"open_create",
     {"call", "open", "P", "O_WRONLY|O_CREAT", "0644"},
     0,
     {EACCES, EACCES, ENOENT, EACCES, EACCES}},
    {"open_write", {"call", "open", "P", "O_WRONLY"}, 0, {ENOENT, ENOENT, ENOENT, EACCES, EACCES}},
    {"mkdir", {"call", "mkdir", "P", "0755"}, 1, {EACCES, EACCES, ENOENT, EEXIST, EACCES}},
    {"unlink", {"call", "unlink", "P"}, 0, {ENOENT, ENOENT, ENOENT, EACCES, EACCES}},
    {"rmdir", {"call", "rmdir", "P"}, 1, {ENOENT, ENOENT, ENOENT, EACCES, EACCES}},
    {"rename_from",
     {"call", "rename", "P", "@/w/new"},
     0,
     {ENOENT, ENOENT, ENOENT, EACCES, EACCES}},
    {"rename_to", {"call", "rename", "@/w/f", "P"}, 0, {EACCES, EACCES, ENOENT, EACCES, EACCES}},
    {"link_to", {"call", "link", "@/w/f", "P"}, 0, {EACCES, EACCES, ENOENT, EACCES, EACCES}},
    {"symlink_at", {"call", "symlink", "f", "P"}, 0, {EACCES, EACCES, ENOENT, EACCES, EACCES}},
    {"readlink",
     {"call", "readlink", "P", "buf", "100"},
     0,
     {ENOENT, ENOENT, ENOENT, EINVAL, EACCES}},
    {"access", {"call", "access", "P", "0"}, 0, {ENOENT, ENOENT, ENOENT, 0, EACCES}},
#endif
};

std::vector<const char *> with_path(const std::vector<const char *> &words, const char *path)
{
	std::vector<const char *> out;
	for (const char *w : words)
		out.push_back(strcmp(w, "P") == 0 ? path : w);
	return out;
}

} // namespace

TEST(kernel_answers, invisible)
{
	fixture_tree t;

	for (const invisible_row &row : invisible_rows) {
		int got[COLUMNS];
		for (int c = 0; c < COLUMNS; c++) {
			const char *path = (row.dirs ? dir_paths : file_paths)[c];
			int want = row.expect[c];
			if (want == AS_NATIVE) {
				want = run_native(with_path(row.words, path), t.root);
				EXPECT_NE(0, want) << row.name << " " << path << ": natively";
			}
			got[c] = run_sandboxed(INVISIBLE, with_path(row.words, path), t.root);
			EXPECT_EQ(want, got[c]) << row.name << " " << path;
		}
		EXPECT_EQ(got[HIDDEN], got[HIDDEN_MISSING]) << row.name;
	}
	// Nothing was made or removed.
	struct stat st;
	EXPECT_EQ(0, lstat((t.root + "/h/f").c_str(), &st));
	EXPECT_EQ(0, lstat((t.root + "/w/f").c_str(), &st));
	EXPECT_NE(0, lstat((t.root + "/h/missing").c_str(), &st));
	EXPECT_NE(0, lstat((t.root + "/h/sub/x").c_str(), &st));
}

// The ways a lookup could tell a hidden name exists: climbing out of it
// with "..", following a hidden link, a link made to point into the
// hidden tree, a loop through a hidden link. Each pair names an existing
// and a missing hidden name the same way; both answer ENOENT.
TEST(kernel_answers, invisible_ways)
{
	fixture_tree t;
	std::string cmd = "cd " + t.root +
			  " && ln -s ../h/l w/via-l && ln -s ../h/none w/via-none && "
			  "ln -s ../w/loop-h h/loop && ln -s ../h/loop w/loop-h && "
			  "ln -s ../h/nothing w/loop-none";
	ASSERT_EQ(0, system(cmd.c_str()));
	const struct {
		std::vector<const char *> there, missing;
	} pairs[] = {
	    {{"call", "newfstatat", "AT_FDCWD", "@/h/sub/../../r/f", "buf", "0"},
	     {"call", "newfstatat", "AT_FDCWD", "@/h/none/../../r/f", "buf", "0"}},
	    {{"call", "newfstatat", "AT_FDCWD", "@/h/l", "buf", "0"},
	     {"call", "newfstatat", "AT_FDCWD", "@/h/none", "buf", "0"}},
	    {{"call", "newfstatat", "AT_FDCWD", "@/w/via-l", "buf", "0"},
	     {"call", "newfstatat", "AT_FDCWD", "@/w/via-none", "buf", "0"}},
	    {{"call", "openat", "AT_FDCWD", "@/w/via-l", "O_RDONLY"},
	     {"call", "openat", "AT_FDCWD", "@/w/via-none", "O_RDONLY"}},
	    {{"call", "mkdirat", "AT_FDCWD", "@/h/sub/../../w/x", "0755"},
	     {"call", "mkdirat", "AT_FDCWD", "@/h/none/../../w/x", "0755"}},
	    {{"call", "newfstatat", "AT_FDCWD", "@/w/loop-h", "buf", "0"},
	     {"call", "newfstatat", "AT_FDCWD", "@/w/loop-none", "buf", "0"}},
#ifdef __NR_open
	    // The same through the older calls.
	    {{"call", "stat", "@/h/sub/../../r/f", "buf"},
	     {"call", "stat", "@/h/none/../../r/f", "buf"}},
	    {{"call", "stat", "@/h/l", "buf"}, {"call", "stat", "@/h/none", "buf"}},
	    {{"call", "stat", "@/w/via-l", "buf"}, {"call", "stat", "@/w/via-none", "buf"}},
	    {{"call", "open", "@/w/via-l", "O_RDONLY"},
	     {"call", "open", "@/w/via-none", "O_RDONLY"}},
	    {{"call", "mkdir", "@/h/sub/../../w/x", "0755"},
	     {"call", "mkdir", "@/h/none/../../w/x", "0755"}},
	    {{"call", "stat", "@/w/loop-h", "buf"}, {"call", "stat", "@/w/loop-none", "buf"}},
#endif
	};

	for (const auto &p : pairs) {
		EXPECT_EQ(ENOENT, run_sandboxed(INVISIBLE, p.there, t.root)) << describe(p.there);
		EXPECT_EQ(ENOENT, run_sandboxed(INVISIBLE, p.missing, t.root))
		    << describe(p.missing);
	}
	// The twins: the same ways through visible names reach their files.
	EXPECT_EQ(0, run_sandboxed(INVISIBLE,
				   {"call", "newfstatat", "AT_FDCWD", "@/r/sub/../f", "buf", "0"},
				   t.root));
	EXPECT_EQ(0, run_sandboxed(INVISIBLE,
				   {"call", "newfstatat", "AT_FDCWD", "@/w/to-r", "buf", "0"},
				   t.root));
}

#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "inspect/canonicalize.h"
#include "inspect/fast_resolve.h"
#include "policy/policy.h"
#include "scratch.h"

namespace
{

// @/a/b/file, @/a/link -> b, @/a/last -> b/file, @/a/dangling -> missing,
// @/fifo: the short cut must answer only where the walk would find no link.
// Links of other shapes for the kernel's naming: @/a/abs -> @/a/b,
// @/a/chain -> link, @/a/up -> ../a/./b//, @/a/self -> /proc/self,
// @/a/out -> /dev/stdout, @/a/nul -> /dev/null, @/a/loop -> loop.
class fast_resolve_tree : public ::testing::Test
{
      protected:
	std::string root;

	void SetUp() override
	{
		root = make_scratch_dir("fast-resolve");
		ASSERT_FALSE(root.empty());
		ASSERT_EQ(0, mkdir((root + "/a").c_str(), 0755));
		ASSERT_EQ(0, mkdir((root + "/a/b").c_str(), 0755));
		int fd = open((root + "/a/b/file").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
		ASSERT_GE(fd, 0);
		close(fd);
		ASSERT_EQ(0, symlink("b", (root + "/a/link").c_str()));
		ASSERT_EQ(0, symlink("b/file", (root + "/a/last").c_str()));
		ASSERT_EQ(0, symlink("missing", (root + "/a/dangling").c_str()));
		ASSERT_EQ(0, mkfifo((root + "/fifo").c_str(), 0644));
		ASSERT_EQ(0, symlink((root + "/a/b").c_str(), (root + "/a/abs").c_str()));
		ASSERT_EQ(0, symlink("link", (root + "/a/chain").c_str()));
		ASSERT_EQ(0, symlink("../a/./b//", (root + "/a/up").c_str()));
		ASSERT_EQ(0, symlink("/proc/self", (root + "/a/self").c_str()));
		ASSERT_EQ(0, symlink("/dev/stdout", (root + "/a/out").c_str()));
		ASSERT_EQ(0, symlink("/dev/null", (root + "/a/nul").c_str()));
		ASSERT_EQ(0, symlink("loop", (root + "/a/loop").c_str()));
	}

	void TearDown() override
	{
		remove_scratch_dir(root);
	}
};

} // namespace

TEST_F(fast_resolve_tree, answers_only_for_paths_without_links)
{
	struct row {
		const char *path;
		int probe;
		int own;	    // is_own_canonical_form, both forms
		int own_unresolved; // the same, without resolution
	} rows[] = {
	    {"/", PLAIN_EXISTS, 1, 1},
	    {"@/a/b/file", PLAIN_EXISTS, 1, 1},
	    {"@/a/b", PLAIN_EXISTS, 1, 1},
	    {"@/fifo", PLAIN_EXISTS, 1, 1}, // looked up, never opened
	    {"@/a/b/new", PLAIN_MISSING, 1, 1},
	    {"@/a/b/file/x", PLAIN_MISSING, 1, 1},    // below a file
	    {"@/a/missing/new", PLAIN_MISSING, 1, 1}, // nothing below exists
	    {"@/a/link/file", PLAIN_UNKNOWN, 0, 0},
	    {"@/a/link/new", PLAIN_UNKNOWN, 0, 0},
	    {"@/a/last", PLAIN_UNKNOWN, 0, 1},
	    {"@/a/dangling", PLAIN_UNKNOWN, 0, 1},
	    {"@/a/dangling/x", PLAIN_UNKNOWN, 0, 0},
	    {"@/a/./b/file", PLAIN_UNKNOWN, 0, 0},
	    {"@/a/../a/b/file", PLAIN_UNKNOWN, 0, 0},
	    {"@/a//b/file", PLAIN_UNKNOWN, 0, 0},
	    {"@/a/b/", PLAIN_UNKNOWN, 0, 0},
	    {"/proc", PLAIN_UNKNOWN, 0, 0},
	    {"/proc/1/status", PLAIN_UNKNOWN, 0, 0},
	    {"/dev/null", PLAIN_UNKNOWN, 0, 0},
	    {"/dev/fd", PLAIN_UNKNOWN, 0, 0},
	    {"/dev/fd/0", PLAIN_UNKNOWN, 0, 0},
	    {"/dev/null/x", PLAIN_MISSING, 1, 1},
	    {"relative/path", PLAIN_UNKNOWN, 0, 0},
	};
	char out[PATH_BUF_SIZE];

	for (const row &r : rows) {
		std::string p = at(r.path, root);
		SCOPED_TRACE(p);
		EXPECT_EQ(r.probe, probe_plain_path(p.c_str()));
		EXPECT_EQ(r.own, is_own_canonical_form(p.c_str(), 1));
		EXPECT_EQ(r.own_unresolved, is_own_canonical_form(p.c_str(), 0));
		// Where it answers, the walk gives the path itself.
		if (r.own_unresolved) {
			EXPECT_EQ(0, canonicalize_path(p.c_str(), 0, out, 0));
			EXPECT_EQ(p, out);
		}
		if (r.own) {
			EXPECT_EQ(0, canonicalize_path(p.c_str(), 1, out, 0));
			EXPECT_EQ(p, out);
		}
		// Kept for a call carried out: the same answers, and wherever
		// the path names something (a last link itself, unresolved),
		// a descriptor of that very object with its record.
		for (int resolved : {1, 0}) {
			SCOPED_TRACE(resolved);
			int pin = -2;
			struct stat kept = {}, named = {}, now = {};
			int own = is_own_canonical_form(p.c_str(), resolved, &pin, &kept);
			EXPECT_EQ(resolved ? r.own : r.own_unresolved, own);
			int exists = own && lstat(p.c_str(), &named) == 0;
			ASSERT_EQ(exists, pin >= 0);
			if (pin < 0)
				continue;
			EXPECT_EQ(0, fstat(pin, &now));
			EXPECT_EQ(named.st_ino, now.st_ino);
			EXPECT_EQ(named.st_ino, kept.st_ino);
			EXPECT_EQ(named.st_mode, kept.st_mode);
			EXPECT_EQ(O_PATH, fcntl(pin, F_GETFL) & O_PATH);
			close(pin);
		}
	}
}

TEST_F(fast_resolve_tree, a_link_then_a_plain_rest_resolves_as_the_walk)
{
	struct row {
		const char *in;
		const char *unresolved;
		const char *resolved;
	} rows[] = {
	    {"@/a/link/file", "@/a/b/file", "@/a/b/file"},
	    {"@/a/link/new", "@/a/b/new", "@/a/b/new"},
	    {"@/a/last", "@/a/last", "@/a/b/file"},
	    {"@/a/dangling", "@/a/dangling", "@/a/missing"},
	    {"@/a/link/file/x", "@/a/b/file/x", "@/a/b/file/x"},
	};
	char out[PATH_BUF_SIZE];

	for (const row &r : rows) {
		std::string in = at(r.in, root);
		SCOPED_TRACE(in);
		EXPECT_EQ(0, canonicalize_path(in.c_str(), 0, out, 0));
		EXPECT_EQ(at(r.unresolved, root), out);
		EXPECT_EQ(0, canonicalize_path(in.c_str(), 1, out, 0));
		EXPECT_EQ(at(r.resolved, root), out);
	}
}

// Where the kernel's lookup names a path through links, it names exactly
// what the walk gives, form by form; where the walk has rules of its own
// (the caller's /proc entries, descriptor aliases) or the parent does not
// exist, it declines.
TEST_F(fast_resolve_tree, the_kernel_names_what_the_walk_gives)
{
	struct row {
		const char *path;
		int with_resolved;   // answer when both forms are asked for
		int unresolved_only; // answer when only the unresolved one is:
				     // both all the same where the last name is no link
	} rows[] = {
	    {"@/a/link/file", RESOLVED_BOTH, RESOLVED_BOTH},
	    {"@/a/link", RESOLVED_BOTH, RESOLVED_UNRESOLVED}, // last one a link
	    {"@/a/last", RESOLVED_BOTH, RESOLVED_UNRESOLVED},
	    {"@/a/abs/file", RESOLVED_BOTH, RESOLVED_BOTH},
	    {"@/a/chain/file", RESOLVED_BOTH, RESOLVED_BOTH},
	    {"@/a/chain", RESOLVED_BOTH, RESOLVED_UNRESOLVED},
	    {"@/a/up/file", RESOLVED_BOTH, RESOLVED_BOTH},
	    {"@/a/nul", RESOLVED_BOTH, RESOLVED_UNRESOLVED},
	    {"@/a/dangling", RESOLVED_UNRESOLVED, RESOLVED_UNRESOLVED},
	    {"@/a/out", RESOLVED_UNRESOLVED, RESOLVED_UNRESOLVED}, // to /proc/self/fd/1
	    {"@/a/self", RESOLVED_UNRESOLVED, RESOLVED_UNRESOLVED},
	    {"@/a/self/fd", RESOLVED_NONE, RESOLVED_NONE}, // reaches /proc
	    {"@/a/loop", RESOLVED_UNRESOLVED, RESOLVED_UNRESOLVED},
	    {"@/a/loop/x", RESOLVED_NONE, RESOLVED_NONE},
	    {"@/a/link/new", RESOLVED_BOTH, RESOLVED_BOTH},	  // the last name missing
	    {"@/a/link/file/x", RESOLVED_BOTH, RESOLVED_BOTH},	  // below a file
	    {"@/a/link/missing/x", RESOLVED_BOTH, RESOLVED_BOTH}, // nothing below exists
	    {"@/a/link/missing/deeper/x", RESOLVED_BOTH, RESOLVED_BOTH},
	    {"@/a/link/file/x/y", RESOLVED_BOTH, RESOLVED_BOTH},
	    {"@/a/self/missing/x", RESOLVED_NONE, RESOLVED_NONE},
	    {"@/a/loop/x/y", RESOLVED_NONE, RESOLVED_NONE},
	    {"@/a/dangling/x", RESOLVED_NONE, RESOLVED_NONE},
	    {"@/a/self/status", RESOLVED_NONE, RESOLVED_NONE},
	    {"@/a/nul/x", RESOLVED_BOTH, RESOLVED_BOTH},
	    {"@/a/link/../b/file", RESOLVED_NONE, RESOLVED_NONE}, // ".." stays with the walk
	    {"/dev/stdout", RESOLVED_UNRESOLVED, RESOLVED_UNRESOLVED},
	    {"/dev/fd/0", RESOLVED_NONE, RESOLVED_NONE},
	    {"/proc/self/status", RESOLVED_NONE, RESOLVED_NONE},
	};
	char unresolved[PATH_BUF_SIZE];
	char resolved[PATH_BUF_SIZE];
	char walked[PATH_BUF_SIZE];

	for (const row &r : rows) {
		std::string p = at(r.path, root);
		SCOPED_TRACE(p);
		ASSERT_EQ(r.unresolved_only, resolve_by_kernel(p.c_str(), 0, unresolved, resolved));
		ASSERT_EQ(r.with_resolved, resolve_by_kernel(p.c_str(), 1, unresolved, resolved));
		if (r.with_resolved >= RESOLVED_UNRESOLVED) {
			EXPECT_EQ(0, canonicalize_path(p.c_str(), 0, walked, 0));
			EXPECT_STREQ(walked, unresolved);
		}
		if (r.with_resolved == RESOLVED_BOTH) {
			EXPECT_EQ(0, canonicalize_path(p.c_str(), 1, walked, 0));
			EXPECT_STREQ(walked, resolved);
		}
	}
}

// A path the walk has to take (".." after links) is judged in its resolved
// form only where that differs: when the canonical form without the last
// name resolved meets no link of its own, resolving the last name as well
// gives the same text. Where it ends in a link, the short cut does not
// answer.
TEST_F(fast_resolve_tree, a_canonical_form_without_links_is_also_the_resolved_one)
{
	struct row {
		const char *in;
		int own; // is_own_canonical_form of the unresolved form
	} rows[] = {
	    {"@/a/link/../b/file", 1},
	    {"@/a/up/../b/file", 1},
	    {"@/a/link/../b/new", 1},
	    {"@/a/link/../link/file", 1},
	    {"@/a/link/../missing/x/../y", 1},
	    {"@/a/b/../last", 0},     // ends in a link
	    {"@/a/b/../link", 0},     // ends in a link to a directory
	    {"@/a/b/../dangling", 0}, // ends in a link to nothing
	    {"@/a/link/../nul", 0},   // ends in a link to /dev/null
	};
	char unresolved[PATH_BUF_SIZE];
	char resolved[PATH_BUF_SIZE];

	for (const row &r : rows) {
		std::string in = at(r.in, root);
		SCOPED_TRACE(in);
		ASSERT_EQ(0, canonicalize_path(in.c_str(), 0, unresolved, 0));
		ASSERT_EQ(r.own, is_own_canonical_form(unresolved, 1)) << unresolved;
		if (r.own) {
			ASSERT_EQ(0, canonicalize_path(in.c_str(), 1, resolved, 0));
			EXPECT_STREQ(unresolved, resolved);
		}
	}
}

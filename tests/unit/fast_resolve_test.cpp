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

namespace
{

int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
	return remove(path);
}

std::string at(const char *pattern, const std::string &root)
{
	std::string s;

	for (const char *p = pattern; *p; p++) {
		if (*p == '@')
			s += root;
		else
			s += *p;
	}
	return s;
}

// @/a/b/file, @/a/link -> b, @/a/last -> b/file, @/a/dangling -> missing,
// @/fifo: the short cut must answer only where the walk would find no link.
class fast_resolve_tree : public ::testing::Test
{
      protected:
	std::string root;

	void SetUp() override
	{
		char tmpl[] = "/tmp/fast-resolve.XXXXXX";
		char real[PATH_MAX];

		ASSERT_NE(nullptr, mkdtemp(tmpl));
		ASSERT_NE(nullptr, realpath(tmpl, real));
		root = real;
		ASSERT_EQ(0, mkdir((root + "/a").c_str(), 0755));
		ASSERT_EQ(0, mkdir((root + "/a/b").c_str(), 0755));
		int fd = open((root + "/a/b/file").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
		ASSERT_GE(fd, 0);
		close(fd);
		ASSERT_EQ(0, symlink("b", (root + "/a/link").c_str()));
		ASSERT_EQ(0, symlink("b/file", (root + "/a/last").c_str()));
		ASSERT_EQ(0, symlink("missing", (root + "/a/dangling").c_str()));
		ASSERT_EQ(0, mkfifo((root + "/fifo").c_str(), 0644));
	}

	void TearDown() override
	{
		if (!root.empty())
			(void)nftw(root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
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
	    {"@/a/b/file/x", PLAIN_MISSING, 1, 1}, // below a file
	    {"@/a/missing/new", PLAIN_MISSING, 0, 0},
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
	    {"/dev/null/x", PLAIN_MISSING, 0, 0},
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

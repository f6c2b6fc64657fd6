#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "inspect/canonicalize.h"
#include "inspect/normalize.h"
#include "policy/policy.h"
#include "scratch.h"

namespace
{

// A fresh canonical directory with named files and links, removed at the
// end of the test:
//
//   @/etc/hosts               file
//   @/var/data/file           file
//   @/link -> @/etc/hosts     link to a file
//   @/dir -> @/var/data       link to a directory
//   @/new -> @/var/data/new.txt   link to a file not yet created
//   @/sub/rel -> ../etc/hosts     relative link
//   @/chain -> new            chain of two links to a missing file
//   @/loop -> loop            link to itself
class canonicalize_tree : public ::testing::Test
{
      protected:
	std::string root;

	void SetUp() override
	{
		root = make_scratch_dir("canonicalize");
		ASSERT_FALSE(root.empty());
		make_dir("@/etc");
		make_file("@/etc/hosts");
		make_dir("@/var");
		make_dir("@/var/data");
		make_file("@/var/data/file");
		make_dir("@/sub");
		make_link("@/etc/hosts", "@/link");
		make_link("@/var/data", "@/dir");
		make_link("@/var/data/new.txt", "@/new");
		make_link("../etc/hosts", "@/sub/rel");
		make_link("new", "@/chain");
		make_link("loop", "@/loop");
	}

	void TearDown() override
	{
		remove_scratch_dir(root);
	}

	std::string path(const char *pattern) const
	{
		return at(pattern, root);
	}
	void make_dir(const std::string &p) const
	{
		ASSERT_EQ(0, mkdir(at(p.c_str(), root).c_str(), 0755)) << p;
	}
	void make_file(const std::string &p) const
	{
		int fd = open(at(p.c_str(), root).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
		ASSERT_GE(fd, 0) << p;
		close(fd);
	}
	void make_link(const std::string &target, const std::string &p) const
	{
		ASSERT_EQ(0, symlink(at(target.c_str(), root).c_str(), at(p.c_str(), root).c_str()))
		    << p;
	}

	// A chain of `count` links @/c0 -> @/c1 -> ... ending at the missing
	// @/var/data/end; returns the first link.
	std::string make_chain(int count) const
	{
		for (int i = 0; i < count; i++) {
			std::string target = i + 1 < count ? "@/c" + std::to_string(i + 1)
							   : std::string("@/var/data/end");
			make_link(target, "@/c" + std::to_string(i));
		}
		return path("@/c0");
	}

	// A real directory whose canonical path is about `len` bytes long, made
	// of components of at most 200 bytes.
	std::string make_deep_dir(size_t len) const
	{
		std::string p = root + "/deep";
		int i = 0;

		EXPECT_EQ(0, mkdir(p.c_str(), 0755));
		while (p.size() < len) {
			size_t part = std::min((size_t)200, len - p.size());
			p += "/" + std::string(part > 1 ? part - 1 : 1, (char)('a' + i++ % 26));
			EXPECT_EQ(0, mkdir(p.c_str(), 0755)) << p.size();
		}
		return p;
	}
};

struct canon_row {
	const char *in;
	const char *unresolved; // resolve flag 0
	const char *resolved;	// resolve flag 1
};

void check_rows(const canon_row *rows, size_t count, const std::string &root)
{
	char out[PATH_BUF_SIZE];

	for (size_t i = 0; i < count; i++) {
		std::string in = at(rows[i].in, root);
		SCOPED_TRACE(rows[i].in);
		EXPECT_EQ(0, canonicalize_path(in.c_str(), 0, out, 0));
		EXPECT_EQ(at(rows[i].unresolved, root), out);
		EXPECT_EQ(0, canonicalize_path(in.c_str(), 1, out, 0));
		EXPECT_EQ(at(rows[i].resolved, root), out);
	}
}

} // namespace

TEST_F(canonicalize_tree, links)
{
	// clang-format off
	static const canon_row rows[] = {
		{"/", "/", "/"},
		{"@", "@", "@"},
		{"@/link", "@/link", "@/etc/hosts"},
		{"@/dir", "@/dir", "@/var/data"},
		{"@/dir/file", "@/var/data/file", "@/var/data/file"},
		{"@/dir/absent", "@/var/data/absent", "@/var/data/absent"},
		{"@/new", "@/new", "@/var/data/new.txt"},
		{"@/sub/rel", "@/sub/rel", "@/etc/hosts"},
		{"@/chain", "@/chain", "@/var/data/new.txt"},
		{"@/missing/file", "@/missing/file", "@/missing/file"},
		{"@/dir/new", "@/var/data/new", "@/var/data/new"},
		{"noslash", "noslash", "noslash"},
	};
	// clang-format on
	check_rows(rows, sizeof(rows) / sizeof(rows[0]), root);
}

// A loop is the link itself when not resolved; resolving it never ends and
// comes back as not trustworthy.
TEST_F(canonicalize_tree, loop)
{
	char out[PATH_BUF_SIZE];

	EXPECT_EQ(0, canonicalize_path(path("@/loop").c_str(), 0, out, 0));
	EXPECT_EQ(path("@/loop"), out);
	EXPECT_EQ(-1, canonicalize_path(path("@/loop").c_str(), 1, out, 0));
	EXPECT_LE(strlen(out), (size_t)PATH_MAX_LEN);
}

// /dev/null, /dev/fd and the /proc entries of a process are judged as named;
// a process's root and cwd, and paths below a descriptor entry, lead into
// the file system and are resolved like any other path.
TEST_F(canonicalize_tree, dev_and_proc)
{
	const std::string pid = std::to_string(getpid());
	const std::string task = "/proc/" + pid + "/task/" + pid;
	int file_fd = open(path("@/etc/hosts").c_str(), O_RDONLY | O_CLOEXEC);
	int dir_fd = open(path("@/var/data").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	char cwd[PATH_MAX];

	ASSERT_GE(file_fd, 0);
	ASSERT_GE(dir_fd, 0);
	ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
	const std::string fd = std::to_string(file_fd);
	const std::string dfd = std::to_string(dir_fd);
	const std::string proc = "/proc/" + pid;
	const std::string kept[] = {
	    "/dev/null",
	    "/dev/fd",
	    "/dev/fd/" + fd,
	    proc,
	    proc + "/fd",
	    proc + "/fd/",
	    proc + "/fd/" + fd,
	    proc + "/exe",
	    proc + "/status",
	    task,
	    task + "/fd/" + fd,
	    task + "/exe",
	    "/proc/sys/kernel/pid_max",
	    "/proc/" + pid + "/task/",
	};
	const canon_row walked[] = {
	    {"/dev/fdx", "/dev/fdx", "/dev/fdx"},
	    {"/proc", "/proc", "/proc"},
	};
	const std::string resolved[][3] = {
	    {proc + "/root" + root + "/etc/hosts", path("@/etc/hosts"), path("@/etc/hosts")},
	    {proc + "/root" + root + "/link", path("@/link"), path("@/etc/hosts")},
	    {task + "/root" + root + "/link", path("@/link"), path("@/etc/hosts")},
	    {proc + "/root" + root + "/new", path("@/new"), path("@/var/data/new.txt")},
	    {proc + "/cwd", proc + "/cwd", cwd},
	    {task + "/cwd", task + "/cwd", cwd},
	    {proc + "/fd/" + dfd + "/file", path("@/var/data/file"), path("@/var/data/file")},
	    {proc + "/fd/x", proc + "/fd/x", proc + "/fd/x"},
	};
	char out[PATH_BUF_SIZE];

	for (const auto &p : kept) {
		SCOPED_TRACE(p);
		for (int resolve = 0; resolve <= 1; resolve++) {
			EXPECT_EQ(0, canonicalize_path(p.c_str(), resolve, out, 0));
			EXPECT_EQ(p, out);
		}
	}
	check_rows(walked, sizeof(walked) / sizeof(walked[0]), root);
	for (const auto &row : resolved) {
		SCOPED_TRACE(row[0]);
		EXPECT_EQ(0, canonicalize_path(row[0].c_str(), 0, out, 0, getpid()));
		EXPECT_EQ(row[1], out);
		EXPECT_EQ(0, canonicalize_path(row[0].c_str(), 1, out, 0, getpid()));
		EXPECT_EQ(row[2], out);
	}
	close(file_fd);
	close(dir_fd);
}

// A descriptor entry with more after it goes through the directory the
// descriptor was opened on, as the kernel does; ".." included. Only the
// caller's own descriptors are followed, and only directories lead on.
TEST_F(canonicalize_tree, through_descriptor_directories)
{
	const std::string pid = std::to_string(getpid());
	int dir_fd = open(path("@/var/data").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	int pipe_fds[2];
	char out[PATH_BUF_SIZE];

	ASSERT_GE(dir_fd, 0);
	ASSERT_EQ(0, pipe2(pipe_fds, O_CLOEXEC));
	const std::string dfd = std::to_string(dir_fd);
	const std::string through[][3] = {
	    {"/dev/fd/" + dfd + "/new", path("@/var/data/new"), path("@/var/data/new")},
	    {"/proc/" + pid + "/fd/" + dfd + "/new", path("@/var/data/new"),
	     path("@/var/data/new")},
	    {"/proc/" + pid + "/task/" + pid + "/fd/" + dfd + "/new", path("@/var/data/new"),
	     path("@/var/data/new")},
	    {"/proc/" + pid + "/fd/" + dfd + "/../../etc/hosts", path("@/etc/hosts"),
	     path("@/etc/hosts")},
	    {"/dev/fd/" + dfd + "/../../link", path("@/link"), path("@/etc/hosts")},
	};
	for (const auto &row : through) {
		SCOPED_TRACE(row[0]);
		EXPECT_EQ(0, canonicalize_path(row[0].c_str(), 0, out, 0, getpid()));
		EXPECT_EQ(row[1], out);
		EXPECT_EQ(0, canonicalize_path(row[0].c_str(), 1, out, 0, getpid()));
		EXPECT_EQ(row[2], out);
	}
	const std::string refused[] = {
	    "/proc/1/fd/0/x",				     // another process's
	    "/dev/fd/" + std::to_string(pipe_fds[0]) + "/x", // no path behind it
	    "/proc/" + pid + "/fd/999999/x",		     // not open
	};
	for (const auto &p : refused) {
		SCOPED_TRACE(p);
		EXPECT_EQ(-1, canonicalize_path(p.c_str(), 0, out, 0, getpid()));
		EXPECT_EQ(-1, canonicalize_path(p.c_str(), 1, out, 0, getpid()));
	}
	// Without a known caller nothing is followed.
	EXPECT_EQ(-1, canonicalize_path(through[0][0].c_str(), 0, out, 0));
	close(dir_fd);
	close(pipe_fds[0]);
	close(pipe_fds[1]);
}

// ".." leads to the parent of where the path before it really is: through
// a link to a directory that is the link target's parent, not the link's.
// After a descriptor alias or a kept /proc entry nothing can be said, nor
// of /proc/self, which is the supervisor here (it only comes from links).
TEST_F(canonicalize_tree, dot_dot_after_links)
{
	make_link("dir/../etc/hosts", "@/uplink");
	// clang-format off
	static const canon_row rows[] = {
		{"@/dir/..", "@/var", "@/var"},
		{"@/dir/../etc/hosts", "@/var/etc/hosts", "@/var/etc/hosts"},
		{"@/dir/../data/file", "@/var/data/file", "@/var/data/file"},
		{"@/sub/../link", "@/link", "@/etc/hosts"},
		{"@/dir/../../sub/rel", "@/sub/rel", "@/etc/hosts"},
		{"@/missing/../link", "@/link", "@/etc/hosts"},
		{"@/uplink", "@/uplink", "@/var/etc/hosts"},
		{"/..", "/", "/"},
		{"/../..", "/", "/"},
	};
	// clang-format on
	check_rows(rows, sizeof(rows) / sizeof(rows[0]), root);

	const std::string proc = "/proc/" + std::to_string(getpid());
	const std::string refused[] = {
	    "/dev/fd/0/../x",
	    "/dev/null/..",
	    proc + "/fd/0/../x",
	    proc + "/..",
	    "/proc/sys/../self/fd/0",
	    "/proc/../proc/self/fd/0",
	    "/proc/../proc/thread-self",
	    "/proc/self",
	    "/proc/self/root/etc",
	    "/proc/thread-self/fd/0",
	};
	char out[PATH_BUF_SIZE];
	for (const std::string &p : refused) {
		SCOPED_TRACE(p);
		EXPECT_EQ(-1, canonicalize_path(p.c_str(), 0, out, 0));
		EXPECT_EQ(-1, canonicalize_path(p.c_str(), 1, out, 0));
	}
	EXPECT_EQ(0, canonicalize_path((proc + "/root/../x").c_str(), 0, out, 0));
	EXPECT_STREQ("/x", out);
}

// Each link of a chain to a file not yet created costs a level. The
// longest chain that still resolves, and one more, which the kernel would
// follow (it allows 40) but which can no longer be shown canonical.
TEST_F(canonicalize_tree, depth_bound)
{
	char out[PATH_BUF_SIZE];
	std::string first;

	first = make_chain(31);
	EXPECT_EQ(0, canonicalize_path(first.c_str(), 1, out, 0));
	EXPECT_EQ(path("@/var/data/end"), out);
	ASSERT_EQ(0, unlink(path("@/c30").c_str()));
	make_link("@/c31", "@/c30");
	make_link("@/var/data/end", "@/c31");
	EXPECT_EQ(-1, canonicalize_path(first.c_str(), 1, out, 0));
	EXPECT_LE(strlen(out), (size_t)PATH_MAX_LEN);
	// Without resolution only the link's own place counts.
	EXPECT_EQ(0, canonicalize_path(first.c_str(), 0, out, 0));
	EXPECT_EQ(first, out);

	// So does every missing level of a path.
	std::string missing = path("@/missing");
	for (int i = 0; i < 40; i++)
		missing += "/m";
	EXPECT_EQ(-1, canonicalize_path(missing.c_str(), 0, out, 0));
	EXPECT_EQ(-1, canonicalize_path(missing.c_str(), 1, out, 0));
	// A call made at the bound returns its input.
	EXPECT_EQ(-1, canonicalize_path(path("@/link").c_str(), 1, out, 33));
	EXPECT_EQ(path("@/link"), out);
}

// A short path through a link to a deep directory: the canonical form does
// not fit in PATH_MAX_LEN bytes, although the kernel resolves it.
TEST_F(canonicalize_tree, join_cut)
{
	std::string deep = make_deep_dir(3900);
	char out[PATH_BUF_SIZE];

	make_link(deep, "@/deeplink");
	make_link(std::string(300, 'y'), deep + "/rel");
	ASSERT_LE(deep.size(), 3900u);
	std::string longname = path("@/deeplink/") + std::string(250, 'n');
	std::string shortname = path("@/deeplink/n");
	std::string rel = path("@/deeplink/rel");

	// Controls: what fits is whole.
	EXPECT_EQ(0, canonicalize_path(shortname.c_str(), 0, out, 0));
	EXPECT_EQ(deep + "/n", out);
	EXPECT_EQ(0, canonicalize_path(shortname.c_str(), 1, out, 0));
	EXPECT_EQ(deep + "/n", out);
	EXPECT_EQ(0, canonicalize_path(rel.c_str(), 0, out, 0));
	EXPECT_EQ(deep + "/rel", out);

	// The parent joined to the name, and the parent joined to a relative
	// target, are both cut.
	EXPECT_EQ(-1, canonicalize_path(longname.c_str(), 0, out, 0));
	EXPECT_EQ((size_t)PATH_MAX_LEN, strlen(out));
	EXPECT_EQ(-1, canonicalize_path(longname.c_str(), 1, out, 0));
	EXPECT_EQ(-1, canonicalize_path(rel.c_str(), 1, out, 0));
	// Nested deeper than the first level, the cut still comes up.
	std::string below = path("@/deeplink/") + std::string(250, 'n') + "/x";
	EXPECT_EQ(-1, canonicalize_path(below.c_str(), 0, out, 0));
}

TEST(join_path, table)
{
	const std::string d4094(4094, 'd');
	const std::string d4000 = "/" + std::string(3999, 'd');
	const std::string d4095 = "/" + std::string(4094, 'd');
	const struct {
		std::string dir, name, want;
		int result;
	} rows[] = {
	    {"/", "x", "/x", 0},
	    {"/a", "b", "/a/b", 0},
	    {"/a", "../b", "/a/../b", 0},
	    {"/a", "", "/a/", 0},
	    {d4094, "", d4094 + "/", 0},
	    {d4094, "x", d4094 + "/", -1},
	    {d4095, "", d4095.substr(0, 4094) + "/", -1},
	    {"/", std::string(4094, 'n'), "/" + std::string(4094, 'n'), 0},
	    {"/", std::string(4095, 'n'), "/" + std::string(4094, 'n'), -1},
	    {d4000, std::string(94, 'n'), d4000 + "/" + std::string(94, 'n'), 0},
	    {d4000, std::string(95, 'n'), d4000 + "/" + std::string(94, 'n'), -1},
	};
	char out[PATH_BUF_SIZE];

	for (const auto &row : rows) {
		SCOPED_TRACE(std::to_string(row.dir.size()) + " + " +
			     std::to_string(row.name.size()));
		EXPECT_EQ(row.result, join_path(out, row.dir.c_str(), row.name.c_str()));
		EXPECT_EQ(row.want, out);
	}
}

namespace
{

enum { PAINT = 0xa5, TEST_STACK = 4 << 20 };

struct stack_run {
	const char *in;
	int result;
	char out[PATH_BUF_SIZE];
};

void *run_canonicalize(void *arg)
{
	stack_run *run = static_cast<stack_run *>(arg);

	run->result = canonicalize_path(run->in, 1, run->out, 0);
	return nullptr;
}

// Bytes of a painted thread stack that one canonicalization touched: the
// stack is filled with a pattern, the lowest byte that changed marks the
// deepest point reached.
size_t stack_used(stack_run *run)
{
	long page = sysconf(_SC_PAGESIZE);
	size_t size = TEST_STACK + (size_t)page;
	unsigned char *base = static_cast<unsigned char *>(
	    mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
	pthread_attr_t attr;
	pthread_t thread;
	size_t used = 0;

	if (base == MAP_FAILED)
		return 0;
	// A guard page below, so that an overrun faults instead of spilling.
	mprotect(base, (size_t)page, PROT_NONE);
	unsigned char *stack = base + page;
	memset(stack, PAINT, TEST_STACK);
	pthread_attr_init(&attr);
	pthread_attr_setstack(&attr, stack, TEST_STACK);
	if (pthread_create(&thread, &attr, run_canonicalize, run) == 0) {
		pthread_join(thread, nullptr);
		size_t low = 0;
		while (low < TEST_STACK && stack[low] == PAINT)
			low++;
		used = TEST_STACK - low;
	}
	pthread_attr_destroy(&attr);
	munmap(base, size);
	return used;
}

} // namespace

// The deepest recursions: a path whose every level is missing takes the walk
// down to the depth bound through parents, each level trying a resolution
// first; a chain of links to a missing file takes it there through targets.
TEST_F(canonicalize_tree, stack_at_depth_bound)
{
	std::string missing = path("@/missing");
	std::string chain = make_chain(40);
	stack_run shallow = {"/", 0, {}};
	stack_run parents = {nullptr, 0, {}};
	stack_run links = {chain.c_str(), 0, {}};

	for (int i = 0; i < 40; i++)
		missing += "/m";
	parents.in = missing.c_str();
	size_t base = stack_used(&shallow);
	size_t by_parents = stack_used(&parents);
	size_t by_links = stack_used(&links);
	ASSERT_EQ(0, shallow.result);
	ASSERT_EQ(-1, parents.result);
	ASSERT_EQ(-1, links.result);
	ASSERT_GT(by_parents, base);
	printf("canonicalize_path stack at the depth bound: %zu bytes through parents, %zu through "
	       "links, %zu for \"/\"\n",
	       by_parents, by_links, base);
	RecordProperty("stack_bytes", (int)std::max(by_parents, by_links));
	// The supervisor runs on the main thread's stack, 8 MiB by default.
	EXPECT_LT(std::max(by_parents, by_links), (size_t)(1 << 20));
}

// An existing path comes out exactly as the C library's realpath gives it:
// links with "." and ".." in their targets, trailing slashes, links to the
// root, a process's root entry, and names longer than 1 KiB.
TEST_F(canonicalize_tree, existing_paths_as_realpath)
{
	std::string deep = make_deep_dir(2500);
	make_link("sub/../etc/hosts", "@/up");
	make_link("./var/./data/", "@/dotdir");
	make_link("@/var/../etc/hosts", "@/absdots");
	make_link("/", "@/toroot");
	make_link("../dir", "@/sub/up2");
	make_link("../../../..", deep + "/back");
	make_link(deep, "@/deeplink");
	const std::string pid = std::to_string(getpid());
	const std::string paths[] = {
	    path("@/link"),
	    path("@/dir/file"),
	    path("@/sub/rel"),
	    path("@/up"),
	    path("@/dotdir"),
	    path("@/dotdir/file"),
	    path("@/absdots"),
	    path("@/toroot"),
	    path("@/toroot/etc"),
	    path("@/sub/up2/file"),
	    deep,
	    deep + "/back",
	    path("@/deeplink/back"),
	    "/proc/" + pid + "/root" + path("@/sub/up2"),
	    "/proc/" + pid + "/cwd",
	};
	char want[PATH_MAX];
	char out[PATH_BUF_SIZE];

	for (const std::string &p : paths) {
		SCOPED_TRACE(p.size() > 200 ? "..." + p.substr(p.size() - 100) : p);
		ASSERT_NE(nullptr, realpath(p.c_str(), want));
		EXPECT_EQ(0, canonicalize_path(p.c_str(), 1, out, 0));
		EXPECT_STREQ(want, out);
	}
}

// /dev/stdout leads through /proc/self, which resolved here would be the
// test's own entry; the caller's pid makes it the caller's descriptor entry,
// kept as named. Without a pid nothing can be said of it.
TEST(canonicalize_path, proc_self_on_the_way_is_the_callers)
{
	struct stat st;
	if (lstat("/dev/stdout", &st) != 0 || !S_ISLNK(st.st_mode))
		GTEST_SKIP() << "/dev/stdout is not a link here";
	char out[PATH_BUF_SIZE];
	std::string want = "/proc/" + std::to_string(getpid()) + "/fd/1";
	EXPECT_EQ(0, canonicalize_path("/dev/stdout", 1, out, 0, getpid()));
	EXPECT_EQ(want, out);
	EXPECT_EQ(-1, canonicalize_path("/dev/stdout", 1, out, 0));
	// Without resolution the link itself is the answer.
	EXPECT_EQ(0, canonicalize_path("/dev/stdout", 0, out, 0, getpid()));
	EXPECT_STREQ("/dev/stdout", out);
}

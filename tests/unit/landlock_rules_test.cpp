// The rules of the kernel layer derived from a policy, without a kernel.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

#include "supervision/landlock_rules.h"

TEST(layer_handled_access, by_abi)
{
	// The thirteen low bits, 0x1fff. REFER is bit 13 and TRUNCATE bit 14, so the rows from ABI 3
	// on expect 0x7fff.
	const uint64_t abi1 = (1ULL << 13) - 1; // execute .. make-sym
	const struct {
		int abi;
		uint64_t handled;
		uint64_t scopes;
	} rows[] = {
	    {-1, 0, 0},
	    {0, 0, 0},
	    // Without REFER every rename into another directory fails: no layer.
	    {1, 0, 0},
	    {2, abi1 | LANDLOCK_ACCESS_FS_REFER, 0},
	    {3, abi1 | LANDLOCK_ACCESS_FS_REFER | LANDLOCK_ACCESS_FS_TRUNCATE, 0},
	    {4, abi1 | LANDLOCK_ACCESS_FS_REFER | LANDLOCK_ACCESS_FS_TRUNCATE, 0},
	    // IOCTL_DEV is never handled: terminals keep their ioctls.
	    {5, abi1 | LANDLOCK_ACCESS_FS_REFER | LANDLOCK_ACCESS_FS_TRUNCATE, 0},
	    {6, abi1 | LANDLOCK_ACCESS_FS_REFER | LANDLOCK_ACCESS_FS_TRUNCATE,
	     LANDLOCK_SCOPE_SIGNAL | LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET},
	    {7, abi1 | LANDLOCK_ACCESS_FS_REFER | LANDLOCK_ACCESS_FS_TRUNCATE,
	     LANDLOCK_SCOPE_SIGNAL | LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.abi);
		EXPECT_EQ(row.handled, layer_handled_access(row.abi));
		EXPECT_EQ(row.scopes, layer_scopes(row.abi));
		// Checked apart from the table, so that adding the right to a row's expected mask would
		// still fail here.
		EXPECT_EQ(0u, layer_handled_access(row.abi) & LANDLOCK_ACCESS_FS_IOCTL_DEV);
	}
}

// Accepted entries are absolute and already normalized: no trailing or doubled slash and no "." or
// ".." component. Names that merely begin with dots, such as .git or "...", are ordinary.
TEST(is_layer_path, table)
{
	const struct {
		const char *entry;
		int want;
	} rows[] = {
	    {"/", 1},	   {"/usr", 1},	  {"/usr/lib", 1}, {"/a/.git", 1}, {"/a/...", 1},
	    {"", 0},	   {"usr", 0},	  {"/usr/", 0},	   {"//usr", 0},   {"/usr//lib", 0},
	    {"/./usr", 0}, {"/usr/.", 0}, {"/usr/..", 0},  {"/a/../b", 0}, {"/..", 0},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.entry);
		EXPECT_EQ(row.want, is_layer_path(row.entry));
	}
	// The slash makes this exactly PATH_MAX_LEN bytes, the longest entry accepted; one more byte
	// is refused.
	std::string long_path = "/" + std::string(PATH_MAX_LEN - 1, 'a');
	EXPECT_EQ(1, is_layer_path(long_path.c_str()));
	long_path += "a";
	EXPECT_EQ(0, is_layer_path(long_path.c_str()));
}

TEST(write_pattern_directory, table)
{
	// NULL: the pattern may match anywhere.
	const struct {
		const char *pattern;
		const char *dir;
	} rows[] = {
	    {"^/tmp/", "/tmp"},
	    {"^/tmp/build/.*\\.o$", "/tmp/build"},
	    {"^/tmp/build/x", "/tmp/build"},
	    // /tmpfoo matches too.
	    {"^/tmp", "/"},
	    {"^/", "/"},
	    {"^/$", "/"},
	    // The quantified character may be absent: /tmp/a matches ^/tmp/ab*.
	    {"^/tmp/ab*", "/tmp"},
	    {"^/tmp/b/*x", "/tmp"},
	    {"^/a/b{0}", "/a"},
	    {"^/a/b?", "/a"},
	    {"^/a/b+/c", "/a"},
	    {"^/tmp/[a-z]+/x", "/tmp"},
	    {"^/(tmp)/x", "/"},
	    {"^/a\\.b/c", "/"},
	    // Never a normalized path; given "/" rather than nothing.
	    {"^/a//b/", "/"},
	    {"^/*", NULL},
	    {"^/tmp/|/etc/", NULL},
	    {"^/tmp/(a|b)", NULL},
	    {"/tmp/", NULL},
	    {"^tmp/", NULL},
	    {"tmp", NULL},
	    {"", NULL},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.pattern);
		// The preset text makes a call that returns 1 without writing a directory fail the
		// comparison below.
		char dir[PATH_BUF_SIZE] = "unchanged";
		int got = write_pattern_directory(row.pattern, dir);
		EXPECT_EQ(row.dir != NULL, got);
		if (row.dir != NULL && got) {
			EXPECT_STREQ(row.dir, dir);
		}
	}
}

// Appends one rule as text, so "/tmp" with LAYER_WRITE becomes "/tmp=w ". A letter needs every bit
// of its mask, so a partial grant shows up as a missing letter, and a bit outside both masks as
// "?".
static void record(void *ctx, const char *path, uint64_t access)
{
	std::string *out = static_cast<std::string *>(ctx);
	*out += path;
	*out += '=';
	if ((access & LAYER_READ) == LAYER_READ)
		*out += 'r';
	if ((access & LAYER_WRITE) == LAYER_WRITE)
		*out += 'w';
	if (access & ~(LAYER_READ | LAYER_WRITE))
		*out += '?';
	*out += ' ';
}

static void push_all(str_list *list, const std::vector<const char *> &items)
{
	for (const char *s : items)
		str_list_push(list, s);
}

// Leaves the count and the pointer as they were, so the list must not be used again before it is
// zeroed.
static void free_list(str_list *list)
{
	for (uint64_t i = 0; i < list->count; i++)
		free(list->items[i]);
	free(list->items);
}

// Reading rules come first: "/" where it is readable, else the exposed entries and /proc; then
// /dev/null, then the writing rules. A writable entry that is itself hidden is replaced by the
// exposed entries inside it: with /home hidden, /home/x yields only /home/x/y, and /home/z yields
// nothing.
TEST(plan_layer_rules, table)
{
	// clang-format off
	const struct {
		const char *name;
		const char *hidden_root;
		std::vector<const char *> exposed, writable, patterns;
		// The rules in the order they are reported, so an extra, repeated or reordered rule fails
		// the row too.
		const char *want;
	} rows[] = {
		{"nothing hidden: everything readable", "", {}, {}, {},
		 "/=r /dev/null=rw "},
		{"everything hidden: the exposed entries, /proc and /dev/null", "/",
		 {"/usr", "/home/u/p"}, {"/home/u/p"}, {},
		 "/usr=r /home/u/p=r /proc=r /dev/null=rw /home/u/p=w "},
		{"/ exposed is / readable", "/", {"/"}, {"/tmp"}, {},
		 "/=r /dev/null=rw /tmp=w "},
		{"writable but hidden: only the exposed entries inside it", "/",
		 {"/usr", "/tmp/a", "/tmp/b/c"}, {"/tmp"}, {},
		 "/usr=r /tmp/a=r /tmp/b/c=r /proc=r /dev/null=rw /tmp/a=w /tmp/b/c=w "},
		{"writable inside an exposed entry", "/", {"/home/u"}, {"/home/u/p/out"}, {},
		 "/home/u=r /proc=r /dev/null=rw /home/u/p/out=w "},
		{"hidden root below /: / readable, writable outside it whole", "/home",
		 {"/home/x/y"}, {"/srv", "/home/x", "/home/z"}, {},
		 "/=r /dev/null=rw /srv=w /home/x/y=w "},
		{"a writable / holds the hidden root: given whole", "/home", {}, {"/"}, {},
		 "/=r /dev/null=rw /=w "},
		{"/homework is not below /home", "/home", {}, {"/homework"}, {},
		 "/=r /dev/null=rw /homework=w "},
		{"entries the policy can never match are left out", "/",
		 {"/a/", "rel", "/a/../b", "", "//c"}, {"/a/", "w"}, {},
		 "/proc=r /dev/null=rw "},
		{"anchored pattern: its directory", "", {}, {}, {"^/tmp/build/.*\\.o$", "^/var/x"},
		 "/=r /dev/null=rw /tmp/build=w /var=w "},
		{"unanchored pattern: wherever reading is", "/", {"/a", "/b"}, {}, {"\\.o$"},
		 "/a=r /b=r /proc=r /dev/null=rw /a=w /b=w "},
		{"anchored pattern in a hidden directory: its exposed part", "/",
		 {"/tmp/p"}, {}, {"^/tmp/"},
		 "/tmp/p=r /proc=r /dev/null=rw /tmp/p=w "},
		{"pattern with alternation: anywhere", "", {}, {}, {"^/tmp/|^/etc/"},
		 "/=r /dev/null=rw /=w "},
	};
	// clang-format on
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		sandbox_policy policy;
		memset(&policy, 0, sizeof(policy));
		// Points at a string literal, so only the three lists are freed at the end of the row.
		policy.hidden_root = const_cast<char *>(row.hidden_root);
		policy.denied_single = const_cast<char *>("");
		push_all(&policy.exposed, row.exposed);
		push_all(&policy.writable, row.writable);
		push_all(&policy.write_patterns, row.patterns);
		std::string got;
		plan_layer_rules(&policy, record, &got);
		EXPECT_EQ(row.want, got);
		free_list(&policy.exposed);
		free_list(&policy.writable);
		free_list(&policy.write_patterns);
	}
}

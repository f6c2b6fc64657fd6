// The path rules: subtree matching and the full decision for one path, on
// the lexical and the canonical check.
//
// Paths under /proc/<pid> ask /proc about the tree; the test's own pid
// serves as the child (inside without a look at /proc) and pid 1 as a
// process outside the tree.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "inspect/path_verdict.h"
#include "policy/path_rules.h"
#include "policy/policy.h"
#include "base64.h"

namespace
{

// "@" stands for the child's pid (the test's own); in paths, "^" stands
// for that pid plus 2^32, which narrowed to int would be the child's again.
std::string expand(const char *text, int in_path)
{
	std::string out;
	for (const char *p = text; *p; p++) {
		if (*p == '@')
			out += std::to_string(getpid());
		else if (*p == '^' && in_path)
			out += std::to_string((1LL << 32) + getpid());
		else
			out += *p;
	}
	return out;
}

// The policy as the launcher gets it: `pairs` holds lines "K=value"
// ("R=" gives an empty hidden root), turned into the --policy text.
struct test_policy {
	sandbox_policy policy;

	explicit test_policy(const char *text)
	{
		std::string expanded = expand(text, 0);
		const char *pairs = expanded.c_str();
		std::string raw;
		for (const char *p = pairs; *p;) {
			const char *end = strchr(p, '\n');
			std::string line = end ? std::string(p, end) : std::string(p);
			raw += line[0];
			raw += '\0';
			raw += line.substr(2);
			raw += '\0';
			p = end ? end + 1 : p + line.size();
		}
		decode_policy(base64(raw).c_str(), &policy);
	}

	~test_policy()
	{
		sandbox_policy *p = &policy;
		str_list *lists[] = {&p->exposed,      &p->metadata_only, &p->denied_subtrees,
				     &p->denied_exact, &p->writable,	  &p->write_patterns,
				     &p->read_only,    &p->undeletable,	  &p->git_writable};
		for (uint64_t i = 0; p->write_regexes != NULL && i < p->write_patterns.count; i++)
			regfree(&p->write_regexes[i]);
		free(p->write_regexes);
		for (str_list *list : lists) {
			for (uint64_t i = 0; i < list->count; i++)
				free(list->items[i]);
			free(list->items);
		}
		free(p->hidden_root);
		free(p->denied_single);
		free(p->allowed_ports.items);
		free(p->denied_ports.items);
	}
};

int judge(const test_policy &tp, const char *path, int mode, int canonical)
{
	std::string expanded = expand(path, 1);
	// The supervisor is the test's parent: never inside, and above the child.
	return is_single_path_allowed(&tp.policy, expanded.c_str(), mode, getpid(), getppid(),
				      canonical);
}

// clang-format off
static const struct {
	const char *path, *prefix;
	int want;
} subpath_cases[] = {
	{ "/home", "/home", 1 },
	{ "/home/a/b", "/home", 1 },
	{ "/homework", "/home", 0 },
	{ "/hom", "/home", 0 },
	{ "/Home/a", "/home", 0 },
	{ "/", "/", 1 },
	{ "/anything/at/all", "/", 1 },
	{ "relative/path", "/", 0 },
	{ "", "/", 0 },
	{ "/x", "", 0 },
	{ "/x", NULL, 0 },
	// an entry ending in "/" fits only paths no normalizer produces
	{ "/tmp", "/tmp/", 0 },
	{ "/tmp/x", "/tmp/", 0 },
	{ "/tmp/", "/tmp/", 1 },
	{ "/tmp//x", "/tmp/", 1 },
	{ "/a/b", "/a/b/c", 0 },
	{ "/a/b-c", "/a/b", 0 },
};
// clang-format on

TEST(is_subpath, table)
{
	for (const auto &row : subpath_cases) {
		SCOPED_TRACE(std::string(row.path) + " under " +
			     (row.prefix ? row.prefix : "NULL"));
		EXPECT_EQ(row.want, is_subpath(row.path, row.prefix));
	}
}

TEST(list_has_subpath, skips_missing_and_empty_entries)
{
	char empty[] = "";
	char tmp[] = "/tmp";
	char *items[] = {NULL, empty, tmp};
	str_list list = {items, 3, 3};

	EXPECT_EQ(1, list_has_subpath(&list, "/tmp/x"));
	EXPECT_EQ(0, list_has_subpath(&list, "/var"));
	list.count = 2; // only the missing and the empty entry
	EXPECT_EQ(0, list_has_subpath(&list, "/tmp/x"));
	EXPECT_EQ(0, list_has_subpath(&list, ""));

	str_list none = {};
	EXPECT_EQ(0, list_has_subpath(&none, "/"));

	char root[] = "/";
	char *root_items[] = {root};
	str_list everything = {root_items, 1, 1};
	EXPECT_EQ(1, list_has_subpath(&everything, "/"));
	EXPECT_EQ(1, list_has_subpath(&everything, "/a/b"));
	EXPECT_EQ(0, list_has_subpath(&everything, "a/b"));
}

// One row per row of the rule table, in its order: each shows the verdict
// of every mode, STAT READ WRITE DELETE EXEC, as 'A' (allow) or 'R'
// (refuse), on the lexical check and on the canonical one. Policies are
// chosen so that each row's own rule is what decides.
// clang-format off
static const struct {
	const char *rule;
	const char *policy;
	const char *path;
	const char *lexical;
	const char *canonical;
} outcome_rows[] = {
	{ "/proc pid outside", "R=\nW=/", "/proc/1/status", "RRRRR", "RRRRR" },
	{ "/proc pid outside, its fd", "R=\nW=/", "/proc/1/fd/3", "RRRRR", "RRRRR" },
	{ "/proc pid inside", "", "/proc/@/status", "AARRA", "AARRA" },
	{ "/proc pid inside, fd entry", "", "/proc/@/fd/4", "AAAAA", "AAAAA" },
	{ "/proc pid inside, no other rule applies", "D=/proc\nF=/proc/@/fd/4\nX=/proc\nA=/proc/@/fd/4",
	  "/proc/@/fd/4", "AAAAA", "AAAAA" },
	{ "host side, /init", "R=\nW=/", "/init", "AAAAR", "AAAAR" },
	{ "host side, /run/WSL", "R=\nW=/", "/run/WSL/x", "AAAAR", "AAAAR" },
	{ "host side, Windows suffix", "R=\nW=/mnt", "/mnt/c/tools/run.EXE", "AAAAR", "AAAAR" },
	{ "host side, other program", "R=\nW=/mnt", "/mnt/c/tools/run.sh", "AAAAA", "AAAAA" },
	{ "host side canonical, not named", "R=", "/mnt/c/data", "AAAAA", "RRRRR" },
	{ "host side canonical, metadata_only", "R=\nM=/mnt/c/data", "/mnt/c/data", "AAAAA", "ARRRR" },
	{ "host side canonical, exposed", "E=/mnt/c", "/mnt/c/data", "AAAAA", "AARRA" },
	{ "host side canonical, writable", "R=\nW=/mnt/c", "/mnt/c/data", "AAAAA", "AAAAA" },
	{ "host side canonical, writable but hidden", "W=/mnt/c", "/mnt/c/data", "AAAAA", "RRRRR" },
	{ "denied_exact", "R=\nW=/\nF=/etc/shadow\nM=/etc/shadow\nE=/etc", "/etc/shadow", "RRRRR", "RRRRR" },
	{ "denied_single", "R=\nW=/\nS=/etc/passwd\nM=/etc/passwd", "/etc/passwd", "RRRRR", "RRRRR" },
	{ "denied_subtrees", "R=\nW=/\nD=/srv/secret\nM=/srv/secret/k\nE=/srv", "/srv/secret/k", "RRRRR", "RRRRR" },
	{ "hidden, metadata_only entry", "M=/etc/hosts", "/etc/hosts", "AAAAA", "ARRRR" },
	{ "hidden, not listed", "W=/etc", "/etc/hosts", "AAAAA", "RRRRR" },
	{ "none of the rows above", "R=", "/usr/bin/ls", "AAAAA", "AARRA" },
	{ ".git outside git_writable", "R=\nW=/src", "/src/repo/.git/config", "AARRA", "AARRA" },
	{ ".git inside git_writable", "R=\nW=/src\nG=/src/repo", "/src/repo/.git/config", "AAAAA", "AAAAA" },
	{ "read_only", "R=\nW=/data\nX=/data/ro", "/data/ro/f", "AARRA", "AARRA" },
	{ "undeletable", "R=\nW=/data\nA=/data/keep", "/data/keep", "AAARA", "AAARA" },
	{ "lexical check allows the rest", "", "/home/u/f", "AAAAA", "RRRRR" },
	{ "canonical, /dev/null", "R=", "/dev/null", "AAAAA", "AAAAA" },
	{ "canonical, /dev/fd", "R=", "/dev/fd/3", "AAAAA", "AAAAA" },
	{ "canonical, writable", "R=\nW=/tmp", "/tmp/x", "AAAAA", "AAAAA" },
	{ "canonical, write pattern", "R=\nP=tmp", "/var/tmpfile", "AAAAA", "AAAAA" },
	{ "canonical, anything else", "R=\nP=tmp", "/var/lib/x", "AAAAA", "AARRA" },
};
// clang-format on

TEST(is_single_path_allowed, outcome_per_mode)
{
	static const int modes[] = {ACCESS_STAT, ACCESS_READ, ACCESS_WRITE, ACCESS_DELETE,
				    ACCESS_EXEC};

	for (const auto &row : outcome_rows) {
		test_policy tp(row.policy);
		for (int canonical = 0; canonical <= 1; canonical++) {
			const char *want = canonical ? row.canonical : row.lexical;
			std::string got;
			for (int mode : modes)
				got += judge(tp, row.path, mode, canonical) ? 'A' : 'R';
			EXPECT_EQ(want, got) << row.rule << ": " << row.path
					     << (canonical ? " (canonical)" : " (lexical)");
		}
	}
}

enum {
	L = 0,
	C = 1,
	S = ACCESS_STAT,
	R = ACCESS_READ,
	W = ACCESS_WRITE,
	D = ACCESS_DELETE,
	X = ACCESS_EXEC
};

// Single questions at the places where an implementation goes wrong.
// clang-format off
static const struct {
	const char *policy;
	const char *path;
	int mode;
	int canonical;
	int want;
} fault_cases[] = {
	// a subtree is a whole component
	{ "R=/home", "/home", S, C, 0 },
	{ "R=/home", "/home/a", R, C, 0 },
	{ "R=/home", "/homework", R, C, 1 },
	{ "R=/home", "/homework/a", W, L, 1 },
	// entries with a trailing "/" match nothing
	{ "R=\nW=/tmp/", "/tmp/x", W, C, 0 },
	{ "R=\nW=/tmp/", "/tmp", W, C, 0 },
	{ "E=/srv/", "/srv/x", R, C, 0 },
	{ "D=/srv/", "/srv/x", R, L, 1 },
	{ "R=/srv/", "/srv/x", R, C, 1 },
	// /mntx is no host-side path
	{ "R=", "/mntx/a.exe", X, C, 1 },
	{ "R=", "/mntx/a", R, C, 1 },
	{ "R=", "/mnt", R, C, 0 },
	{ "R=\nE=/mnt", "/mnt", X, C, 1 },
	{ "R=", "/run/WSLx", X, C, 1 },
	{ "R=", "/initx", X, C, 1 },
	{ "R=", "/init/x", X, C, 1 },
	// the Windows suffix is the end of the whole path
	{ "E=/mnt", "/mnt/c/.exe", X, L, 0 },
	{ "E=/mnt", "/mnt/c/x.Cmd", X, L, 0 },
	{ "E=/mnt", "/mnt/c/x.bAt", X, C, 0 },
	{ "E=/mnt", "/mnt/d/x.ps1", X, C, 0 },
	{ "E=/mnt", "/mnt/c/x.COM", X, C, 0 },
	{ "E=/mnt", "/mnt/c/x.exe.sh", X, C, 1 },
	{ "E=/mnt", "/mnt/c/x.exe/run", X, C, 1 },
	{ "E=/mnt", "/mnt/c/exe", X, C, 1 },
	{ "E=/mnt", "/mnt/c/x.exe", R, C, 1 },
	{ "R=", "/opt/x.exe", X, C, 1 },
	// descriptor entries of the tree, and only those, may be written
	{ "", "/proc/@/fd", W, L, 0 },
	{ "", "/proc/@/fd", W, C, 0 },
	{ "", "/proc/@/fd/4", W, C, 1 },
	{ "", "/proc/@/fd/4", D, L, 1 },
	{ "", "/proc/@/fdinfo/4", W, C, 0 },
	{ "", "/proc/@/task/@/fd/4", W, C, 0 },
	{ "", "/proc/@/mem", R, C, 1 },
	{ "", "/proc/@/mem", W, C, 0 },
	{ "", "/proc/@/mem", W, L, 0 },
	{ "", "/proc/@", R, C, 1 },
	{ "R=\nE=/proc", "/proc/1/status", S, C, 0 },
	{ "R=\nE=/proc", "/proc/1", R, L, 0 },
	{ "", "/proc/0/status", S, C, 0 },
	{ "", "/proc/^/fd/4", W, C, 0 },
	{ "", "/proc/^/status", S, C, 0 },
	// /proc without digits is judged by the general rules
	{ "", "/proc/sys/kernel", R, C, 0 },
	{ "R=", "/proc/sys/kernel", R, C, 1 },
	{ "R=", "/proc/sys/kernel", W, C, 0 },
	{ "R=\nD=/proc/sys", "/proc/sys/kernel", R, L, 0 },
	{ "R=", "/proc/self/fd/4", W, C, 0 },
	{ "R=", "/proc", R, C, 1 },
	// /dev/null and /dev/fd are exceptions to writable, not to hiding
	{ "", "/dev/null", W, C, 0 },
	{ "", "/dev/fd/1", W, C, 0 },
	{ "E=/dev/null", "/dev/null", W, C, 1 },
	{ "R=/home", "/dev/null", W, C, 1 },
	{ "R=/home", "/dev/null", D, C, 1 },
	{ "R=\nF=/dev/null", "/dev/null", W, C, 0 },
	{ "R=\nX=/dev", "/dev/null", W, C, 0 },
	{ "R=", "/dev/nullx", W, C, 0 },
	{ "R=", "/dev/fdx", W, C, 0 },
	// .git in any case is a component; names that begin with it are not
	{ "R=\nW=/src", "/src/.git", W, C, 0 },
	{ "R=\nW=/src", "/src/.git", D, C, 0 },
	{ "R=\nW=/src", "/src/.git", W, L, 0 },
	{ "R=\nW=/src", "/src/.GIT/HEAD", W, C, 0 },
	{ "R=\nW=/src", "/src/.gIt/hooks/pre-commit", W, C, 0 },
	{ "R=\nW=/src", "/src/.gitignore", W, C, 1 },
	{ "R=\nW=/src", "/src/.git2/x", W, C, 1 },
	{ "R=\nW=/src", "/src/x.git/config", W, C, 1 },
	{ "R=\nW=/src", "/src/a/.gitmodules", D, C, 1 },
	{ "R=\nW=/src", "/src/a/.git/b/.gitignore", W, C, 0 },
	{ "R=\nW=/src", "/src/.git/config", R, C, 1 },
	{ "R=\nW=/src\nG=/src/a", "/src/a/.git/config", W, C, 1 },
	{ "R=\nW=/src\nG=/src/a", "/src/b/.git/config", W, C, 0 },
	{ "R=\nW=/src\nG=/src/a/", "/src/a/.git/config", W, C, 0 },
	{ "R=\nG=/src", "/src/.git/config", W, C, 0 },
	// read_only beats writable and write patterns
	{ "R=\nW=/data\nX=/data", "/data/f", W, C, 0 },
	{ "R=\nW=/data/ro/sub\nX=/data/ro", "/data/ro/sub/f", W, C, 0 },
	{ "R=\nW=/data/ro/sub\nX=/data/ro", "/data/ro/sub/f", D, L, 0 },
	{ "R=\nW=/data\nX=/data", "/data/f", R, C, 1 },
	{ "R=\nP=data\nX=/data", "/data/f", W, C, 0 },
	// undeletable refuses deletion of the exact path only
	{ "R=\nW=/data\nA=/data/keep", "/data/keep", D, C, 0 },
	{ "R=\nW=/data\nA=/data/keep", "/data/keep", W, C, 1 },
	{ "R=\nW=/data\nA=/data/keep", "/data/keep/x", D, C, 1 },
	{ "R=\nW=/data\nA=/data/keep", "/data/keep", D, L, 0 },
	// write patterns search the whole canonical path
	{ "R=\nP=tmp", "/home/u/attmpt", W, C, 1 },
	{ "R=\nP=tmp", "/home/u/attmpt", D, C, 1 },
	{ "R=\nP=tmp", "/home/u/TMP", W, C, 0 },
	{ "R=\nP=^/srv/[a-z]+$", "/srv/abc", W, C, 1 },
	{ "R=\nP=^/srv/[a-z]+$", "/srv/abc/d", W, C, 0 },
	{ "R=\nP=^/nothing$\nP=^/srv/", "/srv/x", W, C, 1 },
	{ "P=tmp", "/tmp/x", W, C, 0 },
	{ "R=", "/tmp/x", W, C, 0 },
	// hidden_root: "" hides nothing, "/" everything
	{ "R=", "/etc/hosts", R, C, 1 },
	{ "", "/etc/hosts", R, C, 0 },
	{ "", "/", S, C, 0 },
	{ "R=\nR=/", "/etc/hosts", R, C, 0 },
	{ "E=/", "/etc/hosts", R, C, 1 },
	{ "E=/etc", "/etc", R, C, 1 },
	{ "E=/etc", "/etcx", R, C, 0 },
	// metadata_only is exact and only for metadata
	{ "M=/etc/hosts", "/etc/hosts", S, C, 1 },
	{ "M=/etc/hosts", "/etc/hosts", R, C, 0 },
	{ "M=/etc/hosts", "/etc/hosts/x", S, C, 0 },
	{ "M=/etc/hosts", "/etc", S, C, 0 },
	{ "M=/etc", "/etc/hosts", S, C, 0 },
	// denials hold on the lexical check too, even against exposed
	{ "E=/srv\nD=/srv/secret", "/srv/secret/x", S, L, 0 },
	{ "E=/srv\nF=/srv/k", "/srv/k", S, L, 0 },
	{ "E=/srv\nF=/srv/k", "/srv/k/x", R, C, 1 },
	{ "R=\nS=/srv/k", "/srv/k/x", R, C, 1 },
	// a mode outside 1..5 is judged like a read
	{ "R=\nW=/src", "/src/.git/config", 0, C, 1 },
	{ "R=\nX=/data", "/data/f", 6, C, 1 },
	{ "", "/etc/hosts", 6, C, 0 },
	{ "M=/etc/hosts", "/etc/hosts", 0, C, 0 },
};
// clang-format on

TEST(is_single_path_allowed, fault_cases)
{
	for (const auto &row : fault_cases) {
		test_policy tp(row.policy);
		EXPECT_EQ(row.want, judge(tp, row.path, row.mode, row.canonical))
		    << "policy {" << row.policy << "} path " << row.path << " mode " << row.mode
		    << (row.canonical ? " canonical" : " lexical");
	}
}

} // namespace

// A rename of a name carries what lies below it: the entries the rules
// protect at or below the name, compared as strings.
TEST(holds_protected_entry, entries_at_or_below)
{
	// clang-format off
	static const struct {
		const char *policy, *path;
		int want;
	} rows[] = {
		{"R=\nW=/p\nX=/p/vendor/lib", "/p/vendor", 1},
		{"R=\nW=/p\nX=/p/vendor/lib", "/p/vendor/lib", 1},
		{"R=\nW=/p\nX=/p/vendor/lib", "/p", 1},
		{"R=\nW=/p\nX=/p/vendor/lib", "/", 1},
		{"R=\nW=/p\nX=/p/vendor/lib", "/p/vendor/lib/x", 0}, // inside: the plain rule
		{"R=\nW=/p\nX=/p/vendor/lib", "/p/vend", 0},
		{"R=\nW=/p\nX=/p/vendor/lib", "/p/other", 0},
		{"R=\nW=/p\nA=/p/adir/keep", "/p/adir", 1},
		{"R=\nW=/p\nA=/p/adir/keep", "/p/adirx", 0},
		{"R=\nW=/p\nD=/p/den", "/p/den", 1},
		{"R=\nW=/p\nD=/p/den", "/p/de", 0},
		{"R=\nW=/p\nF=/p/d/secret", "/p/d", 1},
		{"R=\nW=/p\nS=/p/d/secret", "/p/d", 1},
		{"R=/p/sub/h\nW=/p", "/p/sub", 1},
		{"R=/p/sub/h\nW=/p", "/p/other", 0},
		{"R=\nW=/p\nE=/p/x\nM=/p/x/y\nG=/p/x", "/p/x", 0}, // not protections
		{"W=/p", "/p/x", 0}, // the default hidden root "/" is below no other name
	};
	// clang-format on
	for (const auto &row : rows) {
		test_policy tp(row.policy);
		EXPECT_EQ(row.want, holds_protected_entry(&tp.policy, row.path))
		    << "policy {" << row.policy << "} path " << row.path;
	}
}

// The report's canonical path, set by the launcher, is refused in every
// mode like an F entry (W and E do not lift it), and a rename of a
// directory above it is a rename of a protected entry. The twins: its
// neighbours and a name that only begins like it.
TEST(report_place, refused_by_name_in_every_mode)
{
	test_policy tp("R=\nW=/p\nE=/r");
	tp.policy.report_place = "/r/logs/report.jsonl";
	for (int mode : {ACCESS_STAT, ACCESS_READ, ACCESS_WRITE, ACCESS_DELETE, ACCESS_EXEC}) {
		for (int canonical : {0, 1}) {
			rule_reason why = {RULE_NONE, 0, NULL};
			EXPECT_EQ(0, judge_single_path(&tp.policy, "/r/logs/report.jsonl", mode,
						       getpid(), getppid(), canonical, &why))
			    << mode;
			EXPECT_EQ(RULE_REPORT, why.rule);
			EXPECT_EQ(1, judge(tp, "/r/logs/report.jsonl2",
					   mode == ACCESS_EXEC ? mode : ACCESS_READ, canonical));
		}
	}
	EXPECT_EQ(1, judge(tp, "/p/report.jsonl", ACCESS_WRITE, 1));
	for (const char *path : {"/r/logs", "/r", "/"}) {
		rule_reason why = {RULE_NONE, 0, NULL};
		EXPECT_EQ(1, judge_protected_entry(&tp.policy, path, &why)) << path;
		EXPECT_EQ(RULE_RENAME_REPORT, why.rule);
	}
	EXPECT_EQ(0, holds_protected_entry(&tp.policy, "/r/log"));
	EXPECT_EQ(0, holds_protected_entry(&tp.policy, "/r/logs/report.jsonl/x"));
	tp.policy.report_place = NULL;
}

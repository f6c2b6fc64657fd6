// The rule behind each verdict, in the policy's own terms: every decision of
// the path and port rules names the key and entry that decided it, and the
// recording variant always agrees with the plain one.
#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <string>

#include "policy/net_rules.h"
#include "inspect/path_verdict.h"
#include "policy/path_rules.h"
#include "policy/policy.h"
#include "policy/reason.h"
#include "base64.h"

namespace
{

// Pairs "K=value" separated by '\n'.
void decode_pairs(const char *pairs, sandbox_policy *policy)
{
	// The decoder is given a run of key and value records, each field closed by a NUL:
	// "R=/p\nE=/p/src" becomes R, NUL, /p, NUL, E, NUL, /p/src, NUL.
	std::string raw;
	for (const char *p = pairs; *p;) {
		const char *end = strchr(p, '\n');
		// Each line needs its key letter and the "=": for "R=" substr(2) starts at the end and
		// gives an empty value, while a shorter line would make it throw.
		std::string line = end ? std::string(p, end) : std::string(p);
		raw += line[0];
		raw += '\0';
		raw += line.substr(2);
		raw += '\0';
		p = end ? end + 1 : p + strlen(p);
	}
	// The raw text holds NUL bytes, which would end a C string after the first key; base64 carries
	// them through c_str().
	decode_policy(base64(raw).c_str(), policy);
}

std::string reason_text(const sandbox_policy *policy, const rule_reason *why)
{
	char text[8192];
	format_reason(policy, why, text, sizeof(text));
	return text;
}

// R hides /p, and E and W open parts of it again, so that the narrower X, D, F, S and A entries
// inside /p/src have something to override. /p/out is writable but has no G entry, which lets the
// .git rule decide there.
const char POLICY[] = "R=/p\n"
		      "E=/p/src\n"
		      "E=/p/out\n"
		      "W=/p/out\n"
		      "W=/p/src\n"
		      "X=/p/src/vendor\n"
		      "M=/p/meta\n"
		      "D=/p/src/secret\n"
		      "F=/p/src/key\n"
		      "S=/p/src/one\n"
		      "A=/p/src/keep\n"
		      "G=/p/src/.git\n"
		      "P=\\.tmp$\n"
		      "E=/mnt/c/proj\n"
		      "L=8080\n"
		      "N=22";

struct path_case {
	const char *path;
	int mode;
	int canonical;
	int allowed;
	const char *reason; // "%d" stands for the test's pid
};

// Several paths appear twice with only the mode or the check changed, to show the deciding rule
// move: deleting /p/src/keep is refused by A, while writing it passes on to W /p/src.
const path_case PATH_CASES[] = {
    {"/p/x", ACCESS_READ, 1, 0, "hidden below R /p"},
    {"/p/x", ACCESS_READ, 0, 1, "lexical check: no denial applies"},
    {"/p/meta", ACCESS_STAT, 1, 1, "M /p/meta"},
    {"/p/meta", ACCESS_READ, 1, 0, "hidden below R /p"},
    {"/p/src/a.c", ACCESS_READ, 1, 1, "E /p/src"},
    {"/usr/bin/cc", ACCESS_EXEC, 1, 1, "outside R /p"},
    {"/p/src/vendor/lib.c", ACCESS_WRITE, 0, 0, "X /p/src/vendor"},
    {"/p/src/vendor/lib.c", ACCESS_READ, 1, 1, "E /p/src"},
    {"/p/src/secret/k", ACCESS_STAT, 1, 0, "D /p/src/secret"},
    {"/p/src/key", ACCESS_READ, 0, 0, "F /p/src/key"},
    {"/p/src/one", ACCESS_STAT, 0, 0, "S /p/src/one"},
    {"/p/src/keep", ACCESS_DELETE, 1, 0, "A /p/src/keep"},
    {"/p/src/keep", ACCESS_WRITE, 1, 1, "W /p/src"},
    {"/p/out/.git/config", ACCESS_WRITE, 1, 0, "G: .git outside git_writable"},
    {"/p/src/.git/config", ACCESS_WRITE, 1, 1, "W /p/src"},
    {"/usr/lib/x", ACCESS_WRITE, 1, 0, "not writable: no W or P matches"},
    {"/usr/lib/x.tmp", ACCESS_WRITE, 1, 1, "P \\.tmp$"},
    {"/usr/lib/x", ACCESS_WRITE, 0, 1, "lexical check: no denial applies"},
    {"/dev/null", ACCESS_WRITE, 1, 1, "/dev/null: always writable"},
    {"/dev/fd/1", ACCESS_WRITE, 1, 1, "/dev/fd: always writable"},
    {"/mnt/c/Windows/x.exe", ACCESS_EXEC, 0, 0, "host-side program: never executed"},
    {"/mnt/c/other", ACCESS_READ, 1, 0, "host side: not named in E, W or M"},
    {"/mnt/c/proj/a", ACCESS_READ, 1, 1, "E /mnt/c/proj"},
    {"/proc/1/status", ACCESS_READ, 0, 0, "/proc/1: process outside the sandbox tree"},
    {"/proc/%d/status", ACCESS_READ, 1, 1, "/proc/%d: process of the sandbox tree"},
    {"/proc/%d/mem", ACCESS_WRITE, 1, 0,
     "/proc/%d: of a process only its fd/ entries may be changed"},
    {"/proc/%d/fd/1", ACCESS_WRITE, 1, 1, "/proc/%d/fd: descriptor entry of the sandbox tree"},
};

std::string with_pid(const char *text)
{
	std::string out;
	for (const char *p = text; *p; p++) {
		// Looking at p[1] stays in bounds, since p[0] is not the terminator. With pid 4242,
		// "/proc/%d/mem" becomes "/proc/4242/mem".
		if (p[0] == '%' && p[1] == 'd') {
			out += std::to_string(getpid());
			p++;
		} else {
			out += *p;
		}
	}
	return out;
}

} // namespace

TEST(reason, each_path_verdict_names_the_rule_that_decided)
{
	static sandbox_policy policy;
	decode_pairs(POLICY, &policy);
	for (const path_case &c : PATH_CASES) {
		std::string path = with_pid(c.path);
		// Made anew for each row, so a verdict that recorded no rule can't pass with the reason of
		// the row before.
		rule_reason why = {RULE_NONE, 0, NULL};
		// The test's own pid is the child and pid 1 takes the supervisor's place.
		int got = judge_single_path(&policy, path.c_str(), c.mode, getpid(), 1, c.canonical,
					    &why);
		SCOPED_TRACE(path + " mode " + std::to_string(c.mode));
		EXPECT_EQ(c.allowed, got);
		// Compared with the recorded verdict, not the table, so a disagreement between the two
		// variants shows even where a row's expectation is off.
		EXPECT_EQ(got, is_single_path_allowed(&policy, path.c_str(), c.mode, getpid(), 1,
						      c.canonical));
		EXPECT_EQ(with_pid(c.reason), reason_text(&policy, &why));
	}
}

TEST(reason, hiding_nothing_says_so)
{
	static sandbox_policy policy;
	// An empty R value is not the same as leaving R out, which would keep the default hidden root
	// "/".
	decode_pairs("R=", &policy);
	rule_reason why = {RULE_NONE, 0, NULL};
	EXPECT_EQ(1, judge_single_path(&policy, "/etc/passwd", ACCESS_READ, getpid(), 1, 1, &why));
	EXPECT_EQ("R empty: nothing hidden", reason_text(&policy, &why));
}

TEST(reason, the_port_rule_names_the_list_or_H)
{
	static sandbox_policy refusing, allowing;
	// 8080 is in both lists and is expected to be allowed by L, so L is consulted before N.
	decode_pairs("L=8080\nN=22\nN=8080", &refusing);
	decode_pairs("H=1\nN=22", &allowing);
	const struct {
		const sandbox_policy *policy;
		int port, allowed;
		const char *reason;
	} cases[] = {
	    {&refusing, 8080, 1, "loopback port 8080: L 8080"},
	    {&refusing, 22, 0, "loopback port 22: N 22"},
	    {&refusing, 5432, 0, "loopback port 5432: not in L, H refuses"},
	    {&allowing, 5432, 1, "loopback port 5432: in neither L nor N, H allows"},
	    {&allowing, 22, 0, "loopback port 22: N 22"},
	};
	for (const auto &c : cases) {
		rule_reason why = {RULE_NONE, 0, NULL};
		EXPECT_EQ(c.allowed, judge_port(c.policy, c.port, &why)) << c.port;
		EXPECT_EQ(c.allowed, is_port_allowed(c.policy, c.port)) << c.port;
		EXPECT_EQ(c.reason, reason_text(c.policy, &why));
	}
}

TEST(reason, a_short_buffer_gets_a_cut_but_terminated_text)
{
	static sandbox_policy policy;
	decode_pairs("R=/a/very/long/hidden/root", &policy);
	rule_reason why = {RULE_HIDDEN, 0, policy.hidden_root};
	// Room for 15 characters and the terminator, which puts the cut right before the hidden root's
	// path.
	char text[16];
	// The result counts what was stored, 15, unlike snprintf, which would report the 39 characters
	// of the uncut text.
	EXPECT_EQ(15u, format_reason(&policy, &why, text, sizeof(text)));
	EXPECT_STREQ("hidden below R ", text);
}

// sandbox-policy encode and decode, run as the built program: what goes in
// comes back out, the sandbox's own decoder reads the same entries, and bad
// input is refused with a message and a status.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "policy/policy.h"
#include "base64.h"
#include "run.h"
#include "scratch.h"

namespace
{

// What run_command gave: status is the exit code, 128 + the signal, 126 when enter_place failed,
// 127 when execv did, or -1 when no child was made.
struct result {
	int status = -1;
	std::string out;
	std::string err;
};

// Carries run's parameters through the single void * that run_command hands to its callback. It
// holds pointers only, so both objects must live until run_command returns.
struct place {
	const std::string *dir;
	const std::vector<std::string> *env;
};

// In the child: into `dir`, with `env` added ("NAME=value"; "NAME" alone
// unsets).
int enter_place(void *arg)
{
	const place *p = static_cast<const place *>(arg);

	// An empty dir leaves the child in the directory of the test. The message goes to descriptor
	// 2, which run_command has already pointed at its error file, so it turns up in result.err.
	if (!p->dir->empty() && chdir(p->dir->c_str()) != 0) {
		dprintf(2, "chdir %s: %s\n", p->dir->c_str(), strerror(errno));
		return -1;
	}
	for (const std::string &e : *p->env) {
		// Only the first '=' splits, so a value may contain more of them. "HOME=" sets an empty
		// value, while "HOME" removes the variable.
		size_t eq = e.find('=');
		if (eq == std::string::npos)
			unsetenv(e.c_str());
		else
			setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
	}
	return 0;
}

// Runs `argv` in `dir` with `env` added, standard input from `input`.
result run(const std::vector<std::string> &argv, const std::string &dir = "",
	   const std::vector<std::string> &env = {}, const std::string &input = "")
{
	place where = {&dir, &env};
	ran r = run_command(argv, input, enter_place, &where);

	return result{r.status, r.out, r.err};
}

result tool(std::vector<std::string> args, const std::string &dir = "",
	    const std::vector<std::string> &env = {}, const std::string &input = "")
{
	// execv does not search PATH, and enter_place may have changed directory before it runs, so
	// SANDBOX_POLICY_BIN has to be a path that still leads to the program from there.
	args.insert(args.begin(), SANDBOX_POLICY_BIN);
	return run(args, dir, env, input);
}

using pair_list = std::vector<std::pair<char, std::string>>;

// Called by walk_policy_pairs with one pair at a time; ctx is the list to append to. The value is
// copied into a std::string, so the list outlives the buffer that pairs_of decodes into. Keys that
// are not one byte long are left out.
void collect(const char *key, size_t key_len, const char *value, void *ctx)
{
	if (key_len == 1)
		static_cast<pair_list *>(ctx)->push_back({key[0], value});
}

// The pairs of a policy text, read by the sandbox's own decoder.
pair_list pairs_of(const std::string &text)
{
	// Base64 text is longer than the bytes it stands for, so its own length is room enough: 8
	// characters give at most 6 bytes.
	std::vector<unsigned char> data(text.size() + 1);
	size_t n = base64_decode(text.c_str(), data.data());
	pair_list pairs;

	walk_policy_pairs(data.data(), n, collect, &pairs);
	return pairs;
}

// Takes off the line end of the tool's output, so that the text alone can be passed on as an
// argument or to the decoder.
std::string trim(std::string s)
{
	while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
		s.pop_back();
	return s;
}

// Compares whole entries: a list that has only a parent directory of s does not contain s.
bool contains(const str_list &list, const std::string &s)
{
	for (uint64_t i = 0; i < list.count; i++) {
		if (s == list.items[i])
			return true;
	}
	return false;
}

// A directory of real files and links to encode paths of.
class tool_dir : public ::testing::Test
{
      protected:
	std::string d;

	void SetUp() override
	{
		// make_scratch_dir gives the canonical path. The tool resolves links, so with any other
		// spelling of the directory its paths would differ from the d + "/a" that the tests
		// compare with.
		d = make_scratch_dir("tool-test");
		ASSERT_NE(d, "");
		ASSERT_EQ(mkdir((d + "/a").c_str(), 0755), 0);
		ASSERT_EQ(mkdir((d + "/b").c_str(), 0755), 0);
		ASSERT_EQ(mkdir((d + "/a/.git").c_str(), 0755), 0);
		// "link" leads to a sibling and "here" back to the directory itself, so @/link and
		// @/here/a are both second names for @/a.
		ASSERT_EQ(symlink("a", (d + "/link").c_str()), 0);
		ASSERT_EQ(symlink(".", (d + "/here").c_str()), 0);
	}

	void TearDown() override
	{
		// googletest calls TearDown even when an assertion in SetUp failed. If the directory could
		// not be made, d is "" and nothing is removed.
		remove_scratch_dir(d);
	}

	// "@" in an argument stands for the directory.
	std::vector<std::string> expand(const std::vector<std::string> &args)
	{
		std::vector<std::string> out;
		for (std::string a : args) {
			// The search starts again from the front after each replacement, so it ends only as
			// long as d itself contains no '@'.
			for (size_t at = a.find('@'); at != std::string::npos; at = a.find('@'))
				a.replace(at, 1, d);
			out.push_back(a);
		}
		return out;
	}
};

// args leaves out the subcommand, which the test puts in front. "@" is expanded in args, in env
// and in the values of expected.
struct round_trip_case {
	const char *name;
	std::vector<std::string> args;
	std::vector<std::string> env;
	pair_list expected; // exactly these pairs, in this order ("@": the directory)
};

// Every pair is given; --no-parents where the parents are not the point.
const round_trip_case g_round_trips[] = {
    {"expose",
     {"--expose", "@/a", "--no-parents", "--no-tree-servers", "--no-invisible", "--no-carry-out"},
     {},
     {{'E', "@/a"}}},
    {"every path key",
     {"--expose", "@/a", "--writable", "@/b", "--metadata", "@/b", "--deny", "@/a/x", "--read-only",
      "@/a/.git", "--undeletable", "@/b/keep", "--git-writable", "@/a/.git", "--no-parents",
      "--no-tree-servers", "--no-invisible", "--no-carry-out"},
     {},
     {{'E', "@/a"},
      {'W', "@/b"},
      {'M', "@/b"},
      {'D', "@/a/x"},
      {'X', "@/a/.git"},
      {'A', "@/b/keep"},
      {'G', "@/a/.git"}}},
    {"option=value form",
     {"--expose=@/a", "--no-parents", "--no-tree-servers", "--no-invisible", "--no-carry-out"},
     {},
     {{'E', "@/a"}}},
    {"a link gives its own name and where it leads",
     {"--expose", "@/link", "--no-parents", "--no-tree-servers", "--no-invisible",
      "--no-carry-out"},
     {},
     {{'E', "@/link"}, {'E', "@/a"}}},
    {"a writable link gives only its own name",
     {"--writable", "@/link", "--no-parents", "--no-tree-servers", "--no-invisible",
      "--no-carry-out"},
     {},
     {{'W', "@/link"}}},
    {"a writable link leads on with --follow-links, wherever it stands",
     {"--git-writable", "@/link", "--writable", "@/link", "--no-parents", "--no-tree-servers",
      "--no-invisible", "--no-carry-out", "--follow-links"},
     {},
     {{'G', "@/link"}, {'G', "@/a"}, {'W', "@/link"}, {'W', "@/a"}}},
    {"a link inside the path is resolved",
     {"--writable", "@/link/sub", "--no-parents", "--no-tree-servers", "--no-invisible",
      "--no-carry-out"},
     {},
     {{'W', "@/a/sub"}}},
    {"a denial keeps the name as written too",
     {"--deny", "@/here/a", "--no-parents", "--no-tree-servers", "--no-invisible",
      "--no-carry-out"},
     {},
     {{'D', "@/here/a"}, {'D', "@/a"}}},
    {"dots and slashes",
     {"--expose", "@//a/./../b/", "--no-parents", "--no-tree-servers", "--no-invisible",
      "--no-carry-out"},
     {},
     {{'E', "@/b"}}},
    {"relative to the working directory",
     {"--expose", "a", "--no-parents", "--no-tree-servers", "--no-invisible", "--no-carry-out"},
     {},
     {{'E', "@/a"}}},
    {"home expanded",
     {"--expose", "~/b", "--no-parents", "--no-tree-servers", "--no-invisible", "--no-carry-out"},
     {"HOME=@"},
     {{'E', "@/b"}}},
    {"parents are metadata only",
     {"--hidden-root", "@", "--writable", "@/a", "--no-tree-servers", "--no-invisible",
      "--no-carry-out"},
     {},
     {{'R', "@"}, {'W', "@/a"}, {'M', "@"}}},
    {"parents up to the root",
     {"--expose", "@/a", "--no-tree-servers", "--no-invisible", "--no-carry-out"},
     {},
     {{'E', "@/a"}, {'M', "@"}, {'M', "/tmp"}, {'M', "/"}}},
    {"exposed parents need no entry",
     {"--hidden-root", "/", "--hidden-root", "@", "--expose", "@", "--expose", "@/a",
      "--no-tree-servers", "--no-invisible", "--no-carry-out"},
     {},
     {{'R', "@"}, {'E', "@"}, {'E', "@/a"}}},
    {"nothing hidden, no parents",
     {"--hidden-root", "", "--expose", "@/a", "--no-tree-servers", "--no-invisible",
      "--no-carry-out"},
     {},
     {{'R', ""}, {'E', "@/a"}}},
    {"patterns and ports",
     {"--write-pattern", "^/x/.*\\.o$", "--allow-port", "8080", "--deny-port", "5432",
      "--allow-port", "1", "--deny-port", "65535", "--loopback-default", "allow",
      "--no-tree-servers", "--no-invisible", "--no-carry-out"},
     {},
     {{'P', "^/x/.*\\.o$"}, {'L', "8080"}, {'N', "5432"}, {'L', "1"}, {'N', "65535"}, {'H', "1"}}},
    {"loopback refused",
     {"--loopback-default", "refuse", "--no-tree-servers", "--no-invisible", "--no-carry-out"},
     {},
     {{'H', "0"}}},
    {"servers of the tree, invisible hidden paths and calls carried out by default",
     {},
     {},
     {{'O', "1"}, {'I', "1"}, {'C', "1"}}},
    {"hidden paths refused, not absent", {"--no-invisible"}, {}, {{'O', "1"}, {'C', "1"}}},
    {"calls judged and continued", {"--no-carry-out"}, {}, {{'O', "1"}, {'I', "1"}}},
    {"launcher, Landlock and report keys",
     {"--landlock-required", "--bind-to-launcher", "--report", "@/r.jsonl", "--report-only",
      "--no-tree-servers", "--no-invisible", "--no-carry-out"},
     {},
     {{'K', "1"}, {'B', "1"}, {'V', "@/r.jsonl"}, {'T', "1"}}},
    {"report to a descriptor, tree ends with the command",
     {"--report", "3", "--end-with-command", "--no-tree-servers", "--no-invisible",
      "--no-carry-out"},
     {},
     {{'V', "3"}, {'B', "2"}}},
    {"repeated entries once",
     {"--expose", "@/a", "--expose", "@/a/", "--no-parents", "--no-tree-servers", "--no-invisible",
      "--no-carry-out"},
     {},
     {{'E', "@/a"}}},
    {"families",
     {"--project", "@/a", "--with", "tmp,git,shm,python", "--no-parents", "--no-tree-servers",
      "--no-invisible", "--no-carry-out"},
     {"HOME=@/b"},
     {{'E', "@/a"},
      {'W', "@/a"},
      {'W', "@/a/.tmp"},
      {'G', "@/a"},
      {'E', "/dev/shm"},
      {'W', "/dev/shm"},
      {'W', "@/a/.pip-cache"}}},
};

TEST_F(tool_dir, encode_then_decode_gives_back_what_was_given)
{
	for (const round_trip_case &c : g_round_trips) {
		SCOPED_TRACE(c.name);
		// The lambda builds the full argument list before expand goes over it. d is also the
		// working directory, which the case with the bare path "a" relies on.
		result enc = tool(expand([&] {
					  std::vector<std::string> a = {"encode"};
					  a.insert(a.end(), c.args.begin(), c.args.end());
					  return a;
				  }()),
				  d, expand(c.env));
		// Without a text there is nothing to compare, so a failed encode ends the whole test here
		// and later cases are not run.
		ASSERT_EQ(enc.status, 0) << enc.err;
		std::string text = trim(enc.out);

		pair_list expected;
		// expand works on lists, so each value goes in as a list of one and comes out as element
		// 0.
		for (const auto &p : c.expected)
			expected.push_back({p.first, expand({p.second})[0]});
		// The sandbox's own decoder reads exactly the pairs given.
		EXPECT_EQ(pairs_of(text), expected);

		// decode shows each of them on its line, by name.
		result dec = tool({"decode", text});
		ASSERT_EQ(dec.status, 0) << dec.err;
		for (const auto &p : expected) {
			// An empty value, as --hidden-root "" gives, is printed as a pair of quotes; searching
			// for the bare value would match almost anything.
			std::string shown = p.second.empty() ? "\"\"" : p.second;
			bool found = false;
			size_t start = 0;
			// Goes through the output line by line. For a last line without a newline, end is
			// npos: substr then takes the rest, and start is set to the size, which ends the loop.
			while (start < dec.out.size()) {
				size_t end = dec.out.find('\n', start);
				std::string line = dec.out.substr(start, end - start);
				// A looser check than the one on pairs_of above, which has already settled order
				// and exact values: the line starts with the key, has the value after a space and
				// is not marked as ignored. On an empty line, line[0] is the terminating NUL and
				// matches no key.
				if (line[0] == p.first &&
				    line.find(" " + shown) != std::string::npos &&
				    line.find("ignored") == std::string::npos)
					found = true;
				start = end == std::string::npos ? dec.out.size() : end + 1;
			}
			EXPECT_TRUE(found) << p.first << " " << shown << " in:\n" << dec.out;
		}
	}
}

// A link that an earlier run planted in a writable tree (out -> /root, or
// the .tmp that --with tmp makes) does not make its target writable: the
// target is named in a warning and left out, and comes in only with
// --follow-links. The twins: a real directory, and an exposed link.
TEST_F(tool_dir, a_planted_link_does_not_make_its_target_writable)
{
	// "out" is reached by an explicit --writable and ".tmp" by the path that --with tmp derives
	// from the project, so both ways to a writable entry meet a link.
	ASSERT_EQ(symlink("/root", (d + "/a/out").c_str()), 0);
	ASSERT_EQ(symlink("/root", (d + "/a/.tmp").c_str()), 0);
	result enc =
	    tool(expand({"encode", "--project", "@/a", "--writable", "@/a/out", "--with", "tmp",
			 "--writable", "@/b", "--expose", "@/link", "--no-parents"}),
		 d);
	ASSERT_EQ(enc.status, 0) << enc.err;
	static sandbox_policy policy;
	decode_policy(trim(enc.out).c_str(), &policy);
	// The target must be missing while the link's own name is present: the entry is kept for the
	// name as given and is not carried over to where it leads.
	EXPECT_FALSE(contains(policy.writable, "/root"));
	EXPECT_TRUE(contains(policy.writable, d + "/a/out"));
	EXPECT_TRUE(contains(policy.writable, d + "/b"));
	EXPECT_TRUE(contains(policy.exposed, d + "/a"));
	EXPECT_TRUE(contains(policy.exposed, d + "/link"));
	// The warning names the option that brought the path in, the link and its target, so the
	// message can be traced back to one argument.
	EXPECT_NE(enc.err.find("--writable: " + d + "/a/out is a symbolic link to /root"),
		  std::string::npos)
	    << enc.err;
	EXPECT_NE(enc.err.find(d + "/a/.tmp is a symbolic link to /root"), std::string::npos)
	    << enc.err;
	// The warning also has to name the option that lets the target in.
	EXPECT_NE(enc.err.find("--follow-links"), std::string::npos) << enc.err;

	result followed = tool(expand({"encode", "--writable", "@/a/out", "--follow-links"}), d);
	ASSERT_EQ(followed.status, 0) << followed.err;
	// A record of its own, so that nothing left in policy by the first decode can affect this
	// check.
	static sandbox_policy with_links;
	decode_policy(trim(followed.out).c_str(), &with_links);
	EXPECT_TRUE(contains(with_links.writable, "/root"));
	// Following was asked for here, so the warning has to be gone as well.
	EXPECT_EQ(followed.err.find("symbolic link"), std::string::npos) << followed.err;
}

// Covers a step that pairs_of leaves out: decode_policy sorts the pairs into the fields of
// sandbox_policy, so an option has to arrive in the right list and not just under the right key.
TEST_F(tool_dir, the_sandbox_reads_the_encoded_record)
{
	// HOME is set to the scratch directory, so that the home of whoever runs the tests has no part
	// in the result.
	result enc =
	    tool(expand({"encode", "--project", "@/a", "--with", "git", "--expose", "@/link",
			 "--deny", "@/b", "--allow-port", "8080", "--write-pattern", "\\.o$"}),
		 d, {"HOME=" + d});
	ASSERT_EQ(enc.status, 0) << enc.err;
	// Never freed, as in the program: kept reachable for the leak checker.
	static sandbox_policy policy;
	decode_policy(trim(enc.out).c_str(), &policy);
	// No --hidden-root is given, so this is the default.
	EXPECT_STREQ(policy.hidden_root, "/");
	EXPECT_TRUE(contains(policy.exposed, d + "/a"));
	EXPECT_TRUE(contains(policy.exposed, d + "/link"));
	EXPECT_TRUE(contains(policy.writable, d + "/a"));
	// The project whole: clones and worktrees made in it have a .git too.
	EXPECT_TRUE(contains(policy.git_writable, d + "/a"));
	EXPECT_TRUE(contains(policy.denied_subtrees, d + "/b"));
	// Without --no-parents the directories above the entries are added as metadata only, from d up
	// to "/".
	EXPECT_TRUE(contains(policy.metadata_only, d));
	EXPECT_TRUE(contains(policy.metadata_only, "/"));
	// The count is asserted first, because items[0] may be read only when the list has an entry.
	ASSERT_EQ(policy.allowed_ports.count, 1u);
	EXPECT_EQ(policy.allowed_ports.items[0], 8080);
	ASSERT_EQ(policy.write_patterns.count, 1u);
	EXPECT_STREQ(policy.write_patterns.items[0], "\\.o$");
}

// --explain writes its reasons to standard error, while standard output still has to be a policy
// text that pairs_of can read. Each decoded pair is then looked up in the explanation as key,
// space and value, such as "W " followed by the path.
TEST_F(tool_dir, explain_gives_every_entry_a_reason)
{
	result enc =
	    tool(expand({"encode", "--project", "@/a", "--with", "tmp,stdio", "--explain"}), d);
	ASSERT_EQ(enc.status, 0) << enc.err;
	pair_list pairs = pairs_of(trim(enc.out));
	for (const auto &p : pairs) {
		std::string line = std::string(1, p.first) + " " + p.second;
		EXPECT_NE(enc.err.find(line), std::string::npos) << line << " in:\n" << enc.err;
	}
	EXPECT_NE(enc.err.find("TMPDIR=" + d + "/a/.tmp"), std::string::npos) << enc.err;
	// SetUp makes no .tmp, so if it exists now, encode has created it.
	struct stat st;
	EXPECT_EQ(stat((d + "/a/.tmp").c_str(), &st), 0) << "--with tmp creates the directory";
}

// SetUp makes neither "new" nor "new/dir". The path is encoded all the same, under its full name,
// and the status stays 0: a warning does not make encode fail.
TEST_F(tool_dir, a_missing_path_is_kept_with_a_warning)
{
	result enc = tool(expand({"encode", "--writable", "@/new/dir", "--no-parents",
				  "--no-tree-servers", "--no-invisible", "--no-carry-out"}));
	ASSERT_EQ(enc.status, 0) << enc.err;
	EXPECT_NE(enc.err.find("warning: --writable: " + d + "/new/dir does not exist"),
		  std::string::npos)
	    << enc.err;
	EXPECT_EQ(pairs_of(trim(enc.out)), (pair_list{{'W', d + "/new/dir"}}));
	// A second warning with a cause of its own: no entry exposes the path, so the W entry has no
	// effect. Creating the directory would not remove this one.
	EXPECT_NE(enc.err.find("warning: W " + d + "/new/dir is hidden, so it cannot be written"),
		  std::string::npos)
	    << enc.err;

	// Exposed, it is reachable: no such warning.
	result exposed = tool(expand({"encode", "--expose", "@", "--writable", "@/a"}));
	ASSERT_EQ(exposed.status, 0) << exposed.err;
	// The whole error output must be empty: @/a exists and lies below the exposed directory, so
	// neither of the two warnings applies.
	EXPECT_EQ(exposed.err, "");
}

TEST(tool, decode_marks_what_the_sandbox_ignores)
{
	// Pairs as a person might write them with printf.
	static const char raw[] = "L\0"
				  "0x50\0"
				  "L\0"
				  "443\0"
				  "Z\0"
				  "what\0"
				  "R\0"
				  "/a\0"
				  "R\0"
				  "/b\0"
				  "H\0"
				  "true\0"
				  "P\0"
				  "(\0";
	// The array has NULs between keys and values, so the length must be given, or the string would
	// end after the first "L". The - 1 drops the NUL that the language adds to the literal; the
	// one written after "(" stays and ends the last value.
	std::string text = base64(std::string(raw, sizeof(raw) - 1));
	result dec = tool({"decode", text});
	// Ignored entries are no error of decode: the status is 0 and the mark stands on the line of
	// the entry.
	ASSERT_EQ(dec.status, 0) << dec.err;
	// 0x50 is 80 in hexadecimal, which would be in range, but a port has to be written in decimal.
	EXPECT_NE(dec.out.find("L  allowed port       0x50  (ignored: not a port from 1 to 65535)"),
		  std::string::npos)
	    << dec.out;
	// The newline right after the value shows that this entry carries no mark.
	EXPECT_NE(dec.out.find("L  allowed port       443\n"), std::string::npos) << dec.out;
	EXPECT_NE(dec.out.find("Z  ?                  what  (ignored: unknown key)"),
		  std::string::npos)
	    << dec.out;
	// Of the two R pairs the later one, /b, takes effect, and the mark is put on the earlier one.
	EXPECT_NE(dec.out.find("R  hidden root        /a  (ignored: replaced by a later R)"),
		  std::string::npos)
	    << dec.out;
	// "true" is neither the "1" nor the "0" that encode writes. The line keeps the value as
	// written and adds in parentheses what it amounts to.
	EXPECT_NE(dec.out.find("H  loopback default   true (refuse)"), std::string::npos)
	    << dec.out;
	EXPECT_NE(
	    dec.out.find("P  write pattern      (  (ignored: not an extended regular expression"),
	    std::string::npos)
	    << dec.out;

	// From standard input too, with line breaks as base64 -w76 writes them.
	std::string wrapped = text.substr(0, 20) + "\n" + text.substr(20) + "\n";
	// "-" makes decode read the text from standard input, which run_command fills from wrapped.
	result piped = tool({"decode", "-"}, "", {}, wrapped);
	EXPECT_EQ(piped.status, 0) << piped.err;
	// The same text has to give the same output to the byte, so the added line breaks leave no
	// trace.
	EXPECT_EQ(piped.out, dec.out);
}

// Patterns beyond the bounds of matching: one line each, with the reason,
// at once; a bounded pattern beside them is shown as it is.
TEST(tool, decode_gives_the_reason_a_pattern_is_refused)
{
	std::string raw;
	// std::string("P", 2) takes the letter and the literal's own NUL, so each round appends P,
	// NUL, pattern, NUL. The first three patterns each break a different bound; x{0,255} sits
	// exactly on the limit, as only a count above 255 is refused.
	for (std::string pattern :
	     {std::string("(.*)(.*)(.*)\\3\\2\\1z"), "a" + std::string(22, '+'),
	      std::string("a{1,32767}"), std::string("x{0,255}")})
		raw += std::string("P", 2) + pattern + std::string(1, '\0');
	result dec = tool({"decode", base64(raw)});
	ASSERT_EQ(dec.status, 0) << dec.err;
	EXPECT_NE(dec.out.find("(.*)(.*)(.*)\\3\\2\\1z  (ignored: beyond the bounds of matching: a "
			       "back-reference: it cannot be matched in time linear in the path: "
			       "the sandbox exits 112)\n"),
		  std::string::npos)
	    << dec.out;
	EXPECT_NE(dec.out.find("(ignored: beyond the bounds of matching: a quantifier right after "
			       "another (stacked quantifiers): the sandbox exits 112)\n"),
		  std::string::npos)
	    << dec.out;
	EXPECT_NE(dec.out.find("a{1,32767}  (ignored: beyond the bounds of matching: a count above "
			       "255 in a counted repetition: the sandbox exits 112)\n"),
		  std::string::npos)
	    << dec.out;
	// The newline directly after the pattern shows that it is listed without a mark.
	EXPECT_NE(dec.out.find("x{0,255}\n"), std::string::npos) << dec.out;
}

// Lets Python's json module judge the output: json.load fails on malformed text, and the fields it
// prints are compared with what was given to encode.
TEST(tool, decode_json_is_json)
{
	if (access("/usr/bin/python3", X_OK) != 0)
		GTEST_SKIP() << "python3 is not installed";
	// The values contain what JSON has to escape, namely a quote, a backslash and a newline, and
	// also a two-byte UTF-8 character, which must come through intact.
	result enc = tool({"encode", "--expose", "/usr", "--expose", "/tmp/caf\xc3\xa9",
			   "--writable", "/tmp/a\"b\\c\nd", "--allow-port", "80", "--no-parents"});
	ASSERT_EQ(enc.status, 0) << enc.err;
	result dec = tool({"decode", "--json", trim(enc.out)});
	ASSERT_EQ(dec.status, 0) << dec.err;
	result py = run({"/usr/bin/python3", "-c",
			 "import json, sys; d = json.load(sys.stdin); "
			 "print(d['hidden_root'], d['exposed'], d['writable'], d['allowed_ports'], "
			 "d['loopback_default'], d['tree_servers'], d['invisible'], d['ignored'])"},
			"", {}, dec.out);
	ASSERT_EQ(py.status, 0) << py.err << dec.out;
	// Python prints list items in its own quoted form, so the single backslash shows as two and
	// the newline as \n. The False and the two 1s are defaults, as no option was given for them,
	// and the empty list says that no entry was ignored.
	EXPECT_EQ(py.out, "/ ['/usr', '/tmp/café'] ['/tmp/a\"b\\\\c\\nd'] [80] False 1 1 []\n");
}

// A value that is not well-formed UTF-8 is written byte by byte as \u00XX,
// as the refusal report writes it: a reader gets back the bytes, and never
// an overlong '/', a surrogate or a code point no decoder accepts.
TEST(tool, decode_json_escapes_every_byte_of_a_value_that_is_not_utf8)
{
	const struct {
		std::string value;
		const char *json;
	} cases[] = {
	    {"/tmp/caf\xc3\xa9", "\"/tmp/caf\xc3\xa9\""},	    // well-formed: as it is
	    {"/tmp/\xf0\x9f\x98\x80", "\"/tmp/\xf0\x9f\x98\x80\""}, // 4 bytes
	    {"/tmp/\xc0\xaf", "\"/tmp/\\u00c0\\u00af\""},	    // overlong '/'
	    {"/tmp/\xe0\x80\xaf", "\"/tmp/\\u00e0\\u0080\\u00af\""},
	    {"/tmp/\xed\xa0\x80", "\"/tmp/\\u00ed\\u00a0\\u0080\""}, // surrogate
	    {"/tmp/\xf5\x80\x80\x80", "\"/tmp/\\u00f5\\u0080\\u0080\\u0080\""},
	    {"/tmp/\xf4\x90\x80\x80", "\"/tmp/\\u00f4\\u0090\\u0080\\u0080\""},
	    {"/tmp/caf\xc3\xa9\xff", "\"/tmp/caf\\u00c3\\u00a9\\u00ff\""}, // one bad byte
	};
	for (const auto &c : cases) {
		// The pair is put together by hand as E, NUL, value, NUL, so the bytes reach decode just
		// as listed, without passing through encode.
		std::string raw = std::string("E", 2) + c.value + std::string(1, '\0');
		result dec = tool({"decode", "--json", base64(raw)});
		ASSERT_EQ(dec.status, 0) << dec.err;
		EXPECT_NE(dec.out.find(c.json), std::string::npos) << c.json << "\n" << dec.out;
	}
}

// env goes to enter_place, so "HOME" alone unsets the variable. message is a part of the expected
// error output, not the whole of it.
struct bad_input_case {
	std::vector<std::string> args;
	std::vector<std::string> env;
	int status;
	const char *message;
};

// Status 2 goes with a command line wrong in form, such as an unknown option, and 1 with a refused
// value, such as port 65536. Offsets count from 0 and include spaces: in "Ug AA!" the "!" is at 5.
// Padding may be left out: the three characters of "UgA" carry 18 bits, enough for two bytes, so
// it is accepted. In "UgAAR" the fifth character stands alone with 6 bits, less than a byte.
const bad_input_case g_bad_inputs[] = {
    {{}, {}, 2, "usage: sandbox-policy encode"},
    {{"frobnicate"}, {}, 2, "unknown subcommand \"frobnicate\""},
    {{"encode", "--exposed", "/usr"}, {}, 2, "unknown option \"--exposed\""},
    {{"encode", "--expose"}, {}, 2, "--expose needs a value"},
    {{"encode", "--allow-port", "0"}, {}, 1, "--allow-port: bad port \"0\""},
    {{"encode", "--allow-port", "65536"}, {}, 1, "bad port \"65536\""},
    {{"encode", "--allow-port", "80x"}, {}, 1, "bad port \"80x\""},
    {{"encode", "--allow-port", " 80"}, {}, 1, "bad port \" 80\""},
    {{"encode", "--deny-port", "-1"}, {}, 1, "--deny-port: bad port \"-1\""},
    {{"encode", "--deny-port", ""}, {}, 1, "bad port \"\""},
    {{"encode", "--expose", ""}, {}, 1, "--expose: the path is empty"},
    {{"encode", "--writable", "~/x"}, {"HOME"}, 1, "~/x: not an absolute path after expanding ~"},
    {{"encode", "--writable", "~/x"},
     {"HOME=relative"},
     1,
     "not an absolute path after expanding ~"},
    {{"encode", "--expose", "~nosuchuser-here/x"}, {}, 1, "not an absolute path after expanding ~"},
    {{"encode", "--expose", "/" + std::string(4100, 'x')}, {}, 1, "longer than 4095 bytes"},
    {{"encode", "--write-pattern", "("}, {}, 1, "\"(\" is not an extended regular expression"},
    {{"encode", "--write-pattern", "(.*)(.*)(.*)\\3\\2\\1z"},
     {},
     1,
     "is refused: a back-reference"},
    {{"encode", "--write-pattern", "a{1,32767}"}, {}, 1, "is refused: a count above 255"},
    {{"encode", "--write-pattern", "a" + std::string(22, '+')},
     {},
     1,
     "is refused: a quantifier right after another"},
    {{"encode", "--loopback-default", "yes"}, {}, 1, "give allow or refuse"},
    {{"encode", "--with", "tmp,perl"}, {}, 2, "unknown family \"perl\""},
    {{"encode", "--with", "git"}, {}, 1, "--with git: needs --project"},
    {{"encode", "--project", "/tmp", "--project", "/usr"}, {}, 2, "--project given twice"},
    {{"encode", "--report-only"}, {}, 2, "--report-only needs --report"},
    {{"decode"}, {}, 2, "usage: sandbox-policy decode"},
    {{"decode", "--yaml", "UgAA"}, {}, 2, "unknown option \"--yaml\""},
    {{"decode", "UgAA", "UgAA"}, {}, 2, "one policy text at a time"},
    {{"decode", "/home/u/my-src"}, {}, 1, "not base64: \"-\" at offset 10"},
    {{"decode", "UgA"}, {}, 0, ""},
    {{"decode", "UgAAR"}, {}, 1, "cannot encode whole bytes"},
    {{"decode", "Ug AA!"}, {}, 1, "not base64: \"!\" at offset 5"},
};

TEST(tool, bad_input_is_refused_with_a_message)
{
	for (const bad_input_case &c : g_bad_inputs) {
		std::string shown;
		// Each argument is cut to 40 characters for the trace, since one of them is a path of
		// 4101.
		for (const std::string &a : c.args)
			shown += (shown.empty() ? "" : " ") + a.substr(0, 40);
		SCOPED_TRACE(shown);
		result r = tool(c.args, "/tmp", c.env);
		// EXPECT rather than ASSERT, so one failing case does not hide the ones after it.
		EXPECT_EQ(r.status, c.status) << r.err;
		// The accepted case has an empty message, which find reports at position 0, so for that
		// case this check holds whatever was printed.
		EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
		// The accepted case is left out here, as a successful decode does write to standard
		// output.
		if (c.status != 0) {
			EXPECT_EQ(r.out, "") << "nothing on standard output when refused";
		}
	}
}

} // namespace

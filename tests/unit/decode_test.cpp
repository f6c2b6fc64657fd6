// Decoding of the --policy text into the policy record: base64, the pair
// walk with its lenient corners, list growth, and the two ways it can end
// the launcher.
#include <gtest/gtest.h>

#include <regex.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

#include <string>

#include "policy/policy.h"
#include "base64.h"
#include "policy/policy_keys.h"

namespace
{

void append_escaped(std::string *out, const char *s)
{
	for (; *s; s++) {
		unsigned char c = (unsigned char)*s;
		if (c < 0x20 || c >= 0x7f || c == '\\') {
			char hex[8];
			snprintf(hex, sizeof(hex), "\\x%02x", c);
			*out += hex;
		} else {
			*out += (char)c;
		}
	}
}

void dump_list(std::string *out, char key, const str_list *list)
{
	if (list->count == 0)
		return;
	*out += key;
	*out += "=[";
	for (uint64_t i = 0; i < list->count; i++) {
		if (i > 0)
			*out += '|';
		append_escaped(out, list->items[i]);
	}
	*out += "];";
}

void dump_ports(std::string *out, char key, const port_list *list)
{
	if (list->count == 0)
		return;
	*out += key;
	*out += "=[";
	for (uint64_t i = 0; i < list->count; i++) {
		if (i > 0)
			*out += ',';
		*out += std::to_string(list->items[i]);
	}
	*out += "];";
}

// Every field of the record in declaration order, leaving out those that
// hold their default, so "" is the default record and any stray field shows.
std::string dump_policy(const sandbox_policy *p)
{
	std::string out;

	if (p->hidden_root == NULL || strcmp(p->hidden_root, "/") != 0) {
		out += "R=";
		if (p->hidden_root == NULL)
			out += "(null)";
		else
			append_escaped(&out, p->hidden_root);
		out += ';';
	}
	dump_list(&out, 'E', &p->exposed);
	dump_list(&out, 'M', &p->metadata_only);
	dump_list(&out, 'D', &p->denied_subtrees);
	dump_list(&out, 'F', &p->denied_exact);
	if (p->denied_single == NULL || p->denied_single[0] != 0) {
		out += "S=";
		if (p->denied_single == NULL)
			out += "(null)";
		else
			append_escaped(&out, p->denied_single);
		out += ';';
	}
	dump_list(&out, 'W', &p->writable);
	dump_list(&out, 'P', &p->write_patterns);
	dump_list(&out, 'X', &p->read_only);
	dump_list(&out, 'A', &p->undeletable);
	dump_ports(&out, 'L', &p->allowed_ports);
	dump_list(&out, 'G', &p->git_writable);
	if (p->loopback_default != 0)
		out += "H=" + std::to_string(p->loopback_default) + ";";
	dump_ports(&out, 'N', &p->denied_ports);
	if (p->tree_binding != 0)
		out += "B=" + std::to_string(p->tree_binding) + ";";
	if (p->tree_servers != 0)
		out += "O=" + std::to_string(p->tree_servers) + ";";
	if (p->landlock_required != 0)
		out += "K=" + std::to_string(p->landlock_required) + ";";
	return out;
}

void free_list(str_list *list)
{
	for (uint64_t i = 0; i < list->count; i++)
		free(list->items[i]);
	free(list->items);
}

// The program never frees its record; the tests do, so that the sanitizer
// build's leak check stays meaningful.
void free_policy(sandbox_policy *p)
{
	for (uint64_t i = 0; p->write_regexes != NULL && i < p->write_patterns.count; i++)
		regfree(&p->write_regexes[i]);
	free(p->write_regexes);
	// Every field a key fills, by its kind: nothing the table adds is left.
	for (int i = 0; i < POLICY_KEY_COUNT; i++) {
		char *field = (char *)p + policy_keys[i].field;
		switch (policy_keys[i].kind) {
		case KEY_SUBTREES:
		case KEY_EXACT:
		case KEY_PATTERNS: free_list((str_list *)field); break;
		case KEY_PORTS: free(((port_list *)field)->items); break;
		case KEY_PATH:
		case KEY_TEXT: free(*(char **)field); break;
		case KEY_NUMBER: break;
		}
	}
}

void expect_list_shape(const char *name, const str_list *list)
{
	SCOPED_TRACE(name);
	EXPECT_LE(list->count, list->capacity);
	if (list->capacity == 0) {
		EXPECT_EQ(nullptr, list->items);
	}
}

// Decoded bytes may hold NULs, so rows carry their length; "\0" is always
// ended by a literal break so that a following digit is not read as octal.
#define RAW(s) s, sizeof(s) - 1

// clang-format off
static const struct {
	const char *name;
	const char *text; // used as it stands when not NULL
	const char *raw;  // otherwise these bytes are encoded
	size_t raw_len;
	const char *want;
} decode_cases[] = {
	{ "empty text", "", NULL, 0, "" },
	{ "only characters outside the alphabet", "!!-- __\n\t==@@\xc3\xa9", NULL, 0, "" },
	{ "R with empty value turns hiding off", NULL, RAW("R\0"), "R=;" },
	{ "R without its NUL is ignored", NULL, RAW("R"), "" },
	{ "dangling last key after a pair", NULL, RAW("W\0" "/w\0" "X"), "W=[/w];" },
	{ "leading NUL shifts the pairing", NULL, RAW("\0" "X\0" "W\0" "/w\0"), "W=[/w];" },
	{ "same bytes without the leading NUL", NULL, RAW("X\0" "W\0" "/w\0"), "X=[W];" },
	{ "multi-letter, lower-case and unknown keys", NULL,
	  RAW("RR\0" "/a\0" "r\0" "/b\0" "Z\0" "/c\0" "w\0" "/d\0" "E\0" "/e\0"), "E=[/e];" },
	{ "empty key between pairs", NULL, RAW("E\0" "/e\0" "\0" "W\0" "X\0" "/x\0"),
	  "E=[/e];X=[/x];" },
	{ "accepted port texts", NULL,
	  RAW("L\0" "80\0" "L\0" " 443\0" "L\0" "+22\0" "L\0" "8080abc\0" "N\0" "1\0" "N\0" "65535\0"),
	  "L=[80,443,22,8080];N=[1,65535];" },
	{ "rejected port texts", NULL,
	  RAW("L\0" "0\0" "L\0" "-1\0" "L\0" "65536\0" "L\0" "0x50\0" "N\0" "abc\0" "N\0" "\0"
	      "N\0" " \0" "N\0" "99999999999999999999\0"),
	  "" },
	{ "port 0x50 is read as 0", NULL, RAW("N\0" "0x50\0"), "" },
	{ "ports keep order and duplicates", NULL, RAW("N\0" "22\0" "N\0" "7\0" "N\0" "22\0"),
	  "N=[22,7,22];" },
	{ "H exactly 1", NULL, RAW("H\0" "1\0"), "H=1;" },
	{ "H true", NULL, RAW("H\0" "true\0"), "" },
	{ "H 01", NULL, RAW("H\0" "01\0"), "" },
	{ "H 1 and a blank", NULL, RAW("H\0" "1 \0"), "" },
	{ "H empty", NULL, RAW("H\0" "\0"), "" },
	{ "last H wins, 1 then 0", NULL, RAW("H\0" "1\0" "H\0" "0\0"), "" },
	{ "last H wins, 0 then 1", NULL, RAW("H\0" "0\0" "H\0" "1\0"), "H=1;" },
	{ "H 1 without its NUL", NULL, RAW("H\0" "1"), "H=1;" },
	{ "B 1", NULL, RAW("B\0" "1\0"), "B=1;" },
	{ "B 2", NULL, RAW("B\0" "2\0"), "B=2;" },
	{ "B other values bind nothing", NULL, RAW("B\0" "3\0" "B\0" "0\0"), "" },
	{ "B true", NULL, RAW("B\0" "true\0"), "" },
	{ "B 2 and a blank", NULL, RAW("B\0" "2 \0"), "" },
	{ "B empty", NULL, RAW("B\0" "\0"), "" },
	{ "last B wins, 2 then 1", NULL, RAW("B\0" "2\0" "B\0" "1\0"), "B=1;" },
	{ "last B wins, 1 then junk", NULL, RAW("B\0" "1\0" "B\0" "x\0"), "" },
	{ "O exactly 1", NULL, RAW("O\0" "1\0"), "O=1;" },
	{ "O true", NULL, RAW("O\0" "true\0"), "" },
	{ "O 1 and a blank", NULL, RAW("O\0" "1 \0"), "" },
	{ "last O wins, 1 then 0", NULL, RAW("O\0" "1\0" "O\0" "0\0"), "" },
	{ "O beside H", NULL, RAW("H\0" "1\0" "O\0" "1\0"), "H=1;O=1;" },
	{ "K exactly 1", NULL, RAW("K\0" "1\0"), "K=1;" },
	{ "K 0", NULL, RAW("K\0" "0\0"), "" },
	{ "K yes", NULL, RAW("K\0" "yes\0"), "" },
	{ "K empty", NULL, RAW("K\0" "\0"), "" },
	{ "last K wins, 1 then 0", NULL, RAW("K\0" "1\0" "K\0" "0\0"), "" },
	{ "last K wins, 0 then 1", NULL, RAW("K\0" "0\0" "K\0" "1\0"), "K=1;" },
	{ "two R pairs, the second wins", NULL, RAW("R\0" "/a\0" "R\0" "/b\0"), "R=/b;" },
	{ "two S pairs, the second wins", NULL, RAW("S\0" "/a\0" "S\0" "/b/c\0"), "S=/b/c;" },
	{ "last value without its NUL is whole", NULL, RAW("E\0" "/e\0" "W\0" "/tmp/w"),
	  "E=[/e];W=[/tmp/w];" },
	{ "entries stored byte for byte", NULL,
	  RAW("E\0" "/a/\0" "E\0" "rel/../x\0" "E\0" "\0" "E\0" "/a/\0"),
	  "E=[/a/|rel/../x||/a/];" },
	{ "every key once", NULL,
	  RAW("A\0" "/a\0" "D\0" "/d\0" "E\0" "/e\0" "F\0" "/f\0" "G\0" "/g\0" "H\0" "1\0"
	      "L\0" "8080\0" "M\0" "/m\0" "N\0" "22\0" "P\0" "^/tmp/\0" "R\0" "/r\0"
	      "S\0" "/s\0" "W\0" "/w\0" "X\0" "/x\0"),
	  "R=/r;E=[/e];M=[/m];D=[/d];F=[/f];S=/s;W=[/w];P=[^/tmp/];X=[/x];A=[/a];"
	  "L=[8080];G=[/g];H=1;N=[22];" },
	// "UgA=" is R and its NUL; its "=" is skipped, so the next text's bits
	// continue two bits into a byte and R's value is what they make.
	{ "joined encodings decode as one bit stream", "UgA=RQAvZQA=", NULL, 0,
	  "R=\\x11@\\x0b\\xd9@;" },
	{ "joined encodings without fill characters", "VwAvYWIARQAvZQA=", NULL, 0,
	  "E=[/e];W=[/ab];" },
	{ "strangers inside the text are skipped", "R\nQ A-v_Z\xc3\xa9QA", NULL, 0, "E=[/e];" },
};
// clang-format on

TEST(decode_policy, table)
{
	for (const auto &row : decode_cases) {
		SCOPED_TRACE(row.name);
		std::string text =
		    row.text != NULL ? row.text : base64(std::string(row.raw, row.raw_len));
		sandbox_policy policy;
		memset(&policy, 0x5a, sizeof(policy)); // decode must not rely on a zeroed record
		decode_policy(text.c_str(), &policy);
		EXPECT_EQ(row.want, dump_policy(&policy));
		EXPECT_EQ(policy.write_patterns.count == 0, policy.write_regexes == NULL);
		expect_list_shape("exposed", &policy.exposed);
		expect_list_shape("writable", &policy.writable);
		expect_list_shape("write_patterns", &policy.write_patterns);
		if (policy.allowed_ports.count == 0) {
			EXPECT_EQ(nullptr, policy.allowed_ports.items);
		}
		if (policy.denied_ports.count == 0) {
			EXPECT_EQ(nullptr, policy.denied_ports.items);
		}
		free_policy(&policy);
	}
}

// Every key of the table, given the value "1", fills the field its row
// names, as its kind reads it; a key left out decodes as a pair with its
// default would.
TEST(decode_policy, each_key_fills_its_field_and_defaults_as_a_pair)
{
	for (int i = 0; i < POLICY_KEY_COUNT; i++) {
		const policy_key &k = policy_keys[i];
		SCOPED_TRACE(std::string(1, k.letter));
		const char raw[] = {k.letter, 0, '1', 0};
		sandbox_policy given, missing;
		decode_policy(base64(std::string(raw, sizeof(raw))).c_str(), &given);
		decode_policy("", &missing);
		const char *g = (const char *)&given + k.field,
			   *m = (const char *)&missing + k.field;
		switch (k.kind) {
		case KEY_SUBTREES:
		case KEY_EXACT:
		case KEY_PATTERNS:
			ASSERT_EQ(1u, ((const str_list *)g)->count);
			EXPECT_STREQ("1", ((const str_list *)g)->items[0]);
			EXPECT_EQ(0u, ((const str_list *)m)->count);
			break;
		case KEY_PORTS:
			ASSERT_EQ(1u, ((const port_list *)g)->count);
			EXPECT_EQ(1, ((const port_list *)g)->items[0]);
			EXPECT_EQ(0u, ((const port_list *)m)->count);
			break;
		case KEY_PATH:
		case KEY_TEXT:
			EXPECT_STREQ("1", *(char *const *)g);
			if (k.default_value != nullptr) {
				EXPECT_STREQ(k.default_value, *(char *const *)m);
			} else {
				EXPECT_EQ(nullptr, *(char *const *)m);
			}
			break;
		case KEY_NUMBER:
			EXPECT_EQ(1, *(const int *)g);
			EXPECT_EQ(0, *(const int *)m);
			break;
		}
		free_policy(&given);
		free_policy(&missing);
	}
}

TEST(decode_policy, patterns_compiled_in_order)
{
	// clang-format off
	static const char raw[] = "P\0" "tmp\0" "P\0" "^/var/log/[a-z]+\\.log$\0";
	// clang-format on
	std::string text = base64(std::string(raw, sizeof(raw) - 1));
	sandbox_policy policy;

	decode_policy(text.c_str(), &policy);
	ASSERT_EQ(2u, policy.write_patterns.count);
	ASSERT_NE(nullptr, policy.write_regexes);
	EXPECT_EQ(0, regexec(&policy.write_regexes[0], "/home/x/tmpfile", 0, NULL, 0));
	EXPECT_NE(0, regexec(&policy.write_regexes[0], "/var/log/app.log", 0, NULL, 0));
	EXPECT_EQ(0, regexec(&policy.write_regexes[1], "/var/log/app.log", 0, NULL, 0));
	EXPECT_NE(0, regexec(&policy.write_regexes[1], "/var/log/app.log.1", 0, NULL, 0));
	free_policy(&policy);
}

// The launcher ends with 112 on this error (failure_status tests).
TEST(decode_policy, bad_pattern_is_an_error)
{
	// clang-format off
	static const char raw[] = "P\0" "ok\0" "P\0" "(\0" "W\0" "/w\0";
	// clang-format on
	std::string text = base64(std::string(raw, sizeof(raw) - 1));
	sandbox_policy policy;

	EXPECT_EQ(POLICY_BAD_PATTERN, decode_policy(text.c_str(), &policy));
	free_policy(&policy);
}

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ASAN 1
#endif
#endif

// Caps the address space a little above what the process maps now, so the
// next large allocation fails at once.
void limit_address_space(void)
{
	FILE *f = fopen("/proc/self/status", "r");
	char line[256];
	unsigned long vm_kb = 0;

	while (f != NULL && fgets(line, sizeof(line), f) != NULL) {
		if (sscanf(line, "VmSize: %lu kB", &vm_kb) == 1)
			break;
	}
	if (f != NULL)
		fclose(f);
	struct rlimit lim;
	lim.rlim_cur = (vm_kb + 16 * 1024) * 1024;
	lim.rlim_max = lim.rlim_cur;
	if (vm_kb == 0 || setrlimit(RLIMIT_AS, &lim) != 0)
		_exit(3);
}

class exhausted_memory : public testing::Test
{
      protected:
	void SetUp() override
	{
#ifdef UNDER_ASAN
		GTEST_SKIP() << "the address sanitizer reserves address space of its own";
#endif
	}
};

// Each child ends with 0 when the call reported exhausted memory, 1 when
// it did not; the launcher turns the decoder's error into 111
// (failure_status tests).
TEST_F(exhausted_memory, decode_buffer_is_no_memory)
{
	// 64 MiB of text needs a 64 MiB decode buffer.
	std::string text(64u << 20, 'A');

	EXPECT_EXIT(
	    {
		    limit_address_space();
		    sandbox_policy policy;
		    exit(decode_policy(text.c_str(), &policy) == POLICY_NO_MEMORY ? 0 : 1);
	    },
	    testing::ExitedWithCode(0), "");
}

TEST_F(exhausted_memory, str_list_push_copy_is_no_memory)
{
	std::string big(64u << 20, 'x');

	EXPECT_EXIT(
	    {
		    str_list list = {};
		    str_list_push(&list, "/small");
		    limit_address_space();
		    exit(str_list_push(&list, big.c_str()) == -1 && list.count == 1 ? 0 : 1);
	    },
	    testing::ExitedWithCode(0), "");
}

// A full list that would have to grow to 2^41 slots.
void push_onto_huge_str_list(void)
{
	str_list list;
	list.items = static_cast<char **>(malloc(sizeof(char *)));
	list.count = 1ull << 40;
	list.capacity = 1ull << 40;
	limit_address_space();
	exit(str_list_push(&list, "/x") == -1 && list.count == 1ull << 40 ? 0 : 1);
}

void push_onto_huge_port_list(void)
{
	port_list list;
	list.items = NULL;
	list.count = 1ull << 40;
	limit_address_space();
	exit(port_list_push(&list, 80) == -1 && list.count == 1ull << 40 ? 0 : 1);
}

TEST_F(exhausted_memory, str_list_push_growth_is_no_memory)
{
	EXPECT_EXIT(push_onto_huge_str_list(), testing::ExitedWithCode(0), "");
}

TEST_F(exhausted_memory, port_list_push_is_no_memory)
{
	EXPECT_EXIT(push_onto_huge_port_list(), testing::ExitedWithCode(0), "");
}

TEST(str_list_push, growth_16_then_doubling)
{
	str_list list = {};
	char name[32];

	for (int i = 0; i < 70; i++) {
		snprintf(name, sizeof(name), "/e%d", i);
		str_list_push(&list, name);
		ASSERT_EQ((uint64_t)i + 1, list.count);
		uint64_t want = i < 16 ? 16 : i < 32 ? 32 : i < 64 ? 64 : 128;
		ASSERT_EQ(want, list.capacity) << "after " << i + 1 << " pushes";
	}
	for (int i = 0; i < 70; i++) {
		snprintf(name, sizeof(name), "/e%d", i);
		EXPECT_STREQ(name, list.items[i]);
	}
	free_list(&list);
}

TEST(str_list_push, stores_a_private_copy)
{
	str_list list = {};
	char name[] = "/home/a";

	str_list_push(&list, name);
	str_list_push(&list, name);
	name[1] = 'X';
	EXPECT_NE(name, list.items[0]);
	EXPECT_NE(list.items[0], list.items[1]);
	EXPECT_STREQ("/home/a", list.items[0]);
	EXPECT_STREQ("/home/a", list.items[1]);
	free_list(&list);
}

TEST(port_list_push, appends_in_order)
{
	port_list list = {};
	static const int ports[] = {443, 22, 443, 65535, 1};

	for (size_t i = 0; i < sizeof(ports) / sizeof(ports[0]); i++) {
		port_list_push(&list, ports[i]);
		ASSERT_EQ(i + 1, list.count);
	}
	for (size_t i = 0; i < sizeof(ports) / sizeof(ports[0]); i++)
		EXPECT_EQ(ports[i], list.items[i]);
	free(list.items);
}

// clang-format off
static const struct {
	const char *text;
	const char *want;
	size_t want_len;
} base64_cases[] = {
	{ "", "", 0 },
	{ "TWFu", "Man", 3 },
	{ "TWE=", "Ma", 2 },
	{ "TWE", "Ma", 2 },
	{ "TQ==", "M", 1 },
	{ "T", "", 0 },
	{ "AA==", "\0", 1 },
	{ "+/+/", "\xfb\xff\xbf", 3 },
	{ " T\tW\r\nF-u_", "Man", 3 },
	{ "=TW=Fu=", "Man", 3 },
	{ "\xc3\xa9TWFu\xff", "Man", 3 },
	// the "=" of the first text does not end the data
	{ "TQ==TWFu", "M\x04\xd6\x16", 4 },
};
// clang-format on

TEST(base64_decode, table)
{
	for (const auto &row : base64_cases) {
		SCOPED_TRACE(row.text);
		size_t size = strlen(row.text) + 1;
		unsigned char *out = static_cast<unsigned char *>(malloc(size));
		memset(out, 0x5a, size);
		size_t n = base64_decode(row.text, out);
		ASSERT_EQ(row.want_len, n);
		EXPECT_EQ(0, memcmp(row.want, out, n));
		EXPECT_EQ(0, out[n]);
		free(out);
	}
}

} // namespace

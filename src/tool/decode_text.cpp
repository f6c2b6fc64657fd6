// sandbox-policy decode: a policy text as readable lines or as JSON. The
// pairs are walked and base64 decoded by the sandbox's own decoder; what
// this file adds is only how they are shown, and which pairs the sandbox
// passes over.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "commands.h"
#include "policy/pattern_bounds.h"
#include "policy/policy.h"
#include "supervision/report_json.h"
#include "policy/policy_keys.h"
#include "tool_text.h"

namespace
{

struct pair {
	std::string key;
	std::string value;
	std::string ignored; // why the sandbox passes the pair over, "" when it does not
};

void collect_pair(const char *key, size_t key_len, const char *value, void *ctx)
{
	std::vector<pair> *pairs = static_cast<std::vector<pair> *>(ctx);

	pairs->push_back(pair{std::string(key, key_len), value, ""});
}

// Marks the pairs the sandbox does not use: unknown keys, ports it does not
// read as 1..65535, patterns it cannot compile, and one-value keys given
// again later.
void mark_ignored(std::vector<pair> *pairs)
{
	for (size_t i = 0; i < pairs->size(); i++) {
		pair &p = (*pairs)[i];
		const policy_key *k = p.key.size() == 1 ? find_policy_key(p.key[0]) : nullptr;
		if (k == nullptr) {
			p.ignored = "unknown key";
			continue;
		}
		if (k->kind == KEY_PORTS && parse_policy_port(p.value.c_str()) == 0)
			p.ignored = "not a port from 1 to 65535";
		if (k->kind == KEY_PATTERNS) {
			regex_t re;
			char why[PATTERN_WHY_SIZE];
			int rc = compile_write_pattern(&re, p.value.c_str());
			if (rc == WRITE_PATTERN_UNBOUNDED &&
			    check_write_pattern_bounds(p.value.c_str(), why, sizeof(why)) != 0)
				p.ignored = std::string("beyond the bounds of matching: ") + why +
					    ": the sandbox exits 112";
			else if (rc != 0)
				p.ignored =
				    "not an extended regular expression: the sandbox exits 112";
			else
				regfree(&re);
		}
		if (key_takes_one_value(k->kind)) {
			for (size_t j = i + 1; j < pairs->size(); j++) {
				if ((*pairs)[j].key == p.key)
					p.ignored = "replaced by a later " + p.key;
			}
		}
	}
}

// Only the base64 alphabet, "=" and white space; enough characters for
// whole bytes. The sandbox itself skips anything else without a word,
// which would hide a mistake here.
int check_base64(const std::string &text)
{
	size_t digits = 0;

	for (size_t i = 0; i < text.size(); i++) {
		unsigned char c = (unsigned char)text[i];
		if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
		    c == '+' || c == '/') {
			digits++;
		} else if (c != '=' && c != ' ' && c != '\t' && c != '\n' && c != '\r') {
			if (c >= 0x21 && c < 0x7f)
				tool_error("decode: not base64: \"%c\" at offset %zu", c, i);
			else
				tool_error("decode: not base64: byte 0x%02x at offset %zu", c, i);
			return -1;
		}
	}
	if (digits % 4 == 1) {
		tool_error("decode: not base64: %zu characters cannot encode whole bytes (cut "
			   "short?)",
			   digits);
		return -1;
	}
	return 0;
}

// A value for a line of text: control bytes escaped, so that every pair
// stays on its line. A "\" stays as it is: patterns are read as written.
std::string text_escape(const std::string &s)
{
	std::string out;
	char hex[8];

	for (unsigned char c : s) {
		if (c < 0x20 || c == 0x7f) {
			snprintf(hex, sizeof(hex), "\\x%02x", c);
			out += hex;
		} else {
			out += (char)c;
		}
	}
	return out;
}

// A JSON string. When the bytes are not all well-formed UTF-8 (by the
// report's check), every byte above 0x7f becomes \u00XX, one per byte.
std::string json_string(const std::string &s)
{
	std::string out = "\"";
	bool utf8 = is_utf8(s.data(), s.size());
	char hex[8];

	for (unsigned char c : s) {
		if (c == '"' || c == '\\') {
			out += '\\';
			out += (char)c;
		} else if (c < 0x20 || c == 0x7f || (c >= 0x80 && !utf8)) {
			snprintf(hex, sizeof(hex), "\\u%04x", c);
			out += hex;
		} else {
			out += (char)c;
		}
	}
	return out + "\"";
}

void print_text(const std::vector<pair> &pairs, bool unterminated)
{
	for (const policy_key *k = policy_keys; k < policy_keys + POLICY_KEY_COUNT; k++) {
		bool given = false;
		for (const pair &p : pairs)
			given = given || p.key == std::string(1, k->letter);
		if (!given && k->default_value != nullptr && k->default_value[0] != '\0') {
			std::string shown = k->default_value;
			if (k->letter == 'H')
				shown += " (refuse)";
			printf("%c  %-18s %s  (default)\n", k->letter, k->name, shown.c_str());
		}
	}
	for (const pair &p : pairs) {
		const policy_key *k = p.key.size() == 1 ? find_policy_key(p.key[0]) : nullptr;
		std::string shown = p.value.empty() ? "\"\"" : text_escape(p.value);
		// The sandbox allows with H only for the value "1".
		if (k != nullptr && k->letter == 'H')
			shown += p.value == "1" ? " (allow)" : " (refuse)";
		if (k != nullptr && k->letter == 'R' && p.value.empty())
			shown += " (nothing hidden)";
		printf("%s  %-18s %s", text_escape(p.key).c_str(), k != nullptr ? k->name : "?",
		       shown.c_str());
		if (!p.ignored.empty())
			printf("  (ignored: %s)", p.ignored.c_str());
		printf("\n");
	}
	if (unterminated)
		printf("# the data does not end with a NUL: a last key alone is ignored, a last "
		       "value is taken whole\n");
}

void print_json(const std::vector<pair> &pairs)
{
	const char *sep = "";

	printf("{");
	for (const policy_key *k = policy_keys; k < policy_keys + POLICY_KEY_COUNT; k++) {
		std::string key(1, k->letter);
		std::vector<const pair *> used;
		for (const pair &p : pairs) {
			if (p.key == key && p.ignored.empty())
				used.push_back(&p);
		}
		printf("%s\n  %s: ", sep, json_string(k->json_name).c_str());
		sep = ",";
		if (key_takes_one_value(k->kind)) {
			const char *fallback = k->default_value;
			if (k->letter == 'H')
				printf("%s", !used.empty() && used.back()->value == "1" ? "true"
											: "false");
			else if (!used.empty())
				printf("%s", json_string(used.back()->value).c_str());
			else if (fallback != nullptr)
				printf("%s", json_string(fallback).c_str());
			else
				printf("null");
			continue;
		}
		printf("[");
		for (size_t i = 0; i < used.size(); i++) {
			if (k->kind == KEY_PORTS)
				printf("%s%d", i ? ", " : "",
				       parse_policy_port(used[i]->value.c_str()));
			else
				printf("%s%s", i ? ", " : "", json_string(used[i]->value).c_str());
		}
		printf("]");
	}
	printf("%s\n  \"ignored\": [", sep);
	sep = "";
	for (const pair &p : pairs) {
		if (p.ignored.empty())
			continue;
		printf("%s\n    {\"key\": %s, \"value\": %s, \"why\": %s}", sep,
		       json_string(p.key).c_str(), json_string(p.value).c_str(),
		       json_string(p.ignored).c_str());
		sep = ",";
	}
	printf("%s]\n}\n", *sep ? "\n  " : "");
}

int read_stdin(std::string *text)
{
	char buf[4096];
	ssize_t n;

	while ((n = read(0, buf, sizeof(buf))) > 0)
		text->append(buf, (size_t)n);
	if (n < 0) {
		tool_error("decode: cannot read standard input");
		return -1;
	}
	return 0;
}

} // namespace

int cmd_decode(int argc, char **argv)
{
	bool json = false;
	const char *source = nullptr;

	for (int i = 1; i < argc; i++) {
		if (strcmp(argv[i], "--json") == 0) {
			json = true;
		} else if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
			print_decode_usage(stdout);
			return 0;
		} else if (argv[i][0] == '-' && argv[i][1] == '-') {
			tool_error("decode: unknown option \"%s\"", argv[i]);
			return 2;
		} else if (source != nullptr) {
			tool_error("decode: one policy text at a time");
			return 2;
		} else {
			source = argv[i];
		}
	}
	if (source == nullptr) {
		print_decode_usage(stderr);
		return 2;
	}

	std::string text;
	if (strcmp(source, "-") == 0) {
		if (read_stdin(&text) != 0)
			return 1;
	} else {
		text = source;
	}
	if (check_base64(text) != 0)
		return 1;

	std::vector<unsigned char> data(text.size() + 1);
	size_t n = base64_decode(text.c_str(), data.data());
	std::vector<pair> pairs;
	if (n > 0)
		walk_policy_pairs(data.data(), n, collect_pair, &pairs);
	mark_ignored(&pairs);
	if (json)
		print_json(pairs);
	else
		print_text(pairs, n > 0 && data[n - 1] != 0);
	return fflush(stdout) == 0 ? 0 : 1;
}

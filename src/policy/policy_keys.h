// The policy's keys: one row each, written once. The decoder reads a row to
// know which field of sandbox_policy a pair fills and how (decode.cpp); the
// policy tool reads the same rows to name and show the keys (its decode).
// A key's default is what a pair with that value would do; a key without
// one leaves its field empty or 0.
//
// Adding a key is adding its row here and its field to sandbox_policy, then
// the rule that reads the field, and their tests.
#pragma once

#include <stddef.h>

#include "policy.h"

enum key_kind : unsigned char {
	KEY_SUBTREES, // list of subtree paths (str_list)
	KEY_EXACT,    // list of exact paths (str_list)
	KEY_PATTERNS, // list of extended regular expressions (str_list)
	KEY_PORTS,    // list of ports 1..65535; another value is ignored (port_list)
	KEY_PATH,     // one path, the last pair wins (char *)
	KEY_TEXT,     // one value, the last pair wins (char *)
	KEY_NUMBER,   // one number from 1 to `top`, else 0; the last pair wins (int)
};

struct policy_key {
	char letter;
	key_kind kind;
	unsigned char top;	   // KEY_NUMBER: the highest value; "1" alone is a switch
	size_t field;		   // offsetof(sandbox_policy, ...)
	const char *default_value; // what a missing key is decoded as; NULL: nothing
	const char *name;	   // words, for the tool's text output
	const char *json_name;	   // field name, for the tool's JSON output
};

// One row per key, in the order the tool prints them:
//   X(letter, field, kind, top, default, name, json name)
// clang-format off
#define POLICY_KEYS(X) \
	X('R', hidden_root,       KEY_PATH,     0, "/",     "hidden root",            "hidden_root")       \
	X('E', exposed,           KEY_SUBTREES, 0, nullptr, "exposed",                "exposed")           \
	X('M', metadata_only,     KEY_EXACT,    0, nullptr, "metadata only",          "metadata_only")     \
	X('D', denied_subtrees,   KEY_SUBTREES, 0, nullptr, "denied subtree",         "denied_subtrees")   \
	X('F', denied_exact,      KEY_EXACT,    0, nullptr, "denied path",            "denied_exact")      \
	X('S', denied_single,     KEY_PATH,     0, "",      "denied single path",     "denied_single")     \
	X('W', writable,          KEY_SUBTREES, 0, nullptr, "writable",               "writable")          \
	X('P', write_patterns,    KEY_PATTERNS, 0, nullptr, "write pattern",          "write_patterns")    \
	X('X', read_only,         KEY_SUBTREES, 0, nullptr, "read only",              "read_only")         \
	X('A', undeletable,       KEY_EXACT,    0, nullptr, "undeletable",            "undeletable")       \
	X('G', git_writable,      KEY_SUBTREES, 0, nullptr, "git writable",           "git_writable")      \
	X('L', allowed_ports,     KEY_PORTS,    0, nullptr, "allowed port",           "allowed_ports")     \
	X('N', denied_ports,      KEY_PORTS,    0, nullptr, "denied port",            "denied_ports")      \
	X('H', loopback_default,  KEY_NUMBER,   1, "0",     "loopback default",       "loopback_default")  \
	X('O', tree_servers,      KEY_NUMBER,   1, nullptr, "tree servers",           "tree_servers")      \
	X('I', invisible,         KEY_NUMBER,   1, nullptr, "invisible hidden paths", "invisible")         \
	X('K', landlock_required, KEY_NUMBER,   1, nullptr, "landlock required",      "landlock_required") \
	X('C', carry_out,         KEY_NUMBER,   2, nullptr, "calls carried out",      "carry_out")         \
	X('B', tree_binding,      KEY_NUMBER,   2, nullptr, "bound to launcher",      "bound_to_launcher") \
	X('V', report,            KEY_TEXT,     0, nullptr, "refusal report",         "report")            \
	X('T', report_only,       KEY_NUMBER,   1, nullptr, "report only",            "report_only")
// clang-format on

#define POLICY_KEY_ROW(letter, field, kind, top, default_value, name, json_name)                   \
	{letter, kind, top, offsetof(sandbox_policy, field), default_value, name, json_name},
inline constexpr policy_key policy_keys[] = {POLICY_KEYS(POLICY_KEY_ROW)};
#undef POLICY_KEY_ROW

inline constexpr int POLICY_KEY_COUNT = (int)(sizeof(policy_keys) / sizeof(policy_keys[0]));

// The row of key `letter`, or NULL for a key the sandbox does not know.
inline const policy_key *find_policy_key(char letter)
{
	for (int i = 0; i < POLICY_KEY_COUNT; i++)
		if (policy_keys[i].letter == letter)
			return &policy_keys[i];
	return nullptr;
}

// 1 when a key takes one value, the last pair's; 0 for a list.
constexpr int key_takes_one_value(key_kind kind)
{
	return kind == KEY_PATH || kind == KEY_TEXT || kind == KEY_NUMBER;
}

// The field's type is the one its kind fills.
constexpr int key_fits(key_kind kind, const str_list *)
{
	return kind == KEY_SUBTREES || kind == KEY_EXACT || kind == KEY_PATTERNS;
}
constexpr int key_fits(key_kind kind, const port_list *)
{
	return kind == KEY_PORTS;
}
constexpr int key_fits(key_kind kind, char *const *)
{
	return kind == KEY_PATH || kind == KEY_TEXT;
}
constexpr int key_fits(key_kind kind, const int *)
{
	return kind == KEY_NUMBER;
}

#define POLICY_KEY_CHECK(letter, field, kind, top, default_value, name, json_name)                 \
	static_assert(key_fits(kind, (decltype(sandbox_policy::field) *)nullptr),                  \
		      "key " #letter ": the field's type does not fit the key's kind");            \
	static_assert((kind == KEY_NUMBER) == (top > 0 && top < 10),                               \
		      "key " #letter                                                               \
		      ": a number key has a top from 1 to 9, no other key has one");
POLICY_KEYS(POLICY_KEY_CHECK)
#undef POLICY_KEY_CHECK

// Each letter names one key.
constexpr int policy_letters_unique(void)
{
	for (int i = 0; i < POLICY_KEY_COUNT; i++) {
		if (policy_keys[i].letter == 0)
			return 0;
		for (int k = 0; k < i; k++)
			if (policy_keys[k].letter == policy_keys[i].letter)
				return 0;
	}
	return 1;
}
static_assert(policy_letters_unique(), "two policy keys share a letter");

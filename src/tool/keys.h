// The policy's keys as people read them: letter, name and kind. The
// sandbox's decoder is the authority on what a pair does; this table only
// names the keys for the tool's output.
#pragma once

enum key_kind {
	KEY_SUBTREES, // list of subtree paths
	KEY_EXACT,    // list of exact paths
	KEY_PATH,     // one path, the last pair wins
	KEY_PATTERNS, // list of extended regular expressions
	KEY_PORTS,    // list of ports 1..65535
	KEY_VALUE,    // one value, the last pair wins
};

struct key_info {
	char letter;
	const char *name;      // words, for text output
	const char *json_name; // field name, for JSON output
	key_kind kind;
	const char *default_value; // shown when no pair gives the key; NULL: none
};

// The entry for a key letter, or NULL for a key the sandbox does not know.
const key_info *find_key(char letter);

// Every known key, in the order the tool prints them; ends with letter 0.
extern const key_info g_keys[];

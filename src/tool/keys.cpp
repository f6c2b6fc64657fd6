/*
 * Names the policy keys for the tool's output in one constant table and finds a row by its letter
 * with a linear search.
 */
#include "keys.h"

// The row with letter 0 ends the table, so new keys go above it. A nullptr default means there is
// none to show, which differs from the empty string of 'S'.
const key_info g_keys[] = {
	{'R', "hidden root", "hidden_root", KEY_PATH, "/"},
	{'E', "exposed", "exposed", KEY_SUBTREES, nullptr},
	{'M', "metadata only", "metadata_only", KEY_EXACT, nullptr},
	{'D', "denied subtree", "denied_subtrees", KEY_SUBTREES, nullptr},
	{'F', "denied path", "denied_exact", KEY_EXACT, nullptr},
	{'S', "denied single path", "denied_single", KEY_PATH, ""},
	{'W', "writable", "writable", KEY_SUBTREES, nullptr},
	{'P', "write pattern", "write_patterns", KEY_PATTERNS, nullptr},
	{'X', "read only", "read_only", KEY_SUBTREES, nullptr},
	{'A', "undeletable", "undeletable", KEY_EXACT, nullptr},
	{'G', "git writable", "git_writable", KEY_SUBTREES, nullptr},
	{'L', "allowed port", "allowed_ports", KEY_PORTS, nullptr},
	{'N', "denied port", "denied_ports", KEY_PORTS, nullptr},
	{'H', "loopback default", "loopback_default", KEY_VALUE, "0"},
	{'O', "tree servers", "tree_servers", KEY_VALUE, nullptr},
	{'I', "invisible hidden paths", "invisible", KEY_VALUE, nullptr},
	{'K', "landlock required", "landlock_required", KEY_VALUE, nullptr},
	{'B', "bound to launcher", "bound_to_launcher", KEY_VALUE, nullptr},
	{'V', "refusal report", "report", KEY_VALUE, nullptr},
	{'T', "report only", "report_only", KEY_VALUE, nullptr},
	{0, nullptr, nullptr, KEY_VALUE, nullptr},
};

const key_info *find_key(char letter)
{
	// The loop stops before comparing the end row, so asking for letter 0 gives nullptr, not that
	// row.
	for (const key_info *k = g_keys; k->letter != 0; k++) {
		if (k->letter == letter)
			return k;
	}
	return nullptr;
}

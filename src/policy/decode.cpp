#include <stdlib.h>
#include <string.h>

#include "pattern_bounds.h"
#include "policy.h"
#include "policy_keys.h"

static int base64_value(unsigned char c)
{
	if (c >= 'A' && c <= 'Z')
		return c - 'A';
	if (c >= 'a' && c <= 'z')
		return c - 'a' + 26;
	if (c >= '0' && c <= '9')
		return c - '0' + 52;
	if (c == '+')
		return 62;
	if (c == '/')
		return 63;
	return -1;
}

size_t base64_decode(const char *text, unsigned char *out)
{
	uint32_t acc = 0;
	int bits = 0;
	size_t n = 0;

	// "=" is skipped like any other stranger, so two joined encodings
	// decode as one bit stream.
	for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
		int v = base64_value(*p);
		if (v < 0)
			continue;
		acc = (acc << 6) | (uint32_t)v;
		bits += 6;
		if (bits >= 8) {
			bits -= 8;
			out[n++] = (unsigned char)((acc >> bits) & 0xff);
		}
	}
	out[n] = 0;
	return n;
}

static char *copy_string(const char *s)
{
	return strdup(s);
}

int str_list_push(str_list *list, const char *s)
{
	char *copy;

	if (list->count == list->capacity) {
		uint64_t capacity = list->capacity == 0 ? 16 : list->capacity * 2;
		char **items =
		    static_cast<char **>(realloc(list->items, capacity * sizeof(*items)));
		if (items == NULL)
			return -1;
		list->items = items;
		list->capacity = capacity;
	}
	copy = copy_string(s);
	if (copy == NULL)
		return -1;
	list->items[list->count++] = copy;
	return 0;
}

int port_list_push(port_list *list, int port)
{
	int *items = static_cast<int *>(realloc(list->items, (list->count + 1) * sizeof(int)));

	if (items == NULL)
		return -1;
	list->items = items;
	list->items[list->count++] = port;
	return 0;
}

// A port value is read like strtol in base 10 reads it; 1..65535 is kept.
int parse_policy_port(const char *value)
{
	char *end = NULL;
	long port = strtol(value, &end, 10);

	return end != value && port >= 1 && port <= 65535 ? (int)port : 0;
}

static int push_port(port_list *list, const char *value)
{
	int port = parse_policy_port(value);

	return port != 0 ? port_list_push(list, port) : 0;
}

static int replace_string(char **field, const char *value)
{
	char *copy = copy_string(value);

	if (copy == NULL)
		return -1;
	free(*field);
	*field = copy;
	return 0;
}

// A KEY_NUMBER value: one digit from 1 to `top` and nothing after it, or
// 0 for any other value ("1" alone turns a switch on).
static int key_number(const policy_key *k, const char *value)
{
	return value[0] >= '1' && value[0] <= '0' + k->top && value[1] == 0 ? value[0] - '0' : 0;
}

// A pair of a key the table has fills its field; others are ignored.
// 0, or -1 when memory ran out.
static int apply_pair(sandbox_policy *policy, char letter, const char *value)
{
	const policy_key *k = find_policy_key(letter);
	if (k == NULL)
		return 0;
	char *field = (char *)policy + k->field;

	switch (k->kind) {
	case KEY_SUBTREES:
	case KEY_EXACT:
	case KEY_PATTERNS: return str_list_push((str_list *)field, value);
	case KEY_PORTS: return push_port((port_list *)field, value);
	case KEY_PATH:
	case KEY_TEXT: return replace_string((char **)field, value);
	case KEY_NUMBER: *(int *)field = key_number(k, value); break;
	}
	return 0;
}

// Length of the string at data[pos], never past the n decoded bytes.
static size_t bounded_len(const unsigned char *data, size_t pos, size_t n)
{
	size_t len = 0;

	while (pos + len < n && data[pos + len] != 0)
		len++;
	return len;
}

// Walks the NUL-separated key/value pairs of the decoded bytes. The decoder
// wrote a NUL at data[n], so every string read here is terminated.
void walk_policy_pairs(const unsigned char *data, size_t n, policy_pair_fn fn, void *ctx)
{
	size_t pos = 0;

	while (pos < n) {
		size_t k = bounded_len(data, pos, n);
		size_t value_start = pos + k + 1;
		// A last key without its NUL has no value: it is ignored.
		if (value_start > n)
			break;
		size_t v = value_start < n ? bounded_len(data, value_start, n) : 0;
		// A last value without its NUL ends at the data's end, where
		// the decoder's NUL already terminates it.
		fn((const char *)data + pos, k, (const char *)data + value_start, ctx);
		pos = pos + k + v + 2;
	}
}

// The policy being filled, and whether memory ran out on the way.
struct decode_state {
	sandbox_policy *policy;
	int out_of_memory;
};

static void apply_known_pair(const char *key, size_t key_len, const char *value, void *ctx)
{
	decode_state *state = static_cast<decode_state *>(ctx);

	if (key_len == 1 && apply_pair(state->policy, key[0], value) < 0)
		state->out_of_memory = 1;
}

int compile_write_pattern(regex_t *re, const char *pattern)
{
	char why[PATTERN_WHY_SIZE];

	// Checked first: compiling alone can take seconds and gigabytes.
	if (check_write_pattern_bounds(pattern, why, sizeof(why)) != 0)
		return WRITE_PATTERN_UNBOUNDED;
	return regcomp(re, pattern, REG_EXTENDED | REG_NOSUB);
}

static int compile_patterns(sandbox_policy *policy)
{
	const str_list *patterns = &policy->write_patterns;

	if (patterns->count == 0)
		return 0;
	policy->write_regexes = static_cast<regex_t *>(calloc(patterns->count, sizeof(regex_t)));
	if (policy->write_regexes == NULL)
		return POLICY_NO_MEMORY;
	for (uint64_t i = 0; i < patterns->count; i++) {
		if (compile_write_pattern(&policy->write_regexes[i], patterns->items[i]) != 0)
			return POLICY_BAD_PATTERN;
	}
	return 0;
}

int decode_policy(const char *text, sandbox_policy *policy)
{
	decode_state state = {policy, 0};

	memset(policy, 0, sizeof(*policy));
	for (int i = 0; i < POLICY_KEY_COUNT; i++)
		if (policy_keys[i].default_value != NULL)
			apply_pair(policy, policy_keys[i].letter, policy_keys[i].default_value);
	policy->report_fd = -1;
	if (policy->hidden_root == NULL || policy->denied_single == NULL)
		return POLICY_NO_MEMORY;

	unsigned char *data = static_cast<unsigned char *>(malloc(strlen(text) + 1));
	if (data == NULL)
		return POLICY_NO_MEMORY;
	size_t n = base64_decode(text, data);
	if (n > 0)
		walk_policy_pairs(data, n, apply_known_pair, &state);
	free(data);
	if (state.out_of_memory)
		return POLICY_NO_MEMORY;

	return compile_patterns(policy);
}

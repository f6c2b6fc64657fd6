#include "normalize.h"

#include <stdint.h>
#include <string.h>

#include "../policy/policy.h"

// Every component takes at least one byte and one '/', so a path of
// PATH_MAX_LEN bytes has at most this many: the table cannot overflow.
enum { MAX_COMPONENTS = 2048 };
static_assert(MAX_COMPONENTS >= (PATH_MAX_LEN + 1) / 2, "room for every component");

// A component as an offset and a length into the input.
struct component {
	uint16_t start;
	uint16_t len;
};

// Splits `in` into components and writes them back joined by single
// slashes, dropping "." and, unless `keep_dotdot`, resolving ".." on the
// text.
static void normalize_components(const char *in, char *out, int keep_dotdot)
{
	struct component table[MAX_COMPONENTS];
	size_t count = 0;
	size_t end = strnlen(in, PATH_MAX_LEN);
	size_t i = 0;
	size_t pos = 0;

	while (i < end) {
		while (i < end && in[i] == '/')
			i++;
		size_t start = i;
		while (i < end && in[i] != '/')
			i++;
		size_t len = i - start;
		if (len == 0 || (len == 1 && in[start] == '.'))
			continue;
		if (!keep_dotdot && len == 2 && in[start] == '.' && in[start + 1] == '.') {
			// ".." at the root stays at the root, as in the kernel.
			if (count > 0)
				count--;
			continue;
		}
		table[count].start = (uint16_t)start;
		table[count].len = (uint16_t)len;
		count++;
	}

	if (count == 0) {
		memcpy(out, "/", 2);
		return;
	}
	// An absolute input is never shorter than its output; only a relative
	// one of PATH_MAX_LEN bytes could gain its leading '/' past the end.
	for (size_t k = 0; k < count && pos + 1 + table[k].len <= PATH_MAX_LEN; k++) {
		out[pos++] = '/';
		memcpy(out + pos, in + table[k].start, table[k].len);
		pos += table[k].len;
	}
	out[pos] = '\0';
}

void normalize_lexical(const char *in, char *out)
{
	normalize_components(in, out, 0);
}

void normalize_keep_dotdot(const char *in, char *out)
{
	normalize_components(in, out, 1);
}

int join_path(char *out, const char *dir, const char *name)
{
	size_t name_len = strlen(name);
	size_t len = 0;
	int whole = 0;

	if (strcmp(dir, "/") != 0) {
		len = strlen(dir);
		if (len > PATH_MAX_LEN - 1) {
			len = PATH_MAX_LEN - 1;
			whole = -1;
		}
		memcpy(out, dir, len);
	}
	out[len++] = '/';
	if (name_len > PATH_MAX_LEN - len) {
		name_len = PATH_MAX_LEN - len;
		whole = -1;
	}
	memcpy(out + len, name, name_len);
	out[len + name_len] = '\0';
	return whole;
}

const char *next_path_name(const char **p, size_t *len)
{
	const char *s = *p;

	for (;;) {
		while (*s == '/')
			s++;
		if (*s == '\0') {
			*p = s;
			return NULL;
		}
		const char *name = s;
		while (*s && *s != '/')
			s++;
		if (s - name == 1 && name[0] == '.')
			continue;
		*p = s;
		*len = (size_t)(s - name);
		return name;
	}
}

#include "canonicalize.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../policy/policy.h"
#include "fast_resolve.h"
#include "normalize.h"
#include "../kernel/proc_names.h"

// Depths 0 to MAX_DEPTH: the level at MAX_DEPTH resolves nothing.
enum { MAX_DEPTH = 33 };
// The kernel gives up after this many symbolic links in one lookup.
enum { MAX_LINKS = 40 };

static void copy_path(char *out, const char *in)
{
	size_t len = strnlen(in, PATH_MAX_LEN);

	memcpy(out, in, len);
	out[len] = '\0';
}

// The '/' that starts the first ".." component of `p`, or NULL.
static const char *find_dotdot(const char *p)
{
	for (const char *s = strstr(p, "/.."); s != NULL; s = strstr(s + 1, "/..")) {
		if (s[3] == '/' || s[3] == '\0')
			return s;
	}
	return NULL;
}

// Drops the last component of an absolute path: its parent, "/" for "/".
static void cut_last_component(char *p)
{
	char *slash = strrchr(p, '/');

	if (slash == p || slash == NULL)
		p[1] = '\0';
	else
		*slash = '\0';
}

// 1 when what is left to resolve after a component needs that component to
// be a directory although no real name follows: a trailing '/', "." or "..".
static int needs_directory(const char *rest)
{
	const char *s = rest;

	while (*s == '/')
		s++;
	if (*s == '\0')
		return s != rest;
	if (s[0] == '.' && (s[1] == '/' || s[1] == '\0'))
		return 1;
	return s[0] == '.' && s[1] == '.' && (s[2] == '/' || s[2] == '\0');
}

// What realpath does for an existing path, on the stack only: the C
// library's realpath takes heap scratch space for names longer than about
// 1 KiB, and nothing may be allocated while a call is judged. 0 with the
// resolved path in `out`, -1 when a component is missing, unreadable, too
// long or part of too many links.
// Kept out of line so that its buffers are not part of every level of the
// recursion below.
__attribute__((noinline)) static int resolve_existing(const char *path, char *out, int pid)
{
	char rest[PATH_BUF_SIZE];   // what is still to be resolved
	char target[PATH_BUF_SIZE]; // a link's target, then the new rest
	size_t len = 0;		    // bytes of `out` resolved so far; 0 is "/"
	int links = 0;
	const char *p = rest;

	if (strnlen(path, PATH_BUF_SIZE) > PATH_MAX_LEN || path[0] != '/')
		return -1;
	// Most paths hold no link: one lookup by the kernel says what the
	// walk below would find, one readlink per component.
	switch (probe_plain_path(path)) {
	case PLAIN_EXISTS: copy_path(out, path); return 0;
	case PLAIN_MISSING: return -1;
	}
	copy_path(rest, path);
	const char *name;
	size_t name_len;
	while ((name = next_path_name(&p, &name_len)) != NULL) {
		if (name_len == 2 && name[0] == '.' && name[1] == '.') {
			while (len > 0 && out[len - 1] != '/')
				len--;
			if (len > 0)
				len--;
			continue;
		}
		if (len + 1 + name_len > PATH_MAX_LEN)
			return -1;
		out[len] = '/';
		memcpy(out + len + 1, name, name_len);
		size_t parent_len = len;
		len += 1 + name_len;
		out[len] = '\0';

		// Resolved here, /proc/self would be the supervisor.
		if (is_self_entry(out)) {
			if (pid <= 0 || rewrite_proc_self(out, pid, target) < 0 ||
			    strlen(target) + strlen(p) > PATH_MAX_LEN)
				return -1;
			len = strlen(target);
			memcpy(out, target, len + 1);
			continue;
		}
		// A descriptor entry at the end stays as named; reading its
		// link here would give a pipe's or socket's name, not a path.
		if (*p == '\0' && is_descriptor_entry(out))
			break;
		// One with more after it is left to the walk, which goes
		// through the caller's own descriptors only.
		if (is_descriptor_entry(out))
			return -1;

		ssize_t n = readlink(out, target, sizeof(target));
		if (n < 0) {
			struct stat st;
			// EINVAL: it exists and is no link.
			if (errno != EINVAL)
				return -1;
			if (needs_directory(p) && (stat(out, &st) < 0 || !S_ISDIR(st.st_mode)))
				return -1;
			continue;
		}
		size_t rest_len = strlen(p);
		if (++links > MAX_LINKS || (size_t)n + rest_len > PATH_MAX_LEN)
			return -1;
		// The link's text replaces its name; what followed it comes after.
		memcpy(target + n, p, rest_len + 1);
		memcpy(rest, target, (size_t)n + rest_len + 1);
		p = rest;
		len = target[0] == '/' ? 0 : parent_len;
		// What is resolved so far, then what is left: when that holds no
		// further link, the walk would only confirm it name by name.
		if (len + 1 + (size_t)n + rest_len <= PATH_MAX_LEN) {
			memcpy(target, out, len);
			target[len] = '/';
			memcpy(target + len + (rest[0] != '/'), rest, (size_t)n + rest_len + 1);
			switch (probe_plain_path(target)) {
			case PLAIN_EXISTS: copy_path(out, target); return 0;
			case PLAIN_MISSING: return -1;
			}
		}
	}
	if (len == 0)
		out[len++] = '/';
	out[len] = '\0';
	return 0;
}

// The walk through a path whose end does not exist, level by level: the
// parent is always resolved, the last component only when `resolve` is 1.
int canonicalize_path(const char *in, int resolve, char *out, int depth, int pid)
{
	char parent[PATH_BUF_SIZE];
	char canonical_parent[PATH_BUF_SIZE];
	const char *slash;
	const char *dotdot;
	int result;

	// Past this depth a chain of parents or links is left unresolved,
	// although the kernel may follow it: the result is not canonical.
	if (depth >= MAX_DEPTH) {
		copy_path(out, in);
		return -1;
	}
	if (strcmp(in, "/") == 0) {
		memcpy(out, "/", 2);
		return 0;
	}

	// A descriptor entry with more after it: the kernel goes on from the
	// directory the descriptor was opened on, and so does this.
	int through = resolve_descriptor_prefix(in, pid, parent);
	if (through < 0) {
		copy_path(out, in);
		return -1;
	}
	if (through > 0) {
		normalize_keep_dotdot(parent, canonical_parent);
		return canonicalize_path(canonical_parent, resolve, out, depth + 1, pid);
	}

	// The kernel takes ".." from where the path before it really leads,
	// through links, so each is replaced by the parent of that place
	// before anything is judged on the text. `out` holds the path as it
	// is rewritten.
	if (find_dotdot(in) != NULL) {
		copy_path(out, in);
		while ((dotdot = find_dotdot(out)) != NULL) {
			if (dotdot == out) {
				memcpy(parent, "/", 2);
			} else {
				memcpy(parent, out, (size_t)(dotdot - out));
				parent[dotdot - out] = '\0';
			}
			if (canonicalize_path(parent, 1, canonical_parent, depth + 1, pid) < 0)
				return -1;
			// Descriptor aliases and process entries are not
			// resolved here: where their ".." leads is unknown.
			if (is_device_alias(canonical_parent) ||
			    is_kept_proc_path(canonical_parent))
				return -1;
			cut_last_component(canonical_parent);
			if (dotdot[3] == '\0')
				copy_path(parent, canonical_parent);
			else if (join_path(parent, canonical_parent, dotdot + 4) < 0)
				return -1;
			copy_path(out, parent);
		}
		copy_path(parent, out);
		return canonicalize_path(parent, resolve, out, depth + 1, pid);
	}

	if (is_self_entry(in)) {
		// A link's target naming the caller's own entries.
		if (pid <= 0 || rewrite_proc_self(in, pid, parent) < 0) {
			copy_path(out, in);
			return -1;
		}
		return canonicalize_path(parent, resolve, out, depth + 1, pid);
	}
	if (is_device_alias(in) || is_kept_proc_path(in)) {
		copy_path(out, in);
		return 0;
	}
	if (resolve && resolve_existing(in, out, pid) == 0)
		return 0;

	slash = strrchr(in, '/');
	if (slash == NULL) {
		copy_path(out, in);
		return 0;
	}
	if (slash == in) {
		memcpy(parent, "/", 2);
	} else {
		memcpy(parent, in, (size_t)(slash - in));
		parent[slash - in] = '\0';
	}
	result = canonicalize_path(parent, 1, canonical_parent, depth + 1, pid);
	// A cut join names another place than the one the kernel will reach.
	if (join_path(out, canonical_parent, slash + 1) < 0)
		result = -1;
	if (!resolve || result < 0)
		return result;

	// The parent's text is no longer needed: its buffer takes the target.
	char *target = parent;
	ssize_t n = readlink(out, target, PATH_MAX_LEN);
	if (n <= 0)
		return 0;
	target[n] = '\0';
	if (target[0] != '/') {
		if (join_path(out, canonical_parent, target) < 0)
			return -1;
		target = out;
	}
	normalize_keep_dotdot(target, canonical_parent);
	return canonicalize_path(canonical_parent, 1, out, depth + 1, pid);
}

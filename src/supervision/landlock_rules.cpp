#include "landlock_rules.h"

#include <string.h>

#include "../policy/path_rules.h"

uint64_t layer_handled_access(int abi)
{
	if (abi < LAYER_MIN_ABI)
		return 0;
	uint64_t handled = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1; // the rights of ABI 1
	handled |= LANDLOCK_ACCESS_FS_REFER;
	if (abi >= 3)
		handled |= LANDLOCK_ACCESS_FS_TRUNCATE;
	// LANDLOCK_ACCESS_FS_IOCTL_DEV (ABI 5) stays unhandled: the policy
	// says nothing about ioctls, and terminals need theirs.
	return handled;
}

uint64_t layer_scopes(int abi)
{
	if (abi < LAYER_SCOPES_ABI)
		return 0;
	return LANDLOCK_SCOPE_SIGNAL | LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET;
}

int is_layer_path(const char *entry)
{
	size_t len = strlen(entry);

	if (entry[0] != '/' || len > PATH_MAX_LEN)
		return 0;
	if (len == 1)
		return 1;
	if (entry[len - 1] == '/')
		return 0;
	// Every component must be a name: not empty, ".", or "..".
	for (const char *p = entry; *p == '/'; p = strchr(p + 1, '/')) {
		const char *name = p + 1;
		size_t n = strcspn(name, "/");
		if (n == 0 || (n == 1 && name[0] == '.') ||
		    (n == 2 && name[0] == '.' && name[1] == '.'))
			return 0;
		if (name[n] == '\0')
			break;
	}
	return 1;
}

int write_pattern_directory(const char *pattern, char *dir)
{
	// An alternation anywhere may lift the anchor from part of the
	// pattern; such a pattern is taken to match anywhere.
	if (strncmp(pattern, "^/", 2) != 0 || strchr(pattern, '|') != NULL)
		return 0;
	const char *literal = pattern + 1;
	size_t n = strcspn(literal, ".[]()*+?{}|^$\\");
	// A character before a quantifier may be absent from a match.
	if (literal[n] == '*' || literal[n] == '+' || literal[n] == '?' || literal[n] == '{')
		n--;
	size_t slash = 0;
	for (size_t i = 0; i < n; i++) {
		if (literal[i] == '/')
			slash = i;
	}
	if (n == 0)
		return 0;
	// Every match starts with the literal text, so it lies below the
	// literal's last directory.
	if (slash == 0 || slash >= PATH_BUF_SIZE) {
		strcpy(dir, "/");
		return 1;
	}
	memcpy(dir, literal, slash);
	dir[slash] = '\0';
	if (!is_layer_path(dir))
		strcpy(dir, "/");
	return 1;
}

static int is_hidden(const sandbox_policy *policy, const char *path)
{
	return is_subpath(path, policy->hidden_root) && !list_has_subpath(&policy->exposed, path);
}

// The part of `path` that is not hidden: the path itself, or the exposed
// entries inside it when the hidden root covers it. A path that only
// contains the hidden root below it is given whole: a rule cannot leave out
// a part of its subtree.
static void emit_visible(const sandbox_policy *policy, const char *path, uint64_t access,
			 layer_rule_sink emit, void *ctx)
{
	if (!is_hidden(policy, path)) {
		if (is_layer_path(path))
			emit(ctx, path, access);
		return;
	}
	for (uint64_t i = 0; i < policy->exposed.count; i++) {
		const char *entry = policy->exposed.items[i];
		if (is_layer_path(entry) && is_subpath(entry, path))
			emit(ctx, entry, access);
	}
}

void plan_layer_rules(const sandbox_policy *policy, layer_rule_sink emit, void *ctx)
{
	char dir[PATH_BUF_SIZE];

	emit_visible(policy, "/", LAYER_READ, emit, ctx);
	// Below a hidden "/", the processes of the tree stay readable under
	// /proc: the layer cannot tell one pid from another.
	if (is_hidden(policy, "/"))
		emit(ctx, "/proc", LAYER_READ);
	emit(ctx, "/dev/null", LAYER_READ | LAYER_WRITE);

	// Writes are allowed only where a path is not hidden, whatever
	// names it writable.
	for (uint64_t i = 0; i < policy->writable.count; i++)
		emit_visible(policy, policy->writable.items[i], LAYER_WRITE, emit, ctx);
	for (uint64_t i = 0; i < policy->write_patterns.count; i++) {
		if (!write_pattern_directory(policy->write_patterns.items[i], dir))
			strcpy(dir, "/");
		emit_visible(policy, dir, LAYER_WRITE, emit, ctx);
	}
}

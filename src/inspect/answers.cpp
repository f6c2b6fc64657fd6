#include "answers.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../policy/path_rules.h"
#include "normalize.h"

// The kernel gives up after this many symbolic links in one lookup.
enum { MAX_LINKS = 40 };

int may_see_path(const sandbox_policy *policy, const char *path, int child_pid, int supervisor_pid)
{
	return judge_single_path(policy, path, ACCESS_STAT, child_pid, supervisor_pid, 1, NULL);
}

// 1 when an entry of the list lies at or below `dir`.
static int holds_entry(const str_list *list, const char *dir)
{
	for (uint64_t i = 0; i < list->count; i++) {
		if (list->items[i] != NULL && is_subpath(list->items[i], dir))
			return 1;
	}
	return 0;
}

// /proc and /dev/fd: the caller's own entries, judged by rules of their own.
static int is_kept_place(const char *p)
{
	return (strncmp(p, "/proc", 5) == 0 && (p[5] == '/' || p[5] == '\0')) ||
	       (strncmp(p, "/dev/fd", 7) == 0 && (p[7] == '/' || p[7] == '\0'));
}

// May the lookup pass through directory `dir` ("" is "/")? When it may be
// seen, or it is a hidden ancestor of a place the policy shows: the lookup
// of that place passes through it anyway, so its existence tells nothing
// new. 1 yes; 0 with the rule in `why`.
static int may_pass(const sandbox_policy *policy, const char *dir, int child_pid,
		    int supervisor_pid, rule_reason *why)
{
	const char *d = dir[0] == 0 ? "/" : dir;

	if (judge_single_path(policy, d, ACCESS_STAT, child_pid, supervisor_pid, 1, why))
		return 1;
	return why->rule == RULE_HIDDEN &&
	       (holds_entry(&policy->exposed, d) || holds_entry(&policy->writable, d) ||
		holds_entry(&policy->metadata_only, d));
}

static int refused_at(const char *done, char *met)
{
	size_t n = strlen(done);

	if (n == 0)
		memcpy(met, "/", 2);
	else
		memcpy(met, done, n + 1);
	return WALK_REFUSED;
}

// Cuts the last name off the resolved prefix of `len` bytes.
static size_t parent_length(const char *done, size_t len)
{
	while (len > 0 && done[len - 1] != '/')
		len--;
	return len > 0 ? len - 1 : 0;
}

int walk_lookup(const sandbox_policy *policy, const char *path, int follow, int whole,
		int child_pid, int supervisor_pid, char *met, rule_reason *why)
{
	char done[PATH_BUF_SIZE];   // resolved so far; "" is "/"
	char rest[PATH_BUF_SIZE];   // what is still to be looked up
	char target[PATH_BUF_SIZE]; // a link's text, then the new rest
	size_t len = 0;
	size_t n = strnlen(path, PATH_BUF_SIZE);
	int links = 0;

	if (n > PATH_MAX_LEN || path[0] != '/')
		return WALK_UNKNOWN;
	memcpy(rest, path, n + 1);
	done[0] = 0;
	const char *p = rest, *name;
	size_t name_len;
	while ((name = next_path_name(&p, &name_len)) != NULL) {
		const char *after = p;
		while (*after == '/')
			after++;
		int last = *after == 0;
		if (name_len == 2 && name[0] == '.' && name[1] == '.') {
			// Climbing out tells that the directory exists.
			if (whole && !may_pass(policy, done, child_pid, supervisor_pid, why))
				return refused_at(done, met);
			len = parent_length(done, len);
			done[len] = 0;
			continue;
		}
		if (len + 1 + name_len > PATH_MAX_LEN)
			return WALK_UNKNOWN;
		done[len] = '/';
		memcpy(done + len + 1, name, name_len);
		len += 1 + name_len;
		done[len] = 0;
		if (is_kept_place(done))
			return WALK_UNKNOWN;
		// A last name is judged by the forms; a trailing "/" follows it.
		if (last && !follow && after == p)
			return WALK_CLEAR;
		ssize_t t = readlink(done, target, sizeof(target));
		if (t < 0) {
			if (errno == EINVAL)
				continue; // there, and no link
			if (last)
				return WALK_CLEAR;
			// The kernel's lookup stops here, and its answer would
			// tell what kind of name this is.
			if (whole && !may_pass(policy, done, child_pid, supervisor_pid, why))
				return refused_at(done, met);
			return WALK_CLEAR;
		}
		if ((size_t)t >= sizeof(target))
			return WALK_UNKNOWN;
		// Following a link tells where it leads: it must be one that may
		// be looked at.
		if (!judge_single_path(policy, done, ACCESS_STAT, child_pid, supervisor_pid, 1,
				       why))
			return refused_at(done, met);
		if (++links > MAX_LINKS)
			return WALK_LOOP;
		size_t rest_len = strlen(p);
		if ((size_t)t + rest_len > PATH_MAX_LEN)
			return WALK_UNKNOWN;
		memcpy(target + t, p, rest_len + 1);
		memcpy(rest, target, (size_t)t + rest_len + 1);
		p = rest;
		len = rest[0] == '/' ? 0 : parent_length(done, len);
		done[len] = 0;
	}
	return WALK_CLEAR;
}

// The parent directory of an absolute path, "/" for a name in "/".
static void parent_of(const char *path, char *out)
{
	const char *slash = strrchr(path, '/');
	size_t n = slash == NULL || slash == path ? 1 : (size_t)(slash - path);

	memcpy(out, path, n);
	out[n] = 0;
}

static int is_change_rule(int rule)
{
	switch (rule) {
	case RULE_NOT_WRITABLE:
	case RULE_READ_ONLY:
	case RULE_GIT:
	case RULE_UNDELETABLE: return 1;
	default: return 0;
	}
}

// With I: a hidden name answers as a missing one.
static int hidden_errno(const sandbox_policy *policy, const name_verdict *v, int creates,
			int child_pid, int supervisor_pid)
{
	char parent[PATH_BUF_SIZE];

	// Shown to metadata queries (M): the command knows it is there.
	if (may_see_path(policy, v->judged, child_pid, supervisor_pid))
		return EACCES;
	if (!creates)
		return ENOENT;
	// Made directly in a directory that may be seen: that directory
	// refuses it, whatever is there; below a hidden one, the directory
	// the name would go in does not exist.
	parent_of(v->judged, parent);
	return may_see_path(policy, parent, child_pid, supervisor_pid) ? EACCES : ENOENT;
}

// A visible name that may not be changed: what the kernel's lookup of it
// answers before any permission is asked.
static int visible_errno(const sandbox_policy *policy, const name_verdict *v, int follow,
			 int creates, int child_pid, int supervisor_pid)
{
	char parent[PATH_BUF_SIZE];
	struct stat st;

	if (!may_see_path(policy, v->judged, child_pid, supervisor_pid))
		return EACCES;
	if (lstat(v->judged, &st) == 0) {
		// A link the call would follow, in a loop of links the
		// command may see: the kernel's lookup fails before anything.
		char met[PATH_BUF_SIZE];
		rule_reason why;
		if (follow && S_ISLNK(st.st_mode) &&
		    walk_lookup(policy, v->judged, 1, policy->invisible, child_pid, supervisor_pid,
				met, &why) == WALK_LOOP)
			return ELOOP;
		return EACCES; // there: the policy refuses it
	}
	if (errno == ENOTDIR || errno == ENAMETOOLONG)
		return errno;
	if (errno != ENOENT)
		return EACCES;
	if (!creates)
		return ENOENT;
	// Made in a directory that is missing: the kernel finds no directory
	// to make it in. Asked only of one that may be seen.
	parent_of(v->judged, parent);
	if (may_see_path(policy, parent, child_pid, supervisor_pid) && lstat(parent, &st) != 0 &&
	    (errno == ENOENT || errno == ENOTDIR))
		return errno;
	return EACCES;
}

int name_refusal_errno(const sandbox_policy *policy, const name_verdict *v, int mode, int follow,
		       int creates, int child_pid, int supervisor_pid)
{
	if (v == NULL || v->allowed)
		return EACCES;
	// Only the forms the kernel will look up: the lexical one may name
	// the place by a detour, a descriptor's file is the command's already.
	if (v->form != FORM_CANONICAL && v->form != FORM_RESOLVED)
		return EACCES;
	if (v->why.rule == RULE_HIDDEN)
		return policy->invisible
			   ? hidden_errno(policy, v, creates, child_pid, supervisor_pid)
			   : EACCES;
	if (is_change_rule(v->why.rule) &&
	    (mode == ACCESS_WRITE || mode == ACCESS_DELETE || mode == ACCESS_RENAME))
		return visible_errno(policy, v, follow, creates, child_pid, supervisor_pid);
	return EACCES;
}

const char *answer_name(int err)
{
	switch (err) {
	case EACCES: return "EACCES";
	case EPERM: return "EPERM";
	case EEXIST: return "EEXIST";
	// The kernel's own answers, given where no file is involved or
	// where they tell nothing the policy hides.
	case ENOENT: return "ENOENT";
	case EFAULT: return "EFAULT";
	case EBADF: return "EBADF";
	case ELOOP: return "ELOOP";
	case ENOTDIR: return "ENOTDIR";
	case ENAMETOOLONG: return "ENAMETOOLONG";
	case ESRCH: return "ESRCH";
	case ECONNREFUSED: return "ECONNREFUSED";
	default: return "EIO";
	}
}

int outside_signal_errno(int target)
{
	char name[32];
	struct stat st;

	// A process group: whether any process is in it.
	if (target < 0)
		return kill(target, 0) < 0 && errno == ESRCH ? ESRCH : EPERM;
	// A pid or a thread id: /proc has an entry for both.
	(void)snprintf(name, sizeof(name), "/proc/%d", target);
	return stat(name, &st) < 0 && errno == ENOENT ? ESRCH : EPERM;
}

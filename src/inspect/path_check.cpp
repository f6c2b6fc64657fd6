#include "path_check.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../policy/path_rules.h"
#include "../kernel/process_tree.h"
#include "answers.h"
#include "canonicalize.h"
#include "fast_resolve.h"
#include "normalize.h"
#include "../kernel/proc_names.h"
#include "../kernel/tracee_mem.h"

// 1 when the path ends in "/", "." or "..": the kernel then looks up the
// last name as a directory and follows a final link even for calls that
// otherwise do not.
static int ending_of(const char *p)
{
	size_t len = strlen(p);
	const char *last = strrchr(p, '/');

	if (len > 0 && p[len - 1] == '/')
		return END_SLASH;
	last = last != NULL ? last + 1 : p;
	return strcmp(last, ".") == 0 ? END_DOT : strcmp(last, "..") == 0 ? END_DOTDOT : END_NAME;
}

static int ends_as_directory(const char *p)
{
	return ending_of(p) != END_NAME;
}

// Records one judged form in `v` (when there is one) and returns `allowed`.
// The form's text is copied only for a refusal, or for every form when a
// trace is asked for, so an allowed call costs no copy.
static int note_form(name_verdict *v, int form, const char *path, int allowed,
		     const rule_reason *why)
{
	if (v == NULL)
		return allowed;
	if (v->trace != NULL && v->trace->count < PATH_TRACE_FORMS) {
		form_record *f = &v->trace->forms[v->trace->count++];
		f->form = form;
		f->allowed = allowed;
		f->why = *why;
		(void)snprintf(f->path, sizeof(f->path), "%s", path);
	}
	v->allowed = allowed;
	v->form = form;
	v->why = *why;
	if (!allowed)
		(void)snprintf(v->judged, sizeof(v->judged), "%s", path);
	return allowed;
}

// Records where an allowed call acts (`path` for ACT_PATH) and returns 1.
static int note_act(name_verdict *v, int act, const char *path)
{
	if (v != NULL) {
		v->act = act;
		v->act_end = END_NAME;
		v->act_link = 0;
		if (path != NULL)
			memcpy(v->act_path, path, strlen(path) + 1);
	}
	return 1;
}

// note_act for ACT_PATH, with how the name as written ended and whether
// `path` is the target of its last link.
static int note_path_act(name_verdict *v, const char *path, const char *written, int link)
{
	(void)note_act(v, ACT_PATH, path);
	if (v != NULL) {
		v->act_end = ending_of(written);
		v->act_link = link;
	}
	return 1;
}

// A refusal met before any form could be judged.
static int note_doubt(name_verdict *v, int rule)
{
	if (v != NULL) {
		v->allowed = 0;
		v->form = FORM_NONE;
		v->judged[0] = 0;
		(void)note_rule(&v->why, 0, rule);
	}
	return 0;
}

static int note_descriptor(name_verdict *v, const char *path, int allowed, int rule)
{
	rule_reason why;

	return note_form(v, FORM_DESCRIPTOR, path, note_rule(&why, allowed, rule), &why);
}

// Opening a descriptor entry reopens the descriptor's file, with whatever
// access the new open asks for: a file opened for reading, or only as a
// path, would come back writable. So a use that the descriptor does not
// already grant is judged at the file it refers to. Pipes, sockets and
// other objects without a path have nothing further to judge.
// 1 allow, 0 refuse.
static int is_descriptor_use_allowed(const sandbox_policy *policy, const char *path, int mode,
				     int pid, int child_pid, int supervisor_pid, name_verdict *v)
{
	char link[64 + PATH_BUF_SIZE];
	char info[64 + PATH_BUF_SIZE];
	char file[PATH_BUF_SIZE];
	rule_reason why;

	if (mode == ACCESS_STAT || mode == ACCESS_DELETE || mode == ACCESS_RENAME)
		return 1;
	if (!descriptor_names(path, pid, link, info, sizeof(link)))
		return 1;
	if (descriptor_grants(info, mode))
		return note_descriptor(v, path, 1, RULE_DESCRIPTOR_GRANTS);
	int got = descriptor_file(link, file);
	if (got < 0)
		return note_descriptor(v, path, 0, RULE_DESCRIPTOR_UNKNOWN);
	if (got == 0)
		return note_descriptor(v, path, 1, RULE_DESCRIPTOR_NO_PATH);
	int allowed = judge_single_path(policy, file, mode, child_pid, supervisor_pid, 1,
					v != NULL ? &why : NULL);
	return note_form(v, FORM_DESCRIPTOR, file, allowed, &why);
}

// The caller's memory and /proc entries belonged to it only if it is still
// waiting: its pid may have been freed and taken since. An answer to let
// the call continue needs no such question, since it takes effect only
// for the very call it names: if that call has gone, the kernel refuses
// the answer itself, and no other call can ever carry its id. A refusal is
// confirmed, so that the report never records a name read from another
// process, at the price of one system call on the rare path.
static int confirm_refusal(const waiting_call *w, int verdict, name_verdict *v)
{
	if (verdict <= 0 && !call_still_waits(w))
		return note_doubt(v, RULE_CALL_GONE);
	return verdict;
}

// The verdict on the file behind the descriptor entry `link`, from what
// descriptor_file gave (`got`, `file`). 1 allow, 0 refuse.
static int judge_file_behind(const sandbox_policy *policy, const char *link, int got,
			     const char *file, int mode, int child_pid, int supervisor_pid,
			     name_verdict *v)
{
	rule_reason why;

	if (got < 0)
		return note_descriptor(v, link, 0, RULE_DESCRIPTOR_UNKNOWN);
	if (got == 0)
		return note_descriptor(v, link, 1, RULE_DESCRIPTOR_NO_PATH);
	return note_form(v, FORM_DESCRIPTOR, file,
			 judge_single_path(policy, file, mode, child_pid, supervisor_pid, 1,
					   v != NULL ? &why : NULL),
			 &why);
}

int judge_pinned_file(const sandbox_policy *policy, int pin, int mode, int child_pid,
		      int supervisor_pid, name_verdict *v)
{
	char link[64];
	char file[PATH_BUF_SIZE];

	if (mode == ACCESS_STAT)
		return 1;
	(void)snprintf(link, sizeof(link), "/proc/thread-self/fd/%d", pin);
	int got = descriptor_file(link, file);
	return judge_file_behind(policy, link, got < -1 ? -1 : got, file, mode, child_pid,
				 supervisor_pid, v);
}

// A call that acts on a descriptor itself (fchmod, AT_EMPTY_PATH, a null
// path): judged at the file behind it, in the calling thread's table, or
// its current directory for AT_FDCWD. Metadata of an open descriptor is
// not judged: whatever opened it was. 1 allow, 0 refuse, or minus the
// errno the kernel would give for a descriptor that is not open.
static int check_descriptor_file(const waiting_call *w, int dirfd, int mode, name_verdict *v)
{
	int pid = (int)w->req->pid;
	char link[64];
	char file[PATH_BUF_SIZE];
	int verdict;

	if (mode == ACCESS_STAT) {
		if (v != NULL) {
			v->allowed = 1;
			v->form = FORM_NONE;
			(void)note_rule(&v->why, 1, RULE_EMPTY_PATH_ALLOWED);
		}
		return note_act(v, ACT_DESCRIPTOR, NULL);
	}
	if (descriptor_link(pid, dirfd, link, sizeof(link)) < 0)
		// nothing is read or touched: the kernel's answer
		return note_doubt(v, RULE_DESCRIPTOR_NOT_OPEN) - EBADF;
	int got = descriptor_file(link, file);
	if (got == -2 && dirfd != AT_FDCWD)
		verdict = note_doubt(v, RULE_DESCRIPTOR_NOT_OPEN) - EBADF;
	else
		verdict = judge_file_behind(w->policy, link, got, file, mode, w->child_pid,
					    w->supervisor_pid, v);
	if (verdict > 0)
		(void)note_act(v, ACT_DESCRIPTOR, NULL);
	return confirm_refusal(w, verdict, v);
}

// A rename moves what lies below its names as well: refused when either
// form of the name has an entry that the policy protects at or below it.
static int moves_protected_entry(const sandbox_policy *policy, const char *path, int mode,
				 rule_reason *why)
{
	return mode == ACCESS_RENAME && judge_protected_entry(policy, path, why);
}

// The names the kernel's lookup passes through on its way (links, and
// directories that ".." climbs out of): with I each must be one the command
// may see. 1 to judge the forms, 0 to refuse, or minus the errno the lookup
// answers: ENOENT for a hidden name on the way, as a missing one answers,
// and ELOOP for a loop of links the command may see.
static int judge_the_way(const sandbox_policy *policy, const char *physical, int follow,
			 int child_pid, int supervisor_pid, name_verdict *v)
{
	char met[PATH_BUF_SIZE];
	rule_reason why;

	switch (walk_lookup(policy, physical, follow, 1, child_pid, supervisor_pid, met, &why)) {
	case WALK_REFUSED:
		if (why.rule != RULE_HIDDEN)
			return note_form(v, FORM_CANONICAL, met, 0, &why);
		(void)note_form(v, FORM_CANONICAL, met, 0,
				why_of(&why, RULE_HIDDEN_ON_THE_WAY, policy->hidden_root));
		return -ENOENT;
	case WALK_LOOP:
		(void)note_form(v, FORM_CANONICAL, physical, 0, why_of(&why, RULE_LINK_LOOP, NULL));
		return -ELOOP;
	default: return 1;
	}
}

// A path that could not be made canonical: a loop of links that the
// command may see answers the kernel's ELOOP (with I, one through a hidden
// link answers ENOENT); anything else is refused as not trustworthy.
static int judge_untrustworthy(const sandbox_policy *policy, const char *physical, int follow,
			       int child_pid, int supervisor_pid, name_verdict *v)
{
	char met[PATH_BUF_SIZE];
	rule_reason why;
	int whole = policy->invisible;

	switch (
	    walk_lookup(policy, physical, follow, whole, child_pid, supervisor_pid, met, &why)) {
	case WALK_LOOP:
		(void)note_form(v, FORM_CANONICAL, physical, 0, why_of(&why, RULE_LINK_LOOP, NULL));
		return -ELOOP;
	case WALK_REFUSED:
		if (whole && why.rule == RULE_HIDDEN) {
			(void)note_form(v, FORM_CANONICAL, met, 0,
					why_of(&why, RULE_HIDDEN_ON_THE_WAY, policy->hidden_root));
			return -ENOENT;
		}
		return note_doubt(v, RULE_PATH_UNTRUSTWORTHY);
	default: return note_doubt(v, RULE_PATH_UNTRUSTWORTHY);
	}
}

int judge_absolute_path(const sandbox_policy *policy, const char *absolute, int pid, int mode,
			int follow, int child_pid, int supervisor_pid, name_verdict *v)
{
	char rewritten[PATH_BUF_SIZE];
	char work[PATH_BUF_SIZE];
	char lexical[PATH_BUF_SIZE];
	char physical[PATH_BUF_SIZE];
	char unresolved[PATH_BUF_SIZE];
	char resolved[PATH_BUF_SIZE];
	rule_reason reason;
	rule_reason *why = v != NULL ? &reason : NULL;
	int rule_mode = mode == ACCESS_RENAME ? ACCESS_DELETE : mode;
	int allowed;
	int pin_wanted = v != NULL && v->pin == PIN_WANTED;

	if (v != NULL)
		v->pin = PIN_NONE;
	// Rewritten again after normalizing, for /proc/./self and its kind.
	if (rewrite_proc_self(absolute, pid, rewritten) < 0)
		return note_doubt(v, RULE_PATH_UNTRUSTWORTHY);
	normalize_lexical(rewritten, work);
	if (rewrite_proc_self(work, pid, lexical) < 0)
		return note_doubt(v, RULE_PATH_UNTRUSTWORTHY);
	allowed = judge_single_path(policy, lexical, rule_mode, child_pid, supervisor_pid, 0, why);
	if (allowed && moves_protected_entry(policy, lexical, mode, why))
		allowed = 0;
	if (!note_form(v, FORM_LEXICAL, lexical, allowed, why))
		return 0;

	// The canonical forms start from the path with its ".." still in it:
	// after a link, ".." leads to the parent of the link's target, which
	// the text alone cannot tell.
	normalize_keep_dotdot(rewritten, work);
	if (rewrite_proc_self(work, pid, physical) < 0)
		return note_doubt(v, RULE_PATH_UNTRUSTWORTHY);
	if (ends_as_directory(absolute))
		follow |= 1;

	// Writes and executions are judged at a final link's target as well,
	// whatever flags the call carries.
	int resolved_too = mode == ACCESS_WRITE || mode == ACCESS_EXEC || (follow & 1) != 0;
	// A path through no link is its own canonical form; one lookup tells.
	// Where the call will be carried out, that lookup keeps the object
	// it proves the path names, for the call to act on.
	int plain = pin_wanted
			? is_own_canonical_form(physical, resolved_too, &v->pin, &v->pin_stat)
			: is_own_canonical_form(physical, resolved_too);
	// One through links is named by the kernel's own lookup, where that
	// names what the walk would.
	int named =
	    plain ? RESOLVED_NONE : resolve_by_kernel(physical, resolved_too, unresolved, resolved);
	// With I, the names on the way of a path through links or ".." must be
	// ones the command may see; a plain path has none but its ancestors.
	if (!plain && policy->invisible) {
		int way = judge_the_way(policy, physical, follow, child_pid, supervisor_pid, v);
		if (way <= 0)
			return way;
	}
	// A call that does not follow a final link acts on the link itself.
	if (plain)
		memcpy(unresolved, physical, strlen(physical) + 1);
	else if (named == RESOLVED_NONE && canonicalize_path(physical, 0, unresolved, 0, pid) < 0)
		return judge_untrustworthy(policy, physical, 0, child_pid, supervisor_pid, v);
	allowed =
	    judge_single_path(policy, unresolved, rule_mode, child_pid, supervisor_pid, 1, why);
	if (allowed && moves_protected_entry(policy, unresolved, mode, why))
		allowed = 0;
	if (!note_form(v, FORM_CANONICAL, unresolved, allowed, why) ||
	    !is_descriptor_use_allowed(policy, unresolved, mode, pid, child_pid, supervisor_pid, v))
		return 0;

	if (plain)
		return note_path_act(v, physical, absolute, 0);
	if (!resolved_too)
		return note_path_act(v, unresolved, absolute, 0);
	// A canonical form whose own lookup meets no link ends in no link
	// to follow: resolving the last name leads to the same place. Paths
	// with ".." come here from the walk, which would repeat itself.
	if (named != RESOLVED_BOTH && is_own_canonical_form(unresolved, 1))
		return note_path_act(v, unresolved, absolute, 0);
	if (named != RESOLVED_BOTH && canonicalize_path(physical, 1, resolved, 0, pid) < 0)
		return judge_untrustworthy(policy, physical, 1, child_pid, supervisor_pid, v);
	if (strcmp(resolved, unresolved) == 0)
		return note_path_act(v, unresolved, absolute, 0);
	allowed = judge_single_path(policy, resolved, rule_mode, child_pid, supervisor_pid, 1, why);
	if (!note_form(v, FORM_RESOLVED, resolved, allowed, why) ||
	    !is_descriptor_use_allowed(policy, resolved, mode, pid, child_pid, supervisor_pid, v))
		return 0;
	// The link is followed only where the call follows it; a write that
	// does not (O_NOFOLLOW) was judged at the target all the same.
	return (follow & 1) ? note_path_act(v, resolved, absolute, 1)
			    : note_path_act(v, unresolved, absolute, 0);
}

// The path check from the absolute form on, once the call is confirmed.
// `got` is what combining the name gave: 1 an absolute path, -1 an empty
// string (let through as `empty_path` says), anything else unusable.
static int judge_combined(const waiting_call *w, int got, const char *absolute, int mode,
			  int follow, int empty_path, name_verdict *v)
{
	if (got == -1) {
		if (empty_path == 0)
			return note_doubt(v, RULE_EMPTY_PATH);
		if (v != NULL) {
			v->allowed = 1;
			v->form = FORM_NONE;
			(void)note_rule(&v->why, 1, RULE_EMPTY_PATH_ALLOWED);
		}
		(void)note_act(v, ACT_DESCRIPTOR, NULL);
		return empty_path;
	}
	if (got != 1)
		return note_doubt(v, RULE_PATH_UNUSABLE);
	int verdict = judge_absolute_path(w->policy, absolute, (int)w->req->pid, mode, follow,
					  w->child_pid, w->supervisor_pid, v);
	return confirm_refusal(w, verdict, v);
}

int judge_tracee_path(const waiting_call *w, int dirfd, unsigned long path_addr, int mode,
		      int follow, int empty_path, name_verdict *v)
{
	char absolute[PATH_BUF_SIZE];
	int got = read_tracee_path((int)w->req->pid, dirfd, path_addr, absolute);

	// No file is involved in these answers, so nothing can race them:
	// a null or unmapped address, and an empty name where the call does
	// not take one. A null path where the empty one acts on dirfd is
	// taken like the empty one (newer kernels accept it so).
	if (got == TRACEE_FAULT && !(path_addr == 0 && empty_path))
		return note_doubt(v, RULE_PATH_FAULT) - EFAULT;
	if (got == TRACEE_FAULT || got == -1) {
		if (!empty_path)
			return note_doubt(v, RULE_EMPTY_PATH) - ENOENT;
		return check_descriptor_file(w, dirfd, mode == ACCESS_RENAME ? ACCESS_DELETE : mode,
					     v);
	}
	return judge_combined(w, got, absolute, mode, follow, empty_path, v);
}

int judge_copied_path(const waiting_call *w, int dirfd, const char *path, int mode, int follow,
		      int empty_path, name_verdict *v)
{
	char absolute[PATH_BUF_SIZE];
	int got = combine_tracee_path((int)w->req->pid, dirfd, path, absolute);

	return judge_combined(w, got, absolute, mode, follow, empty_path, v);
}

int tracee_path_exists_visible(const waiting_call *w, int dirfd, unsigned long path_addr)
{
	char absolute[PATH_BUF_SIZE];
	struct stat st;

	if (judge_tracee_path(w, dirfd, path_addr, ACCESS_STAT, 0, 0, NULL) != 1)
		return 0;
	if (tracee_combined_path((int)w->req->pid, dirfd, path_addr, absolute) != 1)
		return 0;
	// lstat: a link that exists is an existing name, wherever it points.
	return lstat(absolute, &st) == 0 ? 1 : 0;
}

// How one path is judged for a caller of the sandbox tree: the path rules
// with the tree's membership asked of /proc, and the records of what
// decided, shared by the path check and the answers to refusals.
#pragma once

#include <sys/stat.h>

#include "../policy/policy.h"
#include "../policy/reason.h"

// A name of a rename: judged as a deletion, and refused when the policy
// protects an entry at or below it, which the rename would carry along.
enum { ACCESS_RENAME = 6 };

// The path rules (policy/path_rules.h) for a caller of the sandbox tree,
// delimited by the child and supervisor pids: a /proc/<pid> path is judged
// by whether /proc shows that pid in the tree. 1 allow, 0 refuse; the rule
// that decided goes into `why` when it is not null.
int judge_single_path(const sandbox_policy *policy, const char *path, int mode, int child_pid,
		      int supervisor_pid, int canonical, rule_reason *why);
// The same without the rule: 1 allow, 0 refuse.
int is_single_path_allowed(const sandbox_policy *policy, const char *path, int mode, int child_pid,
			   int supervisor_pid, int canonical);

// The forms of one path that the rules judge, in the order they are judged.
enum path_form {
	FORM_NONE,	 // refused before any form could be made
	FORM_LEXICAL,	 // absolute and normalized on its text
	FORM_CANONICAL,	 // links resolved but the last
	FORM_RESOLVED,	 // every link resolved
	FORM_DESCRIPTOR, // the file behind a descriptor entry
};

enum { PATH_TRACE_FORMS = 6 };

struct form_record {
	int form;
	int allowed;
	rule_reason why;
	char path[PATH_BUF_SIZE];
};

// Every form judged for one name, allowed or not (the policy tool's explain).
struct path_trace {
	int count;
	form_record forms[PATH_TRACE_FORMS];
};

// What decided one path argument. `judged` is copied only for a refusal, so
// recording costs an allowed call nothing but a few stores.
enum name_act {
	ACT_NONE,	// nothing to act on was found (a refusal, say)
	ACT_PATH,	// `act_path`: where the call's lookup ends, canonical,
			// with no link on the way and a last link only where
			// the call does not follow it
	ACT_DESCRIPTOR, // the descriptor argument itself (an empty or null path)
};

// A name the supervisor will look up again to carry its call out: the
// dispatcher sets `pin` to PIN_WANTED before judging, and where one lookup
// proves the path its own canonical form, that lookup's descriptor of the
// object is kept in `pin` (and its record in `pin_stat`) instead of a
// second lookup of the same path. Whoever judged closes it.
enum { PIN_NONE = -1, PIN_WANTED = -2 };

// How the name as written ended, which a canonical path no longer shows:
// the kernel's lookup then wants a directory, and a call on a directory
// entry answers "." and ".." as names of their own.
enum act_ending {
	END_NAME,   // a plain last name
	END_SLASH,  // a trailing slash
	END_DOT,    // "."
	END_DOTDOT, // ".."
};

struct name_verdict {
	unsigned long addr; // where the caller keeps the name (set by the dispatcher)
	int allowed;
	int act;		      // name_act, for an allowed name
	char act_path[PATH_BUF_SIZE]; // for ACT_PATH
	int act_end;		      // act_ending of the name as written, for ACT_PATH
	int act_link;		      // for ACT_PATH: 1 when the name's own last entry is a
				      // link whose target act_path is (followed because
				      // the call follows it, or for a trailing slash)
	int pin;		      // for ACT_PATH: PIN_NONE, or an O_PATH descriptor
				      // of the object at act_path that the lookup
				      // judging it kept (see PIN_WANTED), owned here
	struct stat pin_stat;	      // that object's record, when `pin` is set
	int form;		      // the form the deciding rule judged
	rule_reason why;	      // that rule
	char judged[PATH_BUF_SIZE];   // that form, for a refusal
	path_trace *trace;	      // when set, every form is recorded there too
};

// Which rule decided a verdict. A decision records a code, the policy entry
// that matched and a number (pid or port) only when its caller asks for it
// (a non-null `rule_reason`), which costs a few stores; the text is made
// only when someone reads it, so judging stays as fast as without.
#pragma once

#include <stddef.h>

#include "policy.h"

enum rule_id {
	RULE_NONE = 0, // a refusal that recorded nothing

	// Path rules.
	RULE_PROC_OUTSIDE,   // /proc/<pid> of a process outside the tree
	RULE_PROC_MEMBER,    // allow: /proc/<pid> of the tree
	RULE_PROC_NOT_FD,    // a change below /proc/<pid> other than fd/
	RULE_PROC_FD,	     // allow: a descriptor entry of the tree
	RULE_HOST_PROGRAM,   // a WSL host program or script
	RULE_HOST_UNNAMED,   // a host-side path the policy does not name
	RULE_DENIED_SINGLE,  // S
	RULE_DENIED_EXACT,   // F entry
	RULE_DENIED_SUBTREE, // D entry
	RULE_REPORT,	     // the refusal report's own file
	RULE_HIDDEN,	     // at or below R, in no E
	RULE_METADATA,	     // allow: hidden, but an M entry and a stat
	RULE_EXPOSED,	     // allow: E entry
	RULE_NOT_HIDDEN,     // allow: outside R
	RULE_LEXICAL,	     // allow: the lexical check only refuses
	RULE_GIT,	     // .git component outside every G entry
	RULE_READ_ONLY,	     // X entry
	RULE_UNDELETABLE,    // A entry
	RULE_DEV_NULL,	     // allow: /dev/null
	RULE_DEV_FD,	     // allow: /dev/fd
	RULE_WRITABLE,	     // allow: W entry
	RULE_WRITE_PATTERN,  // allow: P entry
	RULE_NOT_WRITABLE,   // no W entry, no P pattern

	// The path check around the rules.
	RULE_PATH_UNUSABLE,	    // unreadable, no directory to start from, too long
	RULE_EMPTY_PATH,	    // an empty string where the call needs a name
	RULE_EMPTY_PATH_ALLOWED,    // allow: an empty string that names dirfd itself
	RULE_CALL_GONE,		    // the call stopped waiting while it was judged
	RULE_OTHER_CREDENTIALS,	    // a call to carry out, from a caller whose
				    // credentials are not the supervisor's
	RULE_OPENERS_BUSY,	    // an open that waits, while every opener waits
	RULE_PATH_UNTRUSTWORTHY,    // too long or too many links once resolved
	RULE_DESCRIPTOR_UNKNOWN,    // a descriptor entry whose file cannot be told
	RULE_DESCRIPTOR_GRANTS,	    // allow: the descriptor already grants the use
	RULE_DESCRIPTOR_NO_PATH,    // allow: a pipe or socket behind the entry
	RULE_RENAME_READ_ONLY,	    // a rename would move an X entry
	RULE_RENAME_UNDELETABLE,    // ... an A entry
	RULE_RENAME_DENIED_SUBTREE, // ... a D entry
	RULE_RENAME_DENIED_EXACT,   // ... an F entry
	RULE_RENAME_DENIED_SINGLE,  // ... the S entry
	RULE_RENAME_HIDDEN,	    // ... the R root
	RULE_RENAME_REPORT,	    // ... the refusal report
	RULE_PATH_FAULT,	    // a path at a null, unmapped or unreadable address (EFAULT)
	RULE_DESCRIPTOR_NOT_OPEN,   // an empty path on a descriptor not open (EBADF)
	RULE_HIDDEN_ON_THE_WAY,	    // I: the lookup passes a hidden link or ".." (ENOENT)
	RULE_LINK_LOOP,		    // a loop of links the command may see (ELOOP)

	// The dispatcher.
	RULE_OPEN_HOW_UNREADABLE, // openat2 with an open_how that cannot be read
	RULE_OPEN_HOW_FAULT,	  // openat2 with an open_how at an unmapped address
	RULE_FANOTIFY_WIDE_MARK,  // fanotify_mark of a mount or a file system
	RULE_FANOTIFY_UNKNOWN,	  // fanotify_mark on a group that cannot be read
	RULE_FANOTIFY_CHILD,	  // fanotify_mark of children, events with open files
	RULE_RESOLVE_IN_ROOT,	  // openat2 with RESOLVE_IN_ROOT
	RULE_OTHER_ARCH,	  // another calling convention
	RULE_DEBUG_CALL,	  // ptrace, process_vm_readv, process_vm_writev
	RULE_PIDFD_OUTSIDE,	  // pidfd_* of a process outside the tree, or unknown
	RULE_PIDFD_NOT_PIDFD,	  // pidfd_* on a descriptor that is no pidfd (EBADF)
	RULE_OWNER_OUTSIDE,	  // F_SETOWN and its kind: an owner outside the tree
	RULE_SIGNAL_MEMBER,	  // allow
	RULE_SIGNAL_OUTSIDE,	  // a pid outside the tree
	RULE_SIGNAL_EVERYONE,	  // kill(-1)
	RULE_SIGNAL_OWN_GROUP,	  // kill(0) from a group led from outside
	RULE_SIGNAL_GROUP,	  // kill(-pgid) of a group led from outside
	RULE_UNJUDGED,		  // allow: a call or form the rules leave to the kernel
	RULE_CORE_LIMIT,	  // RLIMIT_CORE raised while cores go to files
	RULE_KEY_USER_KEYRING,	  // the user or user-session keyring
	RULE_KEY_OTHER_KEYRING,	  // a persistent or named keyring, the parent's session
	RULE_KEY_UPCALL,	  // request_key with callout information
	RULE_KEY_UNKNOWN,	  // a keyctl command unknown here, or unreadable
	RULE_TARGET_OUTSIDE,	  // priority, affinity, limits... of a process outside the tree
	RULE_TARGET_GROUP,	  // ... of a process group led from outside the tree
	RULE_TARGET_USER,	  // ... of every process of a user
	RULE_PERF_WIDE,		  // perf_event_open of every process on a CPU, or of a cgroup
	RULE_TERMINAL_GROUP,	  // TIOCSPGRP: a foreground group outside the tree

	// Network rules.
	RULE_ADDRESS_UNREADABLE, // the address cannot be read, or the call is gone
	RULE_ADDRESS_SHORT,	 // shorter than its family's record
	RULE_UNIX_UNNAMED,	 // allow
	RULE_UNIX_ABSTRACT,	 // an abstract Unix name
	RULE_UNIX_SERVICE,	 // allow: nscd or the resolver
	RULE_UNIX_PATH,		 // any other Unix path
	RULE_PORT_ALLOWED,	 // allow: L entry
	RULE_PORT_DENIED,	 // N entry
	RULE_PORT_DEFAULT,	 // in neither list: H decides
	RULE_NOT_LOOPBACK,	 // allow: an address outside this machine
	RULE_TREE_SERVER,	 // allow: O, a socket the sandbox tree holds
	RULE_NET_OTHER,		 // a network refusal that recorded nothing
};

struct rule_reason {
	int rule;	   // RULE_*
	long number;	   // the pid or port the rule names, where it names one
	const char *entry; // the policy entry that decided, or NULL
};

// Records the rule behind `verdict` when `why` is not null; returns verdict.
static inline int note_rule(rule_reason *why, int verdict, int rule, const char *entry = NULL,
			    long number = 0)
{
	if (why != NULL) {
		why->rule = rule;
		why->entry = entry;
		why->number = number;
	}
	return verdict;
}

// Fills `why` with a rule and entry and returns it, for a refusal made up
// on the spot.
static inline const rule_reason *why_of(rule_reason *why, int rule, const char *entry)
{
	(void)note_rule(why, 0, rule, entry);
	return why;
}

// The reason in the policy's own terms, the key and the entry ("X /p/vendor",
// "hidden below R /", "loopback port 5432: not in L, H refuses"). Writes at
// most `size` bytes, NUL included, and returns the length written. Allocates
// nothing.
size_t format_reason(const sandbox_policy *policy, const rule_reason *why, char *out, size_t size);

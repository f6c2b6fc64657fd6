/*
 * Turns a recorded rule code into one line of text for a reader. The code picks a fixed template,
 * and format_reason copies it into the caller's buffer, putting the recorded policy entry in place
 * of %e and the recorded number in place of %n. Two templates also depend on the policy's
 * contents, so the policy passed in must be the one the verdict was reached under. No state is
 * kept between calls, and text that does not fit is cut.
 */
#include "reason.h"

#include <stdio.h>

// What each rule says, in the policy's own terms. "%e" stands for the entry,
// "%n" for the number; nothing else is special.
static const char *template_of(const sandbox_policy *policy, int rule)
{
	// The strings are literals, so the pointer stays valid and must not be freed.
	switch (rule) {
	case RULE_PROC_OUTSIDE: return "/proc/%n: process outside the sandbox tree";
	case RULE_PROC_MEMBER: return "/proc/%n: process of the sandbox tree";
	case RULE_PROC_NOT_FD: return "/proc/%n: of a process only its fd/ entries may be changed";
	case RULE_PROC_FD: return "/proc/%n/fd: descriptor entry of the sandbox tree";
	case RULE_HOST_PROGRAM: return "host-side program: never executed";
	case RULE_HOST_UNNAMED: return "host side: not named in E, W or M";
	case RULE_DENIED_SINGLE: return "S %e";
	case RULE_DENIED_EXACT: return "F %e";
	case RULE_DENIED_SUBTREE: return "D %e";
	case RULE_REPORT: return "the refusal report V %e: never reached from inside";
	case RULE_HIDDEN: return "hidden below R %e";
	case RULE_METADATA: return "M %e";
	case RULE_EXPOSED: return "E %e";
	case RULE_NOT_HIDDEN:
		return policy->hidden_root[0] == 0 ? "R empty: nothing hidden" : "outside R %e";
	case RULE_LEXICAL: return "lexical check: no denial applies";
	case RULE_GIT: return "G: .git outside git_writable";
	case RULE_READ_ONLY: return "X %e";
	case RULE_UNDELETABLE: return "A %e";
	case RULE_DEV_NULL: return "/dev/null: always writable";
	case RULE_DEV_FD: return "/dev/fd: always writable";
	case RULE_WRITABLE: return "W %e";
	case RULE_WRITE_PATTERN: return "P %e";
	case RULE_NOT_WRITABLE: return "not writable: no W or P matches";

	case RULE_PATH_UNUSABLE:
		return "path unreadable in the caller, relative to a descriptor without a path, "
		       "or past 4095 bytes";
	case RULE_EMPTY_PATH: return "empty path";
	case RULE_EMPTY_PATH_ALLOWED: return "empty path: the call acts on its descriptor";
	case RULE_CALL_GONE: return "the call stopped waiting while it was judged";
	case RULE_OTHER_CREDENTIALS:
		return "the call would be carried out for a caller whose credentials differ "
		       "from the supervisor's";
	case RULE_OPENERS_BUSY:
		return "an open that waits for another party, while every opener of the "
		       "supervisor already waits: the kernel's EINTR";
	case RULE_PATH_UNTRUSTWORTHY: return "past 4095 bytes or too many links once resolved";
	case RULE_DESCRIPTOR_UNKNOWN: return "descriptor entry: its file or access cannot be read";
	case RULE_DESCRIPTOR_GRANTS:
		return "descriptor entry: the descriptor already grants this use";
	case RULE_DESCRIPTOR_NO_PATH:
		return "descriptor entry: a pipe, socket or other object without a path";
	// Renaming a directory moves everything below it: renaming /p would carry a protected
	// /p/vendor along. Separate codes let the text name both the rename and the key of the entry
	// it would move.
	case RULE_RENAME_READ_ONLY: return "a rename would move a protected entry: X %e";
	case RULE_RENAME_UNDELETABLE: return "a rename would move a protected entry: A %e";
	case RULE_RENAME_DENIED_SUBTREE: return "a rename would move a protected entry: D %e";
	case RULE_RENAME_DENIED_EXACT: return "a rename would move a protected entry: F %e";
	case RULE_RENAME_DENIED_SINGLE: return "a rename would move a protected entry: S %e";
	case RULE_RENAME_HIDDEN: return "a rename would move a protected entry: R %e";
	case RULE_RENAME_REPORT: return "a rename would move a protected entry: V %e";
	case RULE_PATH_FAULT:
		return "path at a null, unmapped or unreadable address: the kernel's EFAULT";
	case RULE_DESCRIPTOR_NOT_OPEN:
		return "empty path on a descriptor that is not open: the kernel's EBADF";
	case RULE_HIDDEN_ON_THE_WAY: return "hidden below R %e: a link or \"..\" on the way";
	case RULE_LINK_LOOP: return "a loop of symbolic links: the kernel's ELOOP";

	case RULE_OPEN_HOW_UNREADABLE: return "openat2: open_how unreadable in the caller";
	case RULE_OPEN_HOW_FAULT:
		return "openat2: open_how at an unmapped address: the kernel's EFAULT";
	case RULE_FANOTIFY_WIDE_MARK:
		return "fanotify_mark: a mount or file-system mark reaches files no rule judged";
	case RULE_FANOTIFY_UNKNOWN: return "fanotify_mark: the group's flags cannot be read";
	case RULE_FANOTIFY_CHILD:
		return "fanotify_mark: children opened for a group whose events carry files";
	// With this flag the kernel takes dirfd as the root for absolute paths and links: /etc/hosts
	// under a dirfd of /srv opens /srv/etc/hosts.
	case RULE_RESOLVE_IN_ROOT:
		return "openat2 RESOLVE_IN_ROOT: would open another file than the one judged";
	case RULE_OTHER_ARCH: return "another calling convention than the program's own";
	case RULE_DEBUG_CALL:
		return "ptrace, process_vm_readv and process_vm_writev are always refused";
	case RULE_PIDFD_OUTSIDE:
		return "pidfd of a process outside the sandbox tree, or of one that cannot be told";
	case RULE_PIDFD_NOT_PIDFD: return "descriptor not open or no pidfd: the kernel's EBADF";
	case RULE_OWNER_OUTSIDE: return "SIGIO owner outside the sandbox tree";
	case RULE_SIGNAL_MEMBER: return "signal target in the sandbox tree";
	case RULE_SIGNAL_OUTSIDE: return "signal target outside the sandbox tree";
	case RULE_SIGNAL_EVERYONE: return "kill(-1): every process the caller may signal";
	case RULE_SIGNAL_OWN_GROUP:
		return "kill(0): the caller's process group is led from outside the sandbox tree";
	case RULE_SIGNAL_GROUP: return "process group %n: led from outside the sandbox tree";
	case RULE_UNJUDGED: return "left to the kernel";
	case RULE_CORE_LIMIT:
		return "RLIMIT_CORE above 0: the kernel would write core files where no rule "
		       "judges them";
	case RULE_KEY_USER_KEYRING:
		return "keys: the user or user-session keyring, made outside the sandbox tree";
	case RULE_KEY_OTHER_KEYRING:
		return "keys: a named or persistent keyring, or the session keyring of the parent";
	// With callout information, a key that is not found makes the kernel start a user-space helper
	// to build it, and that helper is no descendant of the caller.
	case RULE_KEY_UPCALL:
		return "request_key with callout information: would start a program outside the "
		       "sandbox";
	case RULE_KEY_UNKNOWN: return "keyctl: a command unknown here, or its record unreadable";
	case RULE_TARGET_OUTSIDE: return "process %n: outside the sandbox tree";
	case RULE_TARGET_GROUP: return "process group %n: led from outside the sandbox tree";
	case RULE_TARGET_USER: return "every process of a user: reaches outside the sandbox tree";
	case RULE_PERF_WIDE:
		return "perf_event_open of every process on a CPU or in a cgroup: reaches outside "
		       "the sandbox tree";
	case RULE_TERMINAL_GROUP:
		return "terminal foreground group %n: neither of the sandbox tree nor the one the "
		       "command was started in";

	case RULE_ADDRESS_UNREADABLE: return "address unreadable in the caller";
	case RULE_ADDRESS_SHORT: return "address shorter than its family's record";
	case RULE_UNIX_UNNAMED: return "unnamed Unix socket";
	case RULE_UNIX_ABSTRACT: return "abstract Unix socket: never reached";
	case RULE_UNIX_SERVICE: return "name-service socket";
	case RULE_UNIX_PATH: return "Unix socket: only the name-service sockets may be reached";
	// Both markers take the same number: port 5432 gives "loopback port 5432: L 5432".
	case RULE_PORT_ALLOWED: return "loopback port %n: L %n";
	case RULE_PORT_DENIED: return "loopback port %n: N %n";
	// The outcome is not in the code itself, so it is read from the policy: with loopback_default
	// non-zero, port 8080 gives "loopback port 8080: in neither L nor N, H allows".
	case RULE_PORT_DEFAULT:
		return policy->loopback_default ? "loopback port %n: in neither L nor N, H allows"
						: "loopback port %n: not in L, H refuses";
	case RULE_NOT_LOOPBACK: return "not an address of this machine";
	case RULE_TREE_SERVER: return "O: a socket held by the sandbox tree";
	case RULE_NET_OTHER: return "refused by the network rules";
	// RULE_NONE has no case of its own and lands here, as would a code added to the enum without a
	// text.
	default: return "refused (no rule recorded)";
	}
}

// The result counts what was written, not what a larger buffer would have held as snprintf does,
// so it does not tell the caller that text was cut.
size_t format_reason(const sandbox_policy *policy, const rule_reason *why, char *out, size_t size)
{
	const char *t = template_of(policy, why->rule);
	size_t n = 0;

	// With no room even for the NUL, out is left untouched.
	if (size == 0)
		return 0;
	// The test n + 1 < size keeps a byte back for the NUL. With size 8, "S %e" and the entry
	// /p/vendor give "S /p/ve" and a result of 7.
	for (; *t && n + 1 < size; t++) {
		// Reading t[1] stays within the string, since t[0] is not its NUL. A % before another
		// character is copied as it stands.
		if (t[0] == '%' && (t[1] == 'e' || t[1] == 'n')) {
			// A 64-bit long takes at most 20 characters with its sign, plus the NUL, so the number
			// is never cut here.
			char number[24];
			const char *s = number;
			// A rule recorded without an entry puts nothing in its place: "F %e" becomes "F ".
			if (t[1] == 'e')
				s = why->entry != NULL ? why->entry : "";
			else
				(void)snprintf(number, sizeof(number), "%ld", why->number);
			// The inserted text is not searched for markers, so an entry that itself holds %n
			// comes out unchanged.
			for (; *s && n + 1 < size; s++)
				out[n++] = *s;
			// Steps over the %; the loop's own t++ then steps over the letter.
			t++;
		} else {
			out[n++] = *t;
		}
	}
	out[n] = 0;
	return n;
}

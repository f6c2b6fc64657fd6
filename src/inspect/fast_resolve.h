// Short cuts of canonicalization: one lookup by the kernel instead of one
// per component, taken only where it gives exactly what the walk through
// the path gives, and refused (result "unknown") everywhere else.
#pragma once

#include <stddef.h>
#include <sys/stat.h>

enum {
	PLAIN_UNKNOWN = -2, // nothing proved: the caller walks the path itself
	PLAIN_MISSING = -1, // a component is missing, or a non-directory has one below it
	PLAIN_EXISTS = 0,   // every component exists and none is a symbolic link
};

// Asks the kernel about `path` without following any symbolic link. Only
// an absolute path without empty, "." or ".." components and without a
// trailing '/', outside /proc, /dev/fd and /dev/null is asked about: for
// those the walk resolves nothing but links. PLAIN_EXISTS then means that
// the path exists and no component is a link, the last one excepted when
// `last_may_be_link` is 1; PLAIN_MISSING that a component is missing (or
// not a directory) before any link is met.
int probe_plain_path(const char *path, int last_may_be_link = 0);

// 1 when `path` is its own canonical form without its last component
// resolved and, when `resolved` is 1, also with it: looking it up meets no
// symbolic link before it ends or a component is missing (its last
// component may be a link when `resolved` is 0). Asked of the same paths
// as probe_plain_path, with one system call where the path names no
// directory.
//
// With `pin` set, the path is looked up as an object instead (O_PATH, a
// last link opened itself), and where it exists and proves its own
// canonical form the descriptor stays open in `*pin` with its record in
// `*st`; *pin is -1 otherwise.
int is_own_canonical_form(const char *path, int resolved, int *pin = NULL, struct stat *st = NULL);

enum {
	RESOLVED_NONE = 0,	 // nothing proved: the caller walks the path
	RESOLVED_UNRESOLVED = 1, // `unresolved` only
	RESOLVED_BOTH = 2,	 // both forms
};

// The canonical forms of a path that goes through links, as the kernel's
// own lookup names what it reaches: `unresolved`, the nearest existing
// ancestor resolved and the names below it kept as named, and `resolved`
// with a last link followed as well (named only when `resolved_too` is 1;
// where the last name is no link it is the same). Asked of the same paths
// as probe_plain_path. Left to the walk, which treats them by rules of its
// own: an ancestor reached through a /proc magic link or a loop, a place
// under /proc or /dev/fd, a link below a missing name's parent that is not
// the last name, a last link that leads nowhere, a name that does not fit.
// Returns which forms were named (RESOLVED_*); RESOLVED_NONE for those left.
int resolve_by_kernel(const char *path, int resolved_too, char *unresolved, char *resolved);

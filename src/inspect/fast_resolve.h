// Short cuts of canonicalization: one lookup by the kernel instead of one
// per component, taken only where it gives exactly what the walk through
// the path gives, and refused (result "unknown") everywhere else.
#pragma once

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
// resolved and, when `resolved` is 1, also with it: it exists through no
// symbolic link (its last component may be one when `resolved` is 0), or
// only its last component is missing and its parent is such a path.
int is_own_canonical_form(const char *path, int resolved);

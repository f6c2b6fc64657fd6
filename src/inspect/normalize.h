// Text-only path transformations.
#pragma once

#include <stddef.h>

// rewrite_proc_self: /proc/self and /proc/thread-self for the caller.
#include "../kernel/proc_names.h"

// Drops ".", "..", empty components and trailing slashes on the text alone.
// The input is at most PATH_MAX_LEN bytes; the output is never longer.
void normalize_lexical(const char *in, char *out);

// The same, but ".." components stay: after a symbolic link only the file
// system knows where ".." leads, and canonicalize_path asks it.
void normalize_keep_dotdot(const char *in, char *out);

// out = dir "/" name, cut to PATH_MAX_LEN bytes: 0 whole, -1 cut.
int join_path(char *out, const char *dir, const char *name);

// The next name of a path at *p, as a walk takes them: slashes and "."
// names are skipped. Returns where the name starts, with its length in
// *len and *p just past it, or NULL at the end of the path.
const char *next_path_name(const char **p, size_t *len);

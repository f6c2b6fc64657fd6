// Text-only path transformations.
#pragma once

// Replaces a leading /proc/self or /proc/thread-self by the caller's numeric
// entry. 0 when the result fits in PATH_MAX_LEN bytes, -1 when it had to be
// cut (the cut output must not be judged).
int rewrite_proc_self(const char *in, int pid, char *out);

// Drops ".", "..", empty components and trailing slashes on the text alone.
// The input is at most PATH_MAX_LEN bytes; the output is never longer.
void normalize_lexical(const char *in, char *out);

// The same, but ".." components stay: after a symbolic link only the file
// system knows where ".." leads, and canonicalize_path asks it.
void normalize_keep_dotdot(const char *in, char *out);

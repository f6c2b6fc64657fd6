// The path as the file system resolves it, in the supervisor's context.
#pragma once

// Canonicalizes an absolute path without "." or empty components (".."
// components are resolved through the file system); `resolve` 1 also
// resolves the last component (following links to files not yet created).
// 0 when the output is the canonical path, -1 when it is not trustworthy
// (depth bound reached, a joined path had to be cut, or ".." after an entry
// that is judged as named).
// `pid` is the calling thread: /proc/self and /proc/thread-self met on the
// way (through /dev/stdout, say) mean its entries, not ours. With pid 0 such
// a path is not trustworthy. A descriptor entry /proc/<pid>/fd/<n> reached
// at the end is kept as named: it is judged by what the descriptor grants.
// One with more after it (and /dev/fd/<n>/...) goes on from the directory
// the descriptor was opened on, for the caller's own descriptors only.
int canonicalize_path(const char *in, int resolve, char *out, int depth, int pid = 0);

// is_descriptor_entry and the other names of /proc and /dev/fd.
#include "../kernel/proc_names.h"

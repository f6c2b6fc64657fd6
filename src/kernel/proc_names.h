// What the names under /proc and /dev/fd mean to the sandbox. The kernel
// resolves them for the caller; the supervisor, which judges them in its
// own context, must read them the way the caller's kernel would.
//
// - /proc/self and /proc/thread-self: the caller's own process and thread,
//   rewritten to /proc/<tgid> and /proc/<tgid>/task/<tid> before anything
//   else. Left as they are, they would name the supervisor.
// - /proc/<pid>, /proc/<pid>/task/<tid> and what lies below them: judged as
//   named, by the process they name (only members of the sandbox tree may
//   be looked at). Exceptions, which lead into the file system and are
//   resolved like any path: root and cwd, and a descriptor entry with more
//   after it.
// - /proc/<pid>/fd/<n> (and the same under a task), a descriptor entry:
//   opening it opens the descriptor's file again, with whatever access the
//   new open asks for. Judged as named, and a use that the descriptor does
//   not already grant is judged at the file behind it.
// - /proc/<pid>/fd/<n>/rest: the kernel goes through the directory the
//   descriptor was opened on. Resolved from that directory and judged
//   where it leads; only the caller's own descriptors are followed.
// - /dev/fd and /dev/fd/<n>: the caller's /proc/self/fd, kept as named and
//   judged as the descriptor entries they stand for; /dev/fd/<n>/rest goes
//   through the directory behind the descriptor, as above. /dev/null is kept
//   as named.
// - A thread id names its thread group's process for /proc/self and for
//   membership of the tree (thread_group_of).
// - The file behind a descriptor argument (fchmod, AT_EMPTY_PATH, a null
//   path that acts on dirfd) is what /proc/<tid>/fd/<n> links to; objects
//   without a path (pipes, sockets, anonymous files) and files without any
//   name left have nothing for the path rules to judge.
#pragma once

#include <stddef.h>

// One read of a small /proc file into `text`, at most size - 1 bytes,
// NUL-terminated: 0, or -1 when it cannot be opened or read. The file is
// closed before the caller parses the text, so no descriptor outlives a
// question even when the parse gives up half-way.
int read_proc_text(const char *name, char *text, size_t size);

// 1 when `s` is a non-empty run of decimal digits.
int is_decimal(const char *s);

// Thread group of a thread id; the id itself when its status is unusable.
int thread_group_of(int tid);

// 1 for /proc/self or /proc/thread-self, alone or followed by '/'.
int is_self_entry(const char *p);

// Replaces a leading /proc/self or /proc/thread-self by the caller's numeric
// entry. 0 when the result fits in PATH_MAX_LEN bytes, -1 when it had to be
// cut (the cut output must not be judged).
int rewrite_proc_self(const char *in, int pid, char *out);

// 1 for /dev/null, /dev/fd and /dev/fd/<anything>: names that would be the
// supervisor's own objects if resolved here; judged as named.
int is_device_alias(const char *p);

// 1 for a /proc path judged as named (see above).
int is_kept_proc_path(const char *p);

// 1 for /proc/<pid>/fd/<n> or /proc/<pid>/task/<tid>/fd/<n>, nothing after.
int is_descriptor_entry(const char *p);

// For a path that starts with a descriptor entry of the caller's own process
// (/proc/<pid>/fd/<n>, also under a task, or /dev/fd/<n>) and goes on after
// it, writes to `out` (PATH_BUF_SIZE bytes) the directory the descriptor was
// opened on followed by the rest. `pid` is the calling thread.
// 1 done; 0 not such a path; -1 such a path that cannot be resolved here
// (another process's descriptor, an object without a path, too long).
int resolve_descriptor_prefix(const char *p, int pid, char *out);

// For a descriptor entry (/proc/<pid>/fd/<n>, the same under a task, or
// /dev/fd/<n>, the caller's own), the names of its link and of its fdinfo
// file. 1 when `path` is such an entry.
int descriptor_names(const char *path, int pid, char *link, char *info, size_t size);

// 1 when the descriptor whose fdinfo file is `info` was opened for `mode`
// (ACCESS_READ or ACCESS_WRITE) already; 0 when not, or unreadable.
int descriptor_grants(const char *info, int mode);

// The /proc entry of directory descriptor `dirfd` of thread `pid`, where a
// relative name starts: /proc/<pid>/cwd for AT_FDCWD, /proc/<pid>/fd/<n>
// otherwise, into `link` (at least 64 bytes). 0, or -1 for a negative
// descriptor other than AT_FDCWD, which names no directory.
int descriptor_link(int pid, int dirfd, char *link, size_t size);

// Where the descriptor entry `link` leads, for the path rules: 1 with the
// file's canonical path in `out` (PATH_BUF_SIZE bytes); 0 when there is
// nothing to judge (no path, or no name left anywhere); -2 when the entry
// does not exist (the descriptor is not open, or the process is gone);
// -1 when it cannot be told otherwise (the name unreadable).
int descriptor_file(const char *link, char *out);

// For a fanotify descriptor of thread `pid`, the flags its group was made
// with and the open flags of the descriptors its events carry (both from
// the fdinfo file). 0, or -1 when it is no fanotify descriptor or unreadable.
int fanotify_group_flags(int pid, int fd, unsigned *init_flags, unsigned *event_flags);

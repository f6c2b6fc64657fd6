// Does a process of the sandbox tree hold the socket that a destination
// reaches? Asked only when the network rules would otherwise refuse: the
// kernel's socket diagnostics name the sockets bound there, and the tree's
// descriptor tables are searched for them.
#pragma once

#include <stddef.h>

// The calling thread and the two pids that delimit the sandbox tree.
struct tree_caller {
	int pid;
	int child_pid;
	int supervisor_pid;
};

// 1 when some socket of this network namespace is bound to local `port` (a
// TCP listener or any UDP socket, IPv4 or IPv6, whatever its address) and
// every such socket is held by a process of the tree; 0 otherwise, on any
// doubt, and when the caller lives in another network namespace.
int is_port_held_by_tree(int port, const tree_caller *who);

// 1 when the file that the Unix path `path` names for the caller (relative
// to its working directory, absolute to its root) is a socket bound by a
// socket that a process of the tree holds; 0 otherwise.
int is_unix_path_held_by_tree(const char *path, const tree_caller *who);

// The file that the Unix path `path` names for the caller `pid`, pinned as
// an O_PATH descriptor: looked up from its root or its working directory,
// links followed as the kernel follows them, magic links (/proc/<pid>/fd/N,
// /proc/self/cwd) refused, since met in the supervisor's lookup they would
// be its own. The descriptor, or minus the errno of the lookup.
int open_unix_path_as_caller(const char *path, int pid);

// is_unix_path_held_by_tree for a file already pinned (`fd`).
int is_unix_file_held_by_tree(int fd, const tree_caller *who);

// 1 when the abstract name (`len` bytes starting with the NUL) is bound,
// and every socket bound to it in the caller's network namespace is held by
// a process of the tree; 0 otherwise.
int is_abstract_name_held_by_tree(const unsigned char *name, size_t len, const tree_caller *who);

// The number of sockets bound to the socket file that the Unix path `path`
// names for the caller (0: a file no socket is bound to any more), or -1
// when it names no socket file or the kernel cannot tell.
int count_unix_path_sockets(const char *path, const tree_caller *who);

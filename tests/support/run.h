// Starting programs from tests and watching the processes they make. A
// child that fails before its program starts says why, on its standard
// error or to the caller, instead of ending with a bare number.
#pragma once

#include <stddef.h>
#include <string>
#include <sys/types.h>
#include <vector>

// Forks and runs `path` with `argv` (NULL-terminated). In the child,
// `prepare` (when given) runs first; it returns 0, or -1 with what failed
// written into its `why`. Returns the child's pid, or -1 when the fork, the
// preparation or the exec failed, with the reason in `why`. Plain C, for the
// end-to-end runner inside the test machine too.
pid_t start_program(const char *path, const char *const *argv,
		    int (*prepare)(void *arg, char *why, size_t size), void *arg, char *why,
		    size_t size);

// 1 when a user that is neither the owner nor in the group of any
// directory on the way may reach `path` (every directory above it
// searchable by others): where a test runs programs as such a user. A
// build under a private directory (mktemp -d) is not.
int others_may_reach(const char *path);

struct spawned {
	pid_t pid = -1;
	int in = -1;  // write end of the command's stdin
	int out = -1; // read end of its stdout
	int err = -1; // read end of its stderr
};

// Runs `argv` (argv[0] is the program) with only fds 0, 1 and 2 open, each a
// pipe to the caller. `before_exec` runs in the new process just before
// execv. When execv fails, the child says so on its stderr and ends with 99.
spawned spawn(const std::vector<std::string> &argv, void (*before_exec)(void *) = nullptr,
	      void *arg = nullptr);

struct ran {
	int status = -1; // as a shell reports it: 128 + signal when killed
	std::string out;
	std::string err;
};

// Runs `argv` to its end with `input` on its standard input; its output and
// errors are collected in files, so that neither can fill a pipe and stall
// it. `before_exec` runs in the child just before execv; it returns 0, or
// prints what failed and returns -1, and the child then ends with 126.
ran run_command(const std::vector<std::string> &argv, const std::string &input = "",
		int (*before_exec)(void *) = nullptr, void *arg = nullptr);

// Reads one line from fd (bounded by a 10 s deadline); "" on EOF or time-out.
std::string read_line(int fd);
// Reads fd to end of file.
std::string read_all(int fd);

// Waits for pid; returns the raw wait status.
int wait_status(pid_t pid);
// Waits for pid and maps the status the way a shell does (128 + signal).
int wait_exit(pid_t pid);

// Children of pid, from /proc/<pid>/task/<pid>/children.
std::vector<pid_t> children_of(pid_t pid);
// Number of entries in /proc/<pid>/fd, or -1.
int count_fds(pid_t pid);
// The descriptors a supervisor holds between calls, besides the pidfd each
// worker may keep of the last thread it copied a descriptor from (one per
// worker at most; more are counted). It closes what it kept for an
// answered call just after the answer, so a count above its six (listener,
// signalfd, three /dev/null streams, status pipe) is read again for up to
// a second.
int supervisor_fds(pid_t pid);
// The value of a "Name:" line of /proc/<pid>/status, or "".
std::string status_field(pid_t pid, const char *name);
// Polls `cond` until it holds or 10 s have passed.
bool eventually(bool (*cond)(void *), void *arg);
// Whether pid exists and is not a zombie.
bool is_alive(pid_t pid);

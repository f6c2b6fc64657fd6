// Starting the built sandbox from a test with pipes on its standard streams,
// and looking at the processes it made.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct spawned {
	pid_t pid = -1;
	int in = -1;  // write end of the command's stdin
	int out = -1; // read end of its stdout
	int err = -1; // read end of its stderr
};

// Runs `argv` (argv[0] is the program) with only fds 0, 1 and 2 open.
// `before_exec` runs in the new process just before execv.
spawned spawn(const std::vector<std::string> &argv, void (*before_exec)(void *) = nullptr,
	      void *arg = nullptr);

// sandbox --policy <policy> -- <command...>
std::vector<std::string> sandbox_argv(const std::string &policy,
				      const std::vector<std::string> &command);

// Path of a fixture program built beside the sandbox.
std::string fixture(const char *name);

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
// The value of a "Name:" line of /proc/<pid>/status, or "".
std::string status_field(pid_t pid, const char *name);
// Polls `cond` until it holds or 10 s have passed.
bool eventually(bool (*cond)(void *), void *arg);
// Whether pid exists and is not a zombie.
bool is_alive(pid_t pid);

// A policy with hiding turned off ("R" with an empty value): every path is
// visible and readable, nothing is writable. Enough to run programs.
static const char OPEN_POLICY[] = "UgAA";

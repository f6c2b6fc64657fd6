// Which processes form the sandbox tree, read afresh from /proc each time.
#pragma once

// thread_group_of: which process a thread id belongs to.
#include "proc_names.h"

// 1 when pid is the child, a descendant of it, or a descendant of the
// supervisor (an orphan of the tree, re-parented to the subreaper); the
// supervisor itself and pid 1 are walls. 0 otherwise or when /proc cannot
// tell. A child_pid of -1 names no child: the child has ended.
int is_in_sandbox_tree(int pid, int child_pid, int supervisor_pid);

// Process group id of pid, or -1 when it cannot be read.
int process_group_of(int pid);

// The device number of pid's controlling terminal, 0 for none, or -1 when
// it cannot be read.
long long controlling_terminal_of(int pid);

// Ending the whole sandbox tree with SIGKILL, from the supervisor.
#pragma once

// Kills every process of the sandbox tree, as is_in_sandbox_tree counts
// members, and looks again until a pass finds none alive (a process may fork
// while the tree is being killed), at most a bounded number of passes. Pass
// -1 as `child_pid` once the child has been reaped: its pid may then name
// anyone, and the tree is what hangs below the supervisor. Reaps nothing,
// allocates nothing, and closes every descriptor it opens. Returns the
// number of live members the last pass signalled: 0 when the tree is empty,
// -1 when /proc cannot be listed.
int kill_sandbox_tree(int child_pid, int supervisor_pid);

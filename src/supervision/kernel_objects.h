// Objects the kernel keeps for a user or a machine rather than in the file
// system: core dumps, keys and System V IPC. The command's process sets
// itself apart from those made outside before it installs the filter, and
// says which filter rows that calls for (trap_case bits).
#pragma once

// 1 when a core_pattern text hands cores to a program ("|..."): the kernel
// then writes no file of its own.
int core_pattern_is_pipe(const char *text);

// 1 when the kernel writes cores to files (the pattern cannot be read, or
// does not start with "|"): then the command's core limit is forced to 0.
// The command's process and the supervisor each ask once at start.
int cores_go_to_files(void);

// In the command's process, before the filter:
// - where the kernel writes cores to files, RLIMIT_CORE is set to 0, soft
//   and hard (CASE_CORE_LIMITED);
// - a new, empty, anonymous session keyring is joined;
// - a new IPC namespace is made, or where that is not allowed
//   (CASE_IPC_SHARED) the filter answers the IPC calls.
// Returns the cases for build_filter, or -1 when a step that must hold
// failed.
int separate_from_outside_objects(unsigned *cases);

// Which rules the kernel layer under the supervisor gets from the policy.
// Pure: nothing here touches the file system or the kernel; landlock.cpp
// opens the paths and installs the rules.
#pragma once

#include <stdint.h>

#include "../policy/policy.h"
#include "landlock_abi.h"

// clang-format off
// Reading a file or listing a directory, and executing.
#define LAYER_READ (LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE | \
		    LANDLOCK_ACCESS_FS_READ_DIR)
// Everything a writable place allows: change, create, remove, rename.
#define LAYER_WRITE (LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_TRUNCATE | \
		     LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE | \
		     LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | \
		     LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK | \
		     LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK | \
		     LANDLOCK_ACCESS_FS_MAKE_SYM | LANDLOCK_ACCESS_FS_REFER)
// The only rights a rule on a file (not a directory) may carry.
#define LAYER_FILE_RIGHTS (LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | \
			   LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_TRUNCATE | \
			   LANDLOCK_ACCESS_FS_IOCTL_DEV)
// clang-format on

// The file-system rights the layer handles on a kernel of this ABI; 0 when
// the kernel cannot give the layer (no Landlock, or ABI 1).
uint64_t layer_handled_access(int abi);

// The scopes the layer sets on a kernel of this ABI: signals and abstract
// Unix sockets from ABI 6 on, else 0.
uint64_t layer_scopes(int abi);

// 1 when `entry` is a path the policy can match: absolute, normalized, no
// trailing "/" (but "/" itself), shorter than a path buffer.
int is_layer_path(const char *entry);

// For a write pattern anchored at "^/" with a literal directory and no
// alternation, that directory, which every path it matches lies below:
// writes `dir` (PATH_BUF_SIZE bytes) and returns 1. 0 when the pattern may
// match anywhere.
int write_pattern_directory(const char *pattern, char *dir);

// Hands every rule of the layer to `emit`: a path as the policy names it
// and the rights to give there. The path may not exist; the caller then
// gives the rights to its nearest existing ancestor.
typedef void (*layer_rule_sink)(void *ctx, const char *path, uint64_t access);
void plan_layer_rules(const sandbox_policy *policy, layer_rule_sink emit, void *ctx);

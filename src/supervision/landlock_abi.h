// The Landlock interface as this program uses it. Debian 12's headers stop
// at the second ABI; the rights, scopes and record fields of later ones are
// defined here, once, with the kernel's values (the same on both
// architectures, like the system-call numbers).
#pragma once

#include <linux/landlock.h>
#include <stdint.h>
#include <sys/syscall.h>

#ifndef __NR_landlock_create_ruleset
#define __NR_landlock_create_ruleset 444
#endif
#ifndef __NR_landlock_add_rule
#define __NR_landlock_add_rule 445
#endif
#ifndef __NR_landlock_restrict_self
#define __NR_landlock_restrict_self 446
#endif

// ABI 3.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif
// ABI 5. Never handled here: handling it refuses terminal ioctls.
#ifndef LANDLOCK_ACCESS_FS_IOCTL_DEV
#define LANDLOCK_ACCESS_FS_IOCTL_DEV (1ULL << 15)
#endif
// ABI 6.
#ifndef LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET
#define LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET (1ULL << 0)
#endif
#ifndef LANDLOCK_SCOPE_SIGNAL
#define LANDLOCK_SCOPE_SIGNAL (1ULL << 1)
#endif

// The ruleset record with the fields of ABI 4 (network) and ABI 6 (scopes).
// Older kernels are given only its first field.
struct layer_ruleset_attr {
	uint64_t handled_access_fs;
	uint64_t handled_access_net;
	uint64_t scoped;
};

// The lowest ABI the layer is built on: without LANDLOCK_ACCESS_FS_REFER
// every rename or link into another directory fails with EXDEV.
enum { LAYER_MIN_ABI = 2, LAYER_SCOPES_ABI = 6 };

// Judges of the calls that reach objects the kernel keeps outside the file
// system: the core-dump limit and keys. Each answers 0 (continue) or the
// errno of a refusal, and names the rule behind a refusal in `*rule`.
#pragma once

#include <linux/types.h>
#include <stdint.h>

#include "waiting_call.h"

// setrlimit(RLIMIT_CORE, new) and prlimit64(pid, RLIMIT_CORE, new, old),
// trapped only where the command's process set the limit to 0 because the
// kernel writes cores to files: a new limit above 0, soft or hard, is
// refused with EPERM. No new limit (a null pointer) reads the limit alone.
int judge_core_limit(const waiting_call *w, uint64_t new_limit_addr, int *rule);

// keyctl(cmd, arg2, arg3, arg4, arg5): `args` are the call's six arguments.
// Refused (EACCES): the user and user-session keyrings by their special
// ids or their serial numbers, joining a named keyring, a persistent
// keyring, handing a session keyring to the parent, and the user keyrings
// as the default destination of request_key. A command newer than this
// build gets EOPNOTSUPP, as from a kernel without it.
int judge_keyctl(const waiting_call *w, const __u64 *args, int *rule);

// add_key(type, description, payload, plen, keyring): EACCES for a key
// added to a user keyring.
int judge_add_key(const waiting_call *w, const __u64 *args, int *rule);

// request_key(type, description, callout_info, dest_keyring). A callout
// makes the kernel start a program outside the sandbox tree: refused
// (EACCES), as is a user keyring for destination.
int judge_request_key(const waiting_call *w, const __u64 *args, int *rule);

// 1 when `serial`, a key serial as keyctl takes it, names a keyring made
// outside the sandbox tree for the whole user: the special ids of the user
// and user-session keyrings, or their serial numbers `user` and
// `user_session` (0 where unknown). A pure decision; judge_keyctl asks the
// kernel for the two numbers.
int is_outside_keyring(int32_t serial, int32_t user, int32_t user_session);

// The arguments of keyctl command `cmd` (1 to 4) that are key serials, as
// a bit mask (bit n: argument n); 0 for commands without any.
unsigned keyctl_serial_args(int cmd);

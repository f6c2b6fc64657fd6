// Calls the supervisor carries out itself (policy key C). The kernel layer
// bounds what a call may reach only as far as its rights go; where a
// verdict rests on a rule the layer cannot hold (a denied entry inside an
// exposed tree, a read-only one inside a writable tree, a hidden name's
// metadata, a Unix socket path, a port), letting the caller's call go on
// would have the kernel read its arguments a second time, after the
// judgement: another thread may have changed them, or another process the
// names they lead through. A call carried out is done by the supervisor on
// exactly what it judged (the path text it read, made canonical, looked up
// with no symbolic link on the way) and its result handed to the caller:
// the return value or errno, a descriptor installed in the caller's table,
// a record written into its buffer.
#pragma once

#include <stdint.h>

#include "../policy/policy.h"
#include "waiting_call.h"

// How a call is answered once judged.
enum carried_state {
	CARRIED_NOT,  // not carried out: the kernel goes on, or the refusal stands
	CARRIED_DONE, // carried out: `value` (err 0) or `err` is the caller's result
	CARRIED_SENT, // carried out and answered already (a descriptor installed
		      // together with its answer): nothing more is sent
};

struct carried_call {
	int state; // carried_state
	long long value;
	int err;
	int rule; // for a refusal made in carrying out (RULE_*), else RULE_NONE
};

// What the running kernel offers for carrying calls out, probed once.
enum carry_feature : unsigned {
	CARRY_OPENAT2 = 1,    // openat2 and RESOLVE_NO_SYMLINKS (5.6)
	CARRY_GETFD = 2,      // pidfd_open and pidfd_getfd (5.6)
	CARRY_ADDFD = 4,      // SECCOMP_IOCTL_NOTIF_ADDFD (5.9)
	CARRY_ADDFD_SEND = 8, // SECCOMP_ADDFD_FLAG_SEND (5.14)
};
// Everything without which no call is carried out.
static constexpr unsigned CARRY_NEEDED = CARRY_OPENAT2 | CARRY_GETFD | CARRY_ADDFD;

// The features of this kernel; `listener` is a seccomp listener to ask
// about ADDFD (no call waits on it for the question).
unsigned carry_features(int listener);

// Set once at start, before the first notification: the features found,
// and whether the command runs under the kernel layer (`layer`).
// Returns 1 when calls are carried out, 0 when not (C is off, report-only
// mode, or the kernel lacks a feature of CARRY_NEEDED).
int carry_out_set_start(const sandbox_policy *policy, unsigned features, int layer);

// 1 when a call of access mode `mode` (ACCESS_*) is carried out: C is on,
// the kernel offers what it needs, and the kernel layer cannot hold every
// verdict of that mode (policy_carry_modes in policy/path_rules.h).
int carry_mode(int mode);

// 1 when the calls that act on a descriptor (fchmod and its kind, an
// empty or null path) are carried out: C is on and the kernel offers what
// it needs. The kernel layer judges no file behind a descriptor, so every
// judged one is.
int carry_descriptors(void);

// 1 when connect, sendto, sendmsg and sendmmsg with a destination are
// carried out (C is on and the kernel offers what it needs): the kernel
// layer holds no rule on destinations, so every judged one is.
int carry_sockets(void);

// Carried out for one calling thread: 1 when its credentials are the
// supervisor's, so that a call done by the supervisor gives the result the
// caller's own would; 0 (and a call is refused) when they differ or cannot
// be read. Nothing is read until a call that may change credentials
// (setuid, capset and their kind) has been seen.
int caller_credentials_match(int tid);

// A call that may change its caller's credentials was seen.
void note_credentials_change(void);

// The caller's umask: the one the command started with until a umask call
// has been seen (note_umask_change), then read from /proc/<tid>/status;
// -1 when it cannot be read.
int caller_umask(int tid);

// A descriptor the answer to the call being judged no longer needs: closed
// by close_answered once the answer is sent, so that the caller does not
// wait for it (at once where too many wait already).
void close_after_answer(int fd);

// Closes what close_after_answer kept, in the thread that kept it: after
// each answer, and before judging the next call.
void close_answered(void);

// Gives the calling worker the umask of the caller `tid`, for the file a
// call carried out for it makes: 0, or -1 when it cannot be read. Each
// worker has a file-system context of its own, so the umask is this
// call's alone; it is set only where the last call left another.
int take_caller_umask(int tid);

// A umask call was seen: from now on each caller's umask is read.
void note_umask_change(void);

// Pins the object at `path` (absolute, canonical: no symbolic link on the
// way) without following any link, the last name included: an O_PATH
// descriptor, or minus the errno (ELOOP: a link appeared on the way since
// the path was judged). Paths below /proc, whose magic links the lookup
// must follow, are opened as they are.
int pin_judged_path(const char *path, int flags);

// Pins the directory that holds the last name of `path`, as
// pin_judged_path, and points `*name` at that name within `path`. A path
// of "/" alone has no last name: -EINVAL.
int pin_judged_parent(const char *path, const char **name);

// Descriptor `fd` of thread `pid`, copied into the supervisor (pidfd_getfd):
// the same open file, whatever the caller's table holds by the time the
// call is carried out. -errno on failure (EBADF for a descriptor not open).
// Each worker keeps the pidfd of the last thread it copied from (one at
// most), for that thread's next call.
int copy_caller_fd(int pid, int fd);

// Installs `fd` (the supervisor's) in the caller's table as the call's
// result, with O_CLOEXEC when `cloexec`, and answers the call. Closes `fd`.
// Fills `out` (CARRIED_SENT, or CARRIED_DONE with the errno of a failure).
void carry_descriptor(const waiting_call *w, int fd, int cloexec, carried_call *out);

// Writes `size` bytes at `src` into the caller's memory at `addr`: 0, or
// EFAULT when they do not fit where the caller said.
int write_caller_memory(int pid, uint64_t addr, const void *src, unsigned long size);

// Fills `out` with the result of a carried-out system call: `ret` as the
// raw call returned it (-1 and errno on failure).
void carried_result(long long ret, carried_call *out);

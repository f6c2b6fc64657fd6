// The ways to reach another process besides kill, tkill and tgkill: a pidfd,
// and the owner of a file that SIGIO and SIGURG are sent to. Each judge
// answers 0 (continue) or EPERM: like a signal, the use must stay inside the
// sandbox tree. The pidfd judges answer EBADF, as the kernel does, for a
// descriptor that is not open or no pidfd.
#pragma once

#include <stdint.h>

#include "waiting_call.h"

// pidfd_open(pid, flags). 0, or EPERM for a process outside the tree.
int judge_pidfd_open(const waiting_call *w, uint64_t pid_arg);

// pidfd_send_signal(pidfd, sig, info, flags), judged at the process behind
// the descriptor (or its process group, with PIDFD_SIGNAL_PROCESS_GROUP).
// 0; EPERM for a target outside the tree, a flag this build does not know,
// or a call no longer waiting; EBADF for a descriptor that is no pidfd.
int judge_pidfd_signal(const waiting_call *w, uint64_t pidfd_arg, uint64_t flags_arg);

// pidfd_getfd(pidfd, targetfd, flags): another process's descriptor.
// 0; EPERM for a process outside the tree or a call no longer waiting;
// EBADF for a descriptor that is no pidfd.
int judge_pidfd_getfd(const waiting_call *w, uint64_t pidfd_arg);

// fcntl(fd, F_SETOWN or F_SETOWN_EX, arg); other commands continue (0).
// EPERM for an owner outside the tree, one that names nobody, or a record
// that cannot be read while the call waits.
int judge_fcntl_owner(const waiting_call *w, uint64_t cmd_arg, uint64_t arg);

// ioctl(fd, FIOSETOWN or SIOCSPGRP, int *owner); other commands continue
// (0). EPERM as for fcntl.
int judge_ioctl_owner(const waiting_call *w, uint64_t cmd_arg, uint64_t arg);

// The process behind descriptor `fd` of thread `pid`: a pidfd's "Pid:" in
// its fdinfo, or the number of a /proc/<pid> directory. The pid, -1 when the
// process has ended, or 0 when the descriptor names no process.
int process_behind_fd(int pid, int fd);

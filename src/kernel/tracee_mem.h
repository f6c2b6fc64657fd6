// Copying arguments out of a trapped caller's memory.
#pragma once

#include <stddef.h>
#include <sys/uio.h>

// The memory at the address is not mapped in the tracee, or mapped without
// read access (PROT_NONE), or the address is 0: the kernel itself would fail
// the call with EFAULT. Such memory is never read, not even through
// /proc/<pid>/mem, which reads through protections.
enum { TRACEE_FAULT = -2 };

// Copies exactly `len` bytes from `addr` in the tracee: 0 on success, -1
// otherwise (address 0 included).
int read_tracee_mem(int pid, unsigned long addr, void *dst, size_t len);

// The same, telling an unmapped address (TRACEE_FAULT) from other failures
// (-1, the tracee gone, say).
int read_tracee_record(int pid, unsigned long addr, void *dst, size_t len);

// Copies the bytes of the tracee's buffers `remote` (`count` of them, at
// most 1024) one after the other into `dst`: 0 when all of them fit in
// `size` bytes and were read, TRACEE_FAULT where one cannot be read (the
// kernel's EFAULT), -1 otherwise (too many bytes for `size` included).
int read_tracee_iov(int pid, const struct iovec *remote, unsigned count, void *dst, size_t size);

// Writes exactly `len` bytes from `src` at `addr` in the tracee, as the
// kernel writes a call's result into its buffer: 0, TRACEE_FAULT where the
// tracee has not mapped that memory writable (the kernel's EFAULT), or -1
// on another failure.
int write_tracee_mem(int pid, unsigned long addr, const void *src, size_t len);

// Reads the path string at `addr` (cut to 4095 bytes) and makes it absolute
// against the caller's cwd or `dirfd`. `out` is PATH_BUF_SIZE bytes.
// 1: absolute path in `out`; 0: failure; -1: the string is empty.
int tracee_combined_path(int pid, int dirfd, unsigned long addr, char *out);

// The same, telling a string at an unmapped address, 0 included
// (TRACEE_FAULT), from the other failures (0).
int read_tracee_path(int pid, int dirfd, unsigned long addr, char *out);
// Copies the NUL-terminated string at `addr` into `buf` (PATH_BUF_SIZE
// bytes), cut to its first PATH_MAX_LEN bytes. 0, -1 when unreadable, or
// TRACEE_FAULT when it runs into memory the tracee has not mapped.
int read_tracee_string(int pid, unsigned long addr, char *buf);

// The same for a path already copied out of the tracee (at most
// PATH_MAX_LEN bytes).
int combine_tracee_path(int pid, int dirfd, const char *path, char *out);

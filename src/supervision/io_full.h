// Fixed-size transfers on the status pipe.
#pragma once

#include <stddef.h>

// 0 when exactly `len` bytes moved, -1 on end of file or an error. EINTR
// is retried.
int read_full(int fd, void *buf, size_t len);
int write_full(int fd, const void *buf, size_t len);

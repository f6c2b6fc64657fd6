/*
 * Repeats read or write until the full length has moved, since either may stop short.
 */
#include "io_full.h"

#include <errno.h>
#include <unistd.h>

int read_full(int fd, void *buf, size_t len)
{
	char *p = static_cast<char *>(buf);

	while (len > 0) {
		ssize_t n = read(fd, p, len);
		if (n < 0 && errno == EINTR)
			continue;
		// Zero is end of file; bytes already stored in buf stay there despite the failure.
		if (n <= 0)
			return -1;
		p += n;
		len -= (size_t)n;
	}
	return 0;
}

int write_full(int fd, const void *buf, size_t len)
{
	const char *p = static_cast<const char *>(buf);

	while (len > 0) {
		ssize_t n = write(fd, p, len);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return -1;
		p += n;
		len -= (size_t)n;
	}
	return 0;
}

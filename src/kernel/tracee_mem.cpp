#include "tracee_mem.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

#include "../policy/policy.h"
#include "proc_names.h"

// Strings are read in pieces that never cross a boundary of this size, so a
// string ending just before an unmapped page is read without touching it.
enum { READ_BLOCK = 4096 };

// pread of the tracee's memory file: the byte count, or -1, or TRACEE_FAULT
// when the address is not mapped in the tracee (the memory file answers
// EIO there).
static ssize_t read_proc_mem(int pid, unsigned long addr, void *dst, size_t len)
{
	char name[64];
	ssize_t n;
	int fd;

	(void)snprintf(name, sizeof(name), "/proc/%d/mem", pid);
	fd = open(name, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return -1;
	n = pread(fd, dst, len, (off_t)addr);
	if (n < 0 && errno == EIO)
		n = TRACEE_FAULT;
	(void)close(fd);
	return n;
}

int read_tracee_iov(int pid, const struct iovec *remote, unsigned count, void *dst, size_t size)
{
	struct iovec local = {.iov_base = dst, .iov_len = size};
	size_t wanted = 0;

	for (unsigned i = 0; i < count; i++)
		wanted += remote[i].iov_len;
	if (wanted > size)
		return -1;
	if (wanted == 0)
		return 0;
	ssize_t n = process_vm_readv(pid, &local, 1, remote, count, 0);
	if (n == (ssize_t)wanted)
		return 0;
	// As for a record: a short copy or EFAULT is memory the caller cannot
	// read itself, where its own call would fail with EFAULT.
	return n >= 0 || errno == EFAULT ? TRACEE_FAULT : -1;
}

int write_tracee_mem(int pid, unsigned long addr, const void *src, size_t len)
{
	struct iovec local = {.iov_base = (void *)src, .iov_len = len};
	struct iovec remote = {.iov_base = (void *)addr, .iov_len = len};

	if (addr == 0)
		return TRACEE_FAULT;
	ssize_t n = process_vm_writev(pid, &local, 1, &remote, 1, 0);
	if (n == (ssize_t)len)
		return 0;
	// process_vm_writev honours protections, as the kernel's own copy to
	// the caller does; unlike a read, there is no way round a refusal.
	return n >= 0 || errno == EFAULT ? TRACEE_FAULT : -1;
}

int read_tracee_record(int pid, unsigned long addr, void *dst, size_t len)
{
	struct iovec local = {.iov_base = dst, .iov_len = len};
	struct iovec remote = {.iov_base = (void *)addr, .iov_len = len};
	ssize_t n;

	if (addr == 0)
		return TRACEE_FAULT;
	n = process_vm_readv(pid, &local, 1, &remote, 1, 0);
	if (n == (ssize_t)len)
		return 0;
	// A short copy, or EFAULT, stopped at memory the caller cannot read
	// itself (unmapped, or mapped without read access): the kernel fails
	// its call there. The memory file would read through a protection.
	if (n >= 0 || errno == EFAULT)
		return TRACEE_FAULT;
	// The memory file is the way left when process_vm_readv is refused
	// (by a security module, say) but the tracee can still be read.
	n = read_proc_mem(pid, addr, dst, len);
	if (n == (ssize_t)len)
		return 0;
	// A short copy stopped at an unmapped page.
	return n == TRACEE_FAULT || n >= 0 ? TRACEE_FAULT : -1;
}

int read_tracee_mem(int pid, unsigned long addr, void *dst, size_t len)
{
	return read_tracee_record(pid, addr, dst, len) == 0 ? 0 : -1;
}

// One piece of a string: the positive count copied, 0, -1 or TRACEE_FAULT.
static ssize_t read_piece(int pid, unsigned long addr, char *dst, size_t len)
{
	struct iovec local = {.iov_base = dst, .iov_len = len};
	struct iovec remote = {.iov_base = (void *)addr, .iov_len = len};
	ssize_t n = process_vm_readv(pid, &local, 1, &remote, 1, 0);

	if (n > 0)
		return n;
	// Nothing copied at a page the caller cannot read itself (unmapped,
	// or PROT_NONE): the kernel answers its call EFAULT, and the memory
	// file, which reads through protections, must not be asked.
	if (n == 0 || errno == EFAULT)
		return TRACEE_FAULT;
	return read_proc_mem(pid, addr, dst, len);
}

// Copies the NUL-terminated string at `addr` into `buf` (PATH_BUF_SIZE
// bytes), cut to its first PATH_MAX_LEN bytes. 0, -1 when unreadable, or
// TRACEE_FAULT when it runs into memory the tracee has not mapped.
int read_tracee_string(int pid, unsigned long addr, char *buf)
{
	size_t n = 0;

	while (n < PATH_MAX_LEN) {
		size_t len = READ_BLOCK - addr % READ_BLOCK;
		if (len > PATH_MAX_LEN - n)
			len = PATH_MAX_LEN - n;
		ssize_t got = read_piece(pid, addr, buf + n, len);
		if (got == TRACEE_FAULT)
			return TRACEE_FAULT;
		if (got <= 0)
			return -1;
		if (memchr(buf + n, '\0', (size_t)got) != NULL)
			return 0;
		n += (size_t)got;
		addr += (unsigned long)got;
	}
	buf[PATH_MAX_LEN] = '\0';
	return 0;
}

int read_tracee_path(int pid, int dirfd, unsigned long addr, char *out)
{
	char path[PATH_BUF_SIZE];
	int got = addr == 0 ? TRACEE_FAULT : read_tracee_string(pid, addr, path);

	if (got < 0)
		return got == TRACEE_FAULT ? TRACEE_FAULT : 0;
	return combine_tracee_path(pid, dirfd, path, out);
}

int combine_tracee_path(int pid, int dirfd, const char *path, char *out)
{
	char base[PATH_BUF_SIZE];
	char link[64];
	ssize_t n;

	if (path[0] == '\0')
		return -1;
	if (path[0] == '/') {
		memcpy(out, path, strlen(path) + 1);
		return 1;
	}

	// The kernel resolves a relative name from the calling thread's own
	// directory, or from the directory the descriptor was opened on.
	if (descriptor_link(pid, dirfd, link, sizeof(link)) < 0)
		return 0;
	n = readlink(link, base, PATH_MAX_LEN);
	if (n <= 0)
		return 0;
	base[n] = '\0';
	// Pipes, sockets and anonymous objects have names like "pipe:[42]":
	// nothing a path could be resolved from.
	if (base[0] != '/')
		return 0;
	// A cut target of PATH_MAX_LEN bytes cannot slip through: with a
	// non-empty name the join is longer than PATH_MAX_LEN and refused.
	int len = snprintf(out, PATH_BUF_SIZE, "%s/%s", base, path);
	return len >= 0 && len <= PATH_MAX_LEN ? 1 : 0;
}

int tracee_combined_path(int pid, int dirfd, unsigned long addr, char *out)
{
	int got = read_tracee_path(pid, dirfd, addr, out);

	return got == TRACEE_FAULT ? 0 : got;
}

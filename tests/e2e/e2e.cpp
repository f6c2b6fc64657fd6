#include "e2e.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

int e2e_case_applies(const e2e_case *c)
{
#if defined(__x86_64__)
	return c->arch != ARCH_AARCH64_ONLY;
#else
	return c->arch != ARCH_X86_64_ONLY;
#endif
}

// Replaces every "@" of `in` by `root`.
static void expand(const char *in, const char *root, char *out, size_t size)
{
	size_t n = 0;

	for (; *in && n + 1 < size; in++) {
		if (*in == '@') {
			n += (size_t)snprintf(out + n, size - n, "%s", root);
			if (n >= size)
				n = size - 1;
		} else {
			out[n++] = *in;
		}
	}
	out[n] = 0;
}

static void base64_encode(const unsigned char *in, size_t len, char *out, size_t size)
{
	static const char alphabet[] =
		"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	size_t n = 0;

	for (size_t i = 0; i < len && n + 5 < size; i += 3) {
		unsigned v = (unsigned)in[i] << 16;
		if (i + 1 < len)
			v |= (unsigned)in[i + 1] << 8;
		if (i + 2 < len)
			v |= in[i + 2];
		out[n++] = alphabet[(v >> 18) & 63];
		out[n++] = alphabet[(v >> 12) & 63];
		out[n++] = i + 1 < len ? alphabet[(v >> 6) & 63] : '=';
		out[n++] = i + 2 < len ? alphabet[v & 63] : '=';
	}
	out[n] = 0;
}

void e2e_encode_policy(const char *pairs, const char *root, char *out, size_t size)
{
	char expanded[8192];
	unsigned char raw[8192];
	size_t len = 0;

	expand(pairs, root, expanded, sizeof(expanded));
	// "K=value" lines become the bytes K NUL value NUL.
	for (char *line = expanded; *line;) {
		char *end = strchr(line, '\n');
		size_t line_len = end ? (size_t)(end - line) : strlen(line);
		if (line_len >= 2 && line[1] == '=' && len + line_len + 1 < sizeof(raw)) {
			raw[len++] = (unsigned char)line[0];
			raw[len++] = 0;
			memcpy(raw + len, line + 2, line_len - 2);
			len += line_len - 2;
			raw[len++] = 0;
		}
		line += line_len;
		if (*line == '\n')
			line++;
	}
	base64_encode(raw, len, out, size);
}

// The fixture tree, made afresh for every case:
//
//   @/file            "data\n", mode 0644
//   @/noexec          mode 0644, not executable
//   @/dir/            a directory
//   @/link_to_file -> file
static int write_file(const char *path, const char *text, mode_t mode)
{
	int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);

	if (fd < 0)
		return -1;
	ssize_t n = write(fd, text, strlen(text));
	close(fd);
	return n == (ssize_t)strlen(text) ? 0 : -1;
}

int e2e_make_fixture(const char *root)
{
	char path[4096];

	snprintf(path, sizeof(path), "%s/file", root);
	if (write_file(path, "data\n", 0644) < 0)
		return -1;
	snprintf(path, sizeof(path), "%s/noexec", root);
	if (write_file(path, "#!/bin/sh\nexit 0\n", 0644) < 0)
		return -1;
	snprintf(path, sizeof(path), "%s/dir", root);
	if (mkdir(path, 0755) < 0)
		return -1;
	snprintf(path, sizeof(path), "%s/link_to_file", root);
	if (symlink("file", path) < 0)
		return -1;
	return 0;
}

int e2e_run_case(const e2e_case *c, const char *sandbox, const char *probe, const char *root,
		 char *detail, size_t size)
{
	static char policy[16384];
	static char words[16][4096];
	const char *argv[24];
	int argc = 0;

	e2e_encode_policy(c->policy, root, policy, sizeof(policy));
	argv[argc++] = sandbox;
	argv[argc++] = "--policy";
	argv[argc++] = policy;
	argv[argc++] = "--";
	for (int i = 0; i < 16 && c->argv[i]; i++) {
		if (i == 0 && strcmp(c->argv[i], "probe") == 0)
			snprintf(words[i], sizeof(words[i]), "%s", probe);
		else
			expand(c->argv[i], root, words[i], sizeof(words[i]));
		argv[argc++] = words[i];
	}
	argv[argc] = NULL;

	pid_t pid = fork();
	if (pid < 0) {
		snprintf(detail, size, "fork failed: %s", strerror(errno));
		return 0;
	}
	if (pid == 0) {
		execv(sandbox, (char **)argv);
		_exit(99);
	}
	int status = 0;
	while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
		;
	int got = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
	snprintf(detail, size, "%s: expected %d, got %d", c->name, c->expect, got);
	return got == c->expect;
}

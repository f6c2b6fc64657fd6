#include "spawn.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static void close_from(int lowest)
{
	DIR *d = opendir("/proc/self/fd");
	std::vector<int> fds;

	if (d == nullptr)
		return;
	for (struct dirent *e; (e = readdir(d)) != nullptr;) {
		int fd = atoi(e->d_name);
		if (e->d_name[0] != '.' && fd >= lowest && fd != dirfd(d))
			fds.push_back(fd);
	}
	closedir(d);
	for (int fd : fds)
		close(fd);
}

spawned spawn(const std::vector<std::string> &argv, void (*before_exec)(void *), void *arg)
{
	int in[2], out[2], err[2];
	spawned s;

	if (pipe2(in, O_CLOEXEC) < 0 || pipe2(out, O_CLOEXEC) < 0 || pipe2(err, O_CLOEXEC) < 0)
		return s;
	pid_t pid = fork();
	if (pid == 0) {
		dup2(in[0], 0);
		dup2(out[1], 1);
		dup2(err[1], 2);
		close_from(3);
		signal(SIGPIPE, SIG_DFL);
		if (before_exec)
			before_exec(arg);
		std::vector<char *> args;
		for (const std::string &a : argv)
			args.push_back(const_cast<char *>(a.c_str()));
		args.push_back(nullptr);
		execv(args[0], args.data());
		_exit(99);
	}
	close(in[0]);
	close(out[1]);
	close(err[1]);
	s.pid = pid;
	s.in = in[1];
	s.out = out[0];
	s.err = err[0];
	return s;
}

std::vector<std::string> sandbox_argv(const std::string &policy,
				      const std::vector<std::string> &command)
{
	std::vector<std::string> argv = {SANDBOX_BIN, "--policy", policy, "--"};
	argv.insert(argv.end(), command.begin(), command.end());
	return argv;
}

std::string fixture(const char *name)
{
	return std::string(FIXTURE_DIR) + "/" + name;
}

static long long now_ms(void)
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

std::string read_line(int fd)
{
	std::string line;
	long long deadline = now_ms() + 10000;
	char c;

	for (;;) {
		struct pollfd p = {fd, POLLIN, 0};
		long long left = deadline - now_ms();
		if (left <= 0 || poll(&p, 1, (int)left) <= 0)
			return "";
		if (read(fd, &c, 1) != 1)
			return "";
		if (c == '\n')
			return line;
		line += c;
	}
}

std::string read_all(int fd)
{
	std::string text;
	char buf[4096];
	ssize_t n;

	while ((n = read(fd, buf, sizeof(buf))) > 0 || (n < 0 && errno == EINTR))
		if (n > 0)
			text.append(buf, (size_t)n);
	return text;
}

int wait_status(pid_t pid)
{
	int status = 0;

	while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
		;
	return status;
}

int wait_exit(pid_t pid)
{
	int status = wait_status(pid);

	if (WIFEXITED(status))
		return WEXITSTATUS(status);
	return 128 + WTERMSIG(status);
}

std::vector<pid_t> children_of(pid_t pid)
{
	std::vector<pid_t> kids;
	char path[64];

	snprintf(path, sizeof(path), "/proc/%d/task/%d/children", pid, pid);
	FILE *f = fopen(path, "re");
	if (f == nullptr)
		return kids;
	int kid;
	while (fscanf(f, "%d", &kid) == 1)
		kids.push_back(kid);
	fclose(f);
	return kids;
}

int count_fds(pid_t pid)
{
	char path[64];
	int n = 0;

	snprintf(path, sizeof(path), "/proc/%d/fd", pid);
	DIR *d = opendir(path);
	if (d == nullptr)
		return -1;
	for (struct dirent *e; (e = readdir(d)) != nullptr;)
		if (e->d_name[0] != '.')
			n++;
	closedir(d);
	return n;
}

std::string status_field(pid_t pid, const char *name)
{
	char path[64], line[512];
	std::string value;
	size_t len = strlen(name);

	snprintf(path, sizeof(path), "/proc/%d/status", pid);
	FILE *f = fopen(path, "re");
	if (f == nullptr)
		return value;
	while (fgets(line, sizeof(line), f)) {
		if (strncmp(line, name, len) == 0 && line[len] == ':') {
			char *v = line + len + 1;
			while (*v == ' ' || *v == '\t')
				v++;
			v[strcspn(v, "\n")] = 0;
			value = v;
			break;
		}
	}
	fclose(f);
	return value;
}

bool eventually(bool (*cond)(void *), void *arg)
{
	long long deadline = now_ms() + 10000;

	while (now_ms() < deadline) {
		if (cond(arg))
			return true;
		usleep(2000);
	}
	return cond(arg);
}

bool is_alive(pid_t pid)
{
	std::string state = status_field(pid, "State");
	return !state.empty() && state[0] != 'Z' && state[0] != 'X';
}

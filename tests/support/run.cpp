/*
 * Starts child processes with fork and execv, and follows them through pipes, temporary files,
 * wait statuses and /proc. spawn hands its caller a pid and three pipe ends, to be used with
 * read_line, read_all and wait_exit, while run_command goes through the whole cycle itself and
 * returns once the child has ended. start_program learns of a failed start through a pipe that a
 * successful exec closes. The /proc readers each describe one moment, so a caller that waits for a
 * change has to poll, as supervisor_fds does and as eventually does for a condition.
 */
#include "run.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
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
	// Closing waits until the walk is over, so that the directory is not changed while readdir
	// goes through it.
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
		// An ignored signal stays ignored across execv, so the default is put back for a caller
		// that ignores SIGPIPE.
		signal(SIGPIPE, SIG_DFL);
		if (before_exec)
			before_exec(arg);
		std::vector<char *> args;
		for (const std::string &a : argv)
			args.push_back(const_cast<char *>(a.c_str()));
		args.push_back(nullptr);
		execv(args[0], args.data());
		dprintf(2, "execv %s: %s\n", args[0], strerror(errno));
		_exit(99);
	}
	// The parent gives up the child's ends: while it held out[1] or err[1] itself, read_all on the
	// other end would never see end of file.
	close(in[0]);
	close(out[1]);
	close(err[1]);
	s.pid = pid;
	s.in = in[1];
	s.out = out[0];
	s.err = err[0];
	return s;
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
		// The time left is worked out anew for each byte, so the 10 s bound the whole line and not
		// each wait.
		if (left <= 0 || poll(&p, 1, (int)left) <= 0)
			return "";
		// One byte at a time, so that what follows the newline stays in the pipe for the next
		// read. A line cut off by end of file is dropped.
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
	// A child killed by signal 9 gives 128 + 9 = 137.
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
	// For the calling process itself the count includes the descriptor that opendir holds.
	for (struct dirent *e; (e = readdir(d)) != nullptr;)
		if (e->d_name[0] != '.')
			n++;
	closedir(d);
	return n;
}

// count_fds less the pidfds, up to one per worker of a supervisor.
static int fds_but_kept_pidfds(pid_t pid)
{
	char dir[64], entry[320], link[64];
	cpu_set_t set;
	int n = 0, pidfds = 0;

	CPU_ZERO(&set);
	int workers = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
	if (workers > 16)
		workers = 16;
	snprintf(dir, sizeof(dir), "/proc/%d/fd", pid);
	DIR *d = opendir(dir);
	if (d == nullptr)
		return -1;
	for (struct dirent *e; (e = readdir(d)) != nullptr;) {
		if (e->d_name[0] == '.')
			continue;
		n++;
		snprintf(entry, sizeof(entry), "%s/%s", dir, e->d_name);
		ssize_t len = readlink(entry, link, sizeof(link) - 1);
		if (len > 0) {
			link[len] = '\0';
			pidfds += strstr(link, "[pidfd]") != nullptr;
		}
	}
	closedir(d);
	// With 4 workers, 11 descriptors of which 5 are pidfds give 11 - 4 = 7: the fifth pidfd is
	// counted.
	return n - (pidfds < workers ? pidfds : workers);
}

int supervisor_fds(pid_t pid)
{
	int n = fds_but_kept_pidfds(pid);

	// A failed count is -1, which is not above 6, so it ends the loop at once.
	for (int i = 0; i < 100 && n > 6; i++) {
		usleep(10 * 1000);
		n = fds_but_kept_pidfds(pid);
	}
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
		// The colon must follow directly, so that "Sig" does not match the "SigQ:" line.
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
	// One last look, as cond may have come true during the final sleep.
	return cond(arg);
}

bool is_alive(pid_t pid)
{
	std::string state = status_field(pid, "State");
	// The field starts with the state letter, as in "S (sleeping)". A process that is gone has no
	// status file, which gives the empty value.
	return !state.empty() && state[0] != 'Z' && state[0] != 'X';
}

pid_t start_program(const char *path, const char *const *argv,
		    int (*prepare)(void *arg, char *why, size_t size), void *arg, char *why,
		    size_t size)
{
	int report[2];

	// The child writes what failed into a pipe that its exec closes: the
	// caller reads either that account or end of file.
	if (pipe2(report, O_CLOEXEC) < 0) {
		snprintf(why, size, "pipe: %s", strerror(errno));
		return -1;
	}
	pid_t pid = fork();
	if (pid < 0) {
		snprintf(why, size, "fork: %s", strerror(errno));
		close(report[0]);
		close(report[1]);
		return -1;
	}
	if (pid == 0) {
		char account[512] = "";
		close(report[0]);
		if (prepare == NULL || prepare(arg, account, sizeof(account)) == 0) {
			execv(path, (char *const *)argv);
			snprintf(account, sizeof(account), "execv %s: %s", path, strerror(errno));
		}
		(void)!write(report[1], account, strlen(account) + 1);
		_exit(127);
	}
	close(report[1]);
	ssize_t n;
	char account[512];
	while ((n = read(report[0], account, sizeof(account) - 1)) < 0 && errno == EINTR)
		;
	close(report[0]);
	// No bytes means that exec closed the pipe. A failure sends at least the terminating NUL, so
	// even an empty account is told apart from success.
	if (n <= 0)
		return pid;
	account[n] = 0;
	snprintf(why, size, "%s", account);
	(void)wait_status(pid);
	return -1;
}

// A file of its own for each stream, deleted at once: open only by
// descriptor.
static int unnamed_file(void)
{
	char path[] = "/tmp/sandbox-test-run.XXXXXX";
	int fd = mkostemp(path, O_CLOEXEC);

	if (fd >= 0)
		unlink(path);
	return fd;
}

static std::string read_from_start(int fd)
{
	// The child wrote through a descriptor that shares this offset, so it stands after the output
	// until it is put back.
	if (lseek(fd, 0, SEEK_SET) < 0)
		return "";
	return read_all(fd);
}

ran run_command(const std::vector<std::string> &argv, const std::string &input,
		int (*before_exec)(void *), void *arg)
{
	int in = unnamed_file(), out = unnamed_file(), err = unnamed_file();
	ran r;

	// The write leaves the offset behind the input, and the child shares it: without the lseek the
	// command would read end of file at once. If a step here fails, r keeps its status of -1.
	if (in >= 0 && out >= 0 && err >= 0 &&
	    write(in, input.data(), input.size()) == (ssize_t)input.size() &&
	    lseek(in, 0, SEEK_SET) == 0) {
		pid_t pid = fork();
		if (pid == 0) {
			dup2(in, 0);
			dup2(out, 1);
			dup2(err, 2);
			if (before_exec && before_exec(arg) < 0)
				_exit(126);
			std::vector<char *> args;
			for (const std::string &a : argv)
				args.push_back(const_cast<char *>(a.c_str()));
			args.push_back(nullptr);
			execv(args[0], args.data());
			dprintf(2, "execv %s: %s\n", args[0], strerror(errno));
			_exit(127);
		}
		if (pid > 0) {
			int ws = wait_status(pid);
			r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
			r.out = read_from_start(out);
			r.err = read_from_start(err);
		}
	}
	for (int fd : {in, out, err})
		if (fd >= 0)
			close(fd);
	return r;
}

int others_may_reach(const char *path)
{
	char dir[4096];
	struct stat st;

	snprintf(dir, sizeof(dir), "%s", path);
	// For "/tmp/x/tool" this looks at "/tmp/x", then "/tmp", then "/" (by then an empty string),
	// and stops. The file itself is not looked at.
	for (char *slash = strrchr(dir, '/'); slash != NULL; slash = strrchr(dir, '/')) {
		*slash = '\0';
		if (stat(dir[0] ? dir : "/", &st) != 0 || !(st.st_mode & S_IXOTH))
			return 0;
		if (dir[0] == '\0')
			break;
	}
	return 1;
}

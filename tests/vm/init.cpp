// The first process of the AArch64 test machine. It prepares the little the
// tests need (/proc, /dev, /sys, /tmp, loopback, a shell), runs every case of the
// shared end-to-end table that applies to this architecture through the
// sandbox built for it, then the process tests (and the unit tests that
// user-mode emulation cannot run), prints one line per case and per test
// program and a result line the host test reads, and powers the machine off.
//
// The programs sit at the same absolute paths as in the build tree, so the
// paths compiled into the test programs hold here too.
//
// Everything runs in processes of its own under a deadline. As process 1 this
// program can end everything a hung case left behind with kill(-1), so one
// case that never finishes fails alone and the rest still run.
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "../e2e/e2e.h"
#include "scratch.h"

// Generous under full emulation: a case normally takes well under a second,
// the process tests a few minutes; a host busy with other work can make the
// emulated machine several times slower.
enum { CASE_DEADLINE_MS = 30000, PROGRAM_DEADLINE_MS = 600000 };

// The kernel starts process 1 with the console as its standard streams only
// when the initramfs holds /dev/console; this one has none, so open it from
// devtmpfs instead.
static void open_console(void)
{
	if (fcntl(1, F_GETFD) >= 0)
		return;
	int fd = open("/dev/console", O_RDWR | O_NOCTTY);
	if (fd < 0)
		return;
	(void)dup2(fd, 0);
	(void)dup2(fd, 1);
	(void)dup2(fd, 2);
	if (fd > 2)
		(void)close(fd);
}

static int mount_one(const char *type, const char *dir, unsigned long flags)
{
	(void)mkdir(dir, 0755);
	if (mount(type, dir, type, flags, NULL) == 0 || errno == EBUSY)
		return 0;
	printf("init: mount %s on %s: %s\n", type, dir, strerror(errno));
	return -1;
}

// What a normal system has under /dev beyond the device nodes.
static void link_dev_fd(void)
{
	(void)symlink("/proc/self/fd", "/dev/fd");
	(void)symlink("/proc/self/fd/0", "/dev/stdin");
	(void)symlink("/proc/self/fd/1", "/dev/stdout");
	(void)symlink("/proc/self/fd/2", "/dev/stderr");
}

// Loopback starts down; the network cases connect to 127.0.0.1.
static void bring_up_loopback(void)
{
	struct ifreq ifr = {};
	int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);

	if (fd < 0)
		return;
	snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "lo");
	if (ioctl(fd, SIOCGIFFLAGS, &ifr) == 0) {
		ifr.ifr_flags = (short)(ifr.ifr_flags | IFF_UP);
		if (ioctl(fd, SIOCSIFFLAGS, &ifr) != 0)
			printf("init: loopback stays down: %s\n", strerror(errno));
	}
	(void)close(fd);
}

// SIGCHLD is blocked in this process and read from this descriptor, so the
// waits below wake both for output and for ended children.
static int g_sigchld_fd = -1;
static sigset_t g_normal_mask;

// Children start as they would under a normal init: the usual signal mask,
// and a session and process group of their own. Process 1 is in process
// group 0, which no test of process groups expects to be in.
static pid_t fork_child(void)
{
	pid_t pid = fork();

	if (pid == 0) {
		(void)sigprocmask(SIG_SETMASK, &g_normal_mask, NULL);
		(void)close(g_sigchld_fd);
		(void)setsid();
	}
	return pid;
}

static long now_ms(void)
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

typedef void line_fn(const char *line, void *arg);

// Reads `out` to its end and waits for `pid`, handing each line read to
// `on_line`. Every other child that ends meanwhile is reaped too: orphans of
// the sandbox tree are handed to process 1. Returns the wait status of pid,
// or -1 when the deadline passed first, after killing every process but this
// one (the launcher, a supervisor in its own session, any command).
static int collect(pid_t pid, int out, int deadline_ms, line_fn *on_line, void *arg)
{
	char buf[4096];
	size_t len = 0;
	int status = -1, reaped = 0, eof = 0;
	long deadline = now_ms() + deadline_ms;

	while (!eof || !reaped) {
		struct signalfd_siginfo si;
		int st;
		pid_t w;

		while (read(g_sigchld_fd, &si, sizeof(si)) > 0)
			;
		while ((w = waitpid(-1, &st, WNOHANG)) > 0)
			if (w == pid) {
				status = st;
				reaped = 1;
			}
		if (eof && reaped)
			break;
		long left = deadline - now_ms();
		if (left <= 0) {
			(void)kill(-1, SIGKILL);
			while (waitpid(-1, NULL, 0) > 0)
				;
			status = -1;
			break;
		}
		struct pollfd p[2] = {
		    {.fd = g_sigchld_fd, .events = POLLIN, .revents = 0},
		    {.fd = out, .events = POLLIN, .revents = 0},
		};
		if (poll(p, eof ? 1 : 2, (int)left) <= 0 || eof || !p[1].revents)
			continue;
		ssize_t n = read(out, buf + len, sizeof(buf) - 1 - len);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) {
			eof = 1;
			continue;
		}
		len += (size_t)n;
		buf[len] = 0;
		char *start = buf, *nl;
		while ((nl = strchr(start, '\n')) != NULL) {
			*nl = 0;
			on_line(start, arg);
			start = nl + 1;
		}
		len -= (size_t)(start - buf);
		memmove(buf, start, len);
		if (len == sizeof(buf) - 1) { // a line longer than the buffer
			buf[len] = 0;
			on_line(buf, arg);
			len = 0;
		}
	}
	if (len > 0) {
		buf[len] = 0;
		on_line(buf, arg);
	}
	(void)close(out);
	return status;
}

// Runs in the per-case process: a fresh fixture tree, the case, the tree
// removed. Writes one line, "P" or "F" and the account of the case, to `out`.
[[noreturn]] static void run_case_process(e2e_run r, const char *name, int out)
{
	char root[] = "/tmp/e2e-XXXXXX";
	char detail[3072];
	int ok = 0;

	if (mkdtemp(root) == NULL) {
		snprintf(detail, sizeof(detail), "%s: mkdtemp: %s", name, strerror(errno));
	} else if (e2e_make_fixture(root) < 0) {
		snprintf(detail, sizeof(detail), "%s: fixture: %s", name, strerror(errno));
	} else {
		ok = e2e_run_case(r, SANDBOX_BIN, FIXTURE_DIR "/probe", root, detail,
				  sizeof(detail));
	}
	if (root[sizeof(root) - 2] != 'X')
		remove_scratch_dir(root);
	dprintf(out, "%c%s\n", ok ? 'P' : 'F', detail);
	_exit(0);
}

struct case_result {
	char line[3200];
};

static void keep_line(const char *line, void *arg)
{
	snprintf(((case_result *)arg)->line, sizeof(((case_result *)arg)->line), "%s", line);
}

// 1 when the case passed. `detail` receives its account.
static int run_case(e2e_run run, char *detail, size_t size)
{
	char name[160];
	const char *c_name = e2e_run_name(run, name, sizeof(name));
	case_result r = {};
	int fds[2];

	if (pipe2(fds, O_CLOEXEC) < 0) {
		snprintf(detail, size, "%s: pipe: %s", c_name, strerror(errno));
		return 0;
	}
	pid_t pid = fork_child();
	if (pid < 0) {
		snprintf(detail, size, "%s: fork: %s", c_name, strerror(errno));
		(void)close(fds[0]);
		(void)close(fds[1]);
		return 0;
	}
	if (pid == 0) {
		(void)close(fds[0]);
		run_case_process(run, c_name, fds[1]);
	}
	(void)close(fds[1]);
	if (collect(pid, fds[0], CASE_DEADLINE_MS, keep_line, &r) < 0) {
		snprintf(detail, size, "%s: no result within %d s", c_name,
			 CASE_DEADLINE_MS / 1000);
		return 0;
	}
	if (r.line[0] != 'P' && r.line[0] != 'F') {
		snprintf(detail, size, "%s: the case process gave no result", c_name);
		return 0;
	}
	snprintf(detail, size, "%s", r.line + 1);
	return r.line[0] == 'P';
}

static void print_line(const char *line, void *arg)
{
	printf("%s| %s\n", (const char *)arg, line);
}

// Runs a test program with its output shown line by line under `name`.
// 1 when it exits 0 within the deadline.
static int run_program(const char *name, const char *const *argv, char *detail, size_t size)
{
	int fds[2];

	if (pipe2(fds, O_CLOEXEC) < 0) {
		snprintf(detail, size, "%s: pipe: %s", name, strerror(errno));
		return 0;
	}
	pid_t pid = fork_child();
	if (pid < 0) {
		snprintf(detail, size, "%s: fork: %s", name, strerror(errno));
		(void)close(fds[0]);
		(void)close(fds[1]);
		return 0;
	}
	if (pid == 0) {
		(void)dup2(fds[1], 1);
		(void)dup2(fds[1], 2);
		execv(argv[0], (char *const *)argv);
		dprintf(2, "exec %s: %s\n", argv[0], strerror(errno));
		_exit(127);
	}
	(void)close(fds[1]);
	int status = collect(pid, fds[0], PROGRAM_DEADLINE_MS, print_line, (void *)name);
	if (status < 0)
		snprintf(detail, size, "%s: not finished within %d s", name,
			 PROGRAM_DEADLINE_MS / 1000);
	else if (WIFEXITED(status))
		snprintf(detail, size, "%s: exit status %d", name, WEXITSTATUS(status));
	else
		snprintf(detail, size, "%s: killed by signal %d", name, WTERMSIG(status));
	return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// busybox's applets as commands at their usual paths (/bin/ls, /usr/bin/env),
// for the shell scripts the tests run.
static void install_busybox(void)
{
	static const char *const argv[] = {"/bin/busybox", "--install", "-s", NULL};
	char detail[256];

	if (access(argv[0], X_OK) == 0 && !run_program("busybox", argv, detail, sizeof(detail)))
		printf("init: %s\n", detail);
}

struct tally {
	int passed, failed, skipped;
};

static void count(tally *t, int ok, const char *detail)
{
	if (ok)
		t->passed++;
	else
		t->failed++;
	printf("%s %s\n", ok ? "PASS" : "FAIL", detail);
}

int main(void)
{
	struct utsname u;
	char detail[3200];
	tally t = {};
	sigset_t chld;

	// One line per case reaches the host even if a later case hangs.
	setvbuf(stdout, NULL, _IOLBF, 0);
	(void)mount_one("devtmpfs", "/dev", MS_NOSUID);
	// Pseudo-terminals, for the cases that open one.
	(void)mount_one("devpts", "/dev/pts", MS_NOSUID | MS_NOEXEC);
	open_console();
	sigemptyset(&chld);
	sigaddset(&chld, SIGCHLD);
	(void)sigprocmask(SIG_BLOCK, &chld, &g_normal_mask);
	g_sigchld_fd = signalfd(-1, &chld, SFD_NONBLOCK | SFD_CLOEXEC);
	// /tmp stays the initramfs's own directory, already writable: the
	// build tree, and so every program the tests run, may lie below it,
	// and a file system mounted over it would hide them.
	if (g_sigchld_fd < 0 || mount_one("proc", "/proc", MS_NOSUID | MS_NODEV | MS_NOEXEC) < 0 ||
	    chmod("/tmp", 01777) < 0) {
		printf("SANDBOX-VM-RESULT: setup failed\n");
		(void)reboot(RB_POWER_OFF);
		return 1;
	}
	link_dev_fd();
	// sysfs and the cgroup tree, as on a normal system: cases open
	// /sys/fs/cgroup as the cgroup a call would reach.
	if (mount_one("sysfs", "/sys", MS_NOSUID | MS_NODEV | MS_NOEXEC) == 0)
		(void)mount_one("cgroup2", "/sys/fs/cgroup", MS_NOSUID | MS_NODEV | MS_NOEXEC);
	bring_up_loopback();
	setenv("PATH", "/usr/bin:/bin", 1);
	setenv("HOME", "/tmp", 1);
	if (chdir("/tmp") < 0)
		printf("init: chdir /tmp: %s\n", strerror(errno));
	install_busybox();

	if (uname(&u) == 0)
		printf("sandbox-vm: %s %s\n", u.release, u.machine);
	// Every row of the table and every twin column, in the order the
	// host's process tests run them.
	static e2e_run runs[4096];
	size_t n_runs = e2e_list_runs(runs, sizeof(runs) / sizeof(runs[0]));
	if (n_runs > sizeof(runs) / sizeof(runs[0])) {
		printf("FAIL init: %zu end-to-end runs, room for %zu\n", n_runs,
		       sizeof(runs) / sizeof(runs[0]));
		t.failed++;
		n_runs = sizeof(runs) / sizeof(runs[0]);
	}
	for (size_t i = 0; i < n_runs; i++) {
		char name[160];
		if (!e2e_case_applies(runs[i].c)) {
			t.skipped++;
			printf("SKIP %s: not on this architecture\n",
			       e2e_run_name(runs[i], name, sizeof(name)));
			continue;
		}
		int ok = run_case(runs[i], detail, sizeof(detail));
		count(&t, ok, detail);
	}

	// The process tests; their end-to-end cases have just run above.
	static const char *const process_argv[] = {VM_PROCESS_TESTS, "--gtest_color=no",
						   "--gtest_filter=-cases/e2e.*", NULL};
	int ok = run_program("process_tests", process_argv, detail, sizeof(detail));
	count(&t, ok, detail);
	if (VM_UNIT_FILTER[0]) {
		static const char *const unit_argv[] = {VM_UNIT_TESTS, "--gtest_color=no",
							"--gtest_filter=" VM_UNIT_FILTER, NULL};
		ok = run_program("unit_tests", unit_argv, detail, sizeof(detail));
		count(&t, ok, detail);
	}

	printf("SANDBOX-VM-RESULT: passed=%d failed=%d skipped=%d\n", t.passed, t.failed,
	       t.skipped);
	sync();
	(void)reboot(RB_POWER_OFF);
	return 0;
}

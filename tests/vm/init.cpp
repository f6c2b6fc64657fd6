// The first process of the AArch64 test machine. It prepares the little the
// cases need (/proc, /dev, /tmp, loopback), runs every case of the shared
// end-to-end table that applies to this architecture through the sandbox
// built for it, prints one line per case and a result line the host test
// reads, and powers the machine off.
//
// Each case runs in a process of its own under a deadline. As process 1 this
// program can end everything a hung case left behind with kill(-1), so one
// case that never finishes fails alone and the rest still run.
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "../e2e/e2e.h"

// Where the initramfs holds the programs under test.
#define SANDBOX_DIR "/opt/sandbox"

// Generous for a case under full emulation; a case normally takes well under
// a second.
enum { CASE_DEADLINE_MS = 30000 };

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

static int remove_entry(const char *path, const struct stat *st, int type, struct FTW *ftw)
{
	(void)st;
	(void)type;
	(void)ftw;
	(void)remove(path);
	return 0;
}

// Runs in the per-case process: a fresh fixture tree, the case, the tree
// removed. Writes "P" or "F" and the one-line account to `out`.
static void run_case_process(const e2e_case *c, int out)
{
	char root[] = "/tmp/e2e-XXXXXX";
	char line[600];
	char detail[512];
	int ok = 0;

	if (mkdtemp(root) == NULL) {
		snprintf(detail, sizeof(detail), "%s: mkdtemp: %s", c->name, strerror(errno));
	} else if (e2e_make_fixture(root) < 0) {
		snprintf(detail, sizeof(detail), "%s: fixture: %s", c->name, strerror(errno));
	} else {
		ok = e2e_run_case(c, SANDBOX_DIR "/sandbox", SANDBOX_DIR "/probe", root, detail,
				  sizeof(detail));
	}
	if (root[sizeof(root) - 2] != 'X')
		(void)nftw(root, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
	int n = snprintf(line, sizeof(line), "%c%s", ok ? 'P' : 'F', detail);
	if (n > 0)
		(void)!write(out, line, (size_t)n < sizeof(line) ? (size_t)n : sizeof(line) - 1);
	_exit(0);
}

static long now_ms(void)
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// Collects every child that has ended, whoever it was: orphans of the
// sandbox tree are handed to process 1.
static void reap_all(int block)
{
	while (waitpid(-1, NULL, block ? 0 : WNOHANG) > 0)
		;
}

// 1 when the case passed. `detail` receives its account.
static int run_case(const e2e_case *c, char *detail, size_t size)
{
	int fds[2];
	char buf[600];
	size_t len = 0;

	if (pipe2(fds, O_CLOEXEC) < 0) {
		snprintf(detail, size, "%s: pipe: %s", c->name, strerror(errno));
		return 0;
	}
	pid_t pid = fork();
	if (pid < 0) {
		snprintf(detail, size, "%s: fork: %s", c->name, strerror(errno));
		(void)close(fds[0]);
		(void)close(fds[1]);
		return 0;
	}
	if (pid == 0) {
		(void)close(fds[0]);
		run_case_process(c, fds[1]);
	}
	(void)close(fds[1]);

	// Read until the case process closes its end or the deadline passes.
	long deadline = now_ms() + CASE_DEADLINE_MS;
	int timed_out = 0;
	for (;;) {
		long left = deadline - now_ms();
		if (left <= 0) {
			timed_out = 1;
			break;
		}
		struct pollfd p = {.fd = fds[0], .events = POLLIN, .revents = 0};
		int r = poll(&p, 1, (int)left);
		if (r < 0 && errno == EINTR)
			continue;
		if (r <= 0)
			continue;
		ssize_t n = read(fds[0], buf + len, sizeof(buf) - 1 - len);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			break;
		len += (size_t)n;
		if (len == sizeof(buf) - 1)
			break;
	}
	(void)close(fds[0]);
	buf[len] = 0;

	if (timed_out) {
		// Everything but process 1: the case process, the launcher, the
		// supervisor that detached into its own session and any command.
		(void)kill(-1, SIGKILL);
		reap_all(1);
		snprintf(detail, size, "%s: no result within %d s", c->name, CASE_DEADLINE_MS / 1000);
		return 0;
	}
	(void)waitpid(pid, NULL, 0);
	reap_all(0);
	if (len < 2) {
		snprintf(detail, size, "%s: the case process gave no result", c->name);
		return 0;
	}
	snprintf(detail, size, "%s", buf + 1);
	return buf[0] == 'P';
}

int main(void)
{
	struct utsname u;
	char detail[600];
	int passed = 0, failed = 0, skipped = 0;

	// One line per case reaches the host even if a later case hangs.
	setvbuf(stdout, NULL, _IOLBF, 0);
	(void)mount_one("devtmpfs", "/dev", MS_NOSUID);
	open_console();
	if (mount_one("proc", "/proc", MS_NOSUID | MS_NODEV | MS_NOEXEC) < 0 ||
	    mount_one("tmpfs", "/tmp", MS_NOSUID | MS_NODEV) < 0) {
		printf("SANDBOX-VM-RESULT: setup failed\n");
		(void)reboot(RB_POWER_OFF);
		return 1;
	}
	link_dev_fd();
	bring_up_loopback();
	setenv("PATH", "/usr/bin:/bin", 1);
	setenv("HOME", "/tmp", 1);
	if (chdir("/tmp") < 0)
		printf("init: chdir /tmp: %s\n", strerror(errno));

	if (uname(&u) == 0)
		printf("sandbox-vm: %s %s\n", u.release, u.machine);
	for (size_t i = 0; i < e2e_cases_count; i++) {
		const e2e_case *c = &e2e_cases[i];
		if (!e2e_case_applies(c)) {
			skipped++;
			printf("SKIP %s: not on this architecture\n", c->name);
			continue;
		}
		if (run_case(c, detail, sizeof(detail))) {
			passed++;
			printf("PASS %s\n", detail);
		} else {
			failed++;
			printf("FAIL %s\n", detail);
		}
	}
	printf("SANDBOX-VM-RESULT: passed=%d failed=%d skipped=%d\n", passed, failed, skipped);
	sync();
	(void)reboot(RB_POWER_OFF);
	return 0;
}

// The workload of the benchmark: times each trapped call of interest many
// times in a row and prints the mean cost of one call in nanoseconds, one
// "name value" line per call. Run natively, under sandbox and under the
// floor supervisor, it shows what judging a call costs.
//
//   calls <iterations> [measure]    in a directory it may write
//
// The file calls name a file seven directories below the current one, by
// its absolute path (and once by the relative one). With a measure named,
// only that one runs, and 0 iterations is allowed: the benchmark counts the
// supervisor's system calls of such runs.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static const char DEEP_DIR[] = "d1/d2/d3/d4/d5/d6/d7";

static long long now_ns(void)
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static int wanted(const char *only, const char *name)
{
	return only == NULL || strcmp(only, name) == 0;
}

int main(int argc, char **argv)
{
	long n = argc > 1 ? strtol(argv[1], NULL, 10) : 2000;
	const char *only = argc > 2 ? argv[2] : NULL;
	long long t, total;
	struct stat st;
	char dir[1024], file[1400], relative[256], name[1500];

	if (n < 0 || (n == 0 && only == NULL))
		return 2;
	// Per process, so that runs side by side never meet.
	snprintf(relative, sizeof(relative), "%s/bench-file-%d", DEEP_DIR, (int)getpid());
	if (getcwd(dir, sizeof(dir)) == NULL)
		return 3;
	mkdir("d1", 0755), mkdir("d1/d2", 0755), mkdir("d1/d2/d3", 0755);
	mkdir("d1/d2/d3/d4", 0755), mkdir("d1/d2/d3/d4/d5", 0755);
	mkdir("d1/d2/d3/d4/d5/d6", 0755), mkdir(DEEP_DIR, 0755);
	snprintf(file, sizeof(file), "%s/%s", dir, relative);
	int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
	if (fd < 0)
		return 3;
	close(fd);

	if (wanted(only, "getppid")) {
		total = 0;
		for (long i = 0; i < n; i++) {
			t = now_ns();
			syscall(SYS_getppid);
			total += now_ns() - t;
		}
		printf("getppid %lld\n", n ? total / n : 0);
	}

	if (wanted(only, "stat")) {
		total = 0;
		for (long i = 0; i < n; i++) {
			t = now_ns();
			if (syscall(SYS_newfstatat, AT_FDCWD, file, &st, 0) != 0)
				return 4;
			total += now_ns() - t;
		}
		printf("stat %lld\n", n ? total / n : 0);
	}

	if (wanted(only, "stat-relative")) {
		total = 0;
		for (long i = 0; i < n; i++) {
			t = now_ns();
			if (syscall(SYS_newfstatat, AT_FDCWD, relative, &st, 0) != 0)
				return 4;
			total += now_ns() - t;
		}
		printf("stat-relative %lld\n", n ? total / n : 0);
	}

	if (wanted(only, "openat-read")) {
		total = 0;
		for (long i = 0; i < n; i++) {
			t = now_ns();
			fd = (int)syscall(SYS_openat, AT_FDCWD, file, O_RDONLY | O_CLOEXEC, 0);
			total += now_ns() - t;
			if (fd < 0)
				return 5;
			close(fd);
		}
		printf("openat-read %lld\n", n ? total / n : 0);
	}

	if (wanted(only, "openat-create")) {
		total = 0;
		for (long i = 0; i < n; i++) {
			snprintf(name, sizeof(name), "%s-new-%ld", file, i);
			t = now_ns();
			fd = (int)syscall(SYS_openat, AT_FDCWD, name,
					  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
			total += now_ns() - t;
			if (fd < 0)
				return 6;
			close(fd);
		}
		printf("openat-create %lld\n", n ? total / n : 0);
		// Left in place when counting: the directory goes as a whole.
		for (long i = 0; only == NULL && i < n; i++) {
			snprintf(name, sizeof(name), "%s-new-%ld", file, i);
			unlink(name);
		}
	}

	if (wanted(only, "connect-loopback")) {
		// A listener of our own on loopback; each connection is
		// accepted and closed so the backlog never fills.
		struct sockaddr_in in = {};
		socklen_t len = sizeof(in);
		in.sin_family = AF_INET;
		in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
		if (lfd < 0 || bind(lfd, (struct sockaddr *)&in, sizeof(in)) < 0 ||
		    listen(lfd, 16) < 0 || getsockname(lfd, (struct sockaddr *)&in, &len) < 0)
			return 7;
		total = 0;
		for (long i = 0; i < n; i++) {
			int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
			t = now_ns();
			if (syscall(SYS_connect, c, &in, sizeof(in)) != 0)
				return 8;
			total += now_ns() - t;
			int a = accept(lfd, NULL, NULL);
			close(a);
			close(c);
		}
		printf("connect-loopback %lld\n", n ? total / n : 0);
		printf("port %d\n", ntohs(in.sin_port));
		close(lfd);
	}
	if (only == NULL)
		unlink(file);
	return 0;
}

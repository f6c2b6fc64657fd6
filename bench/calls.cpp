// The workload of the benchmark: times each trapped call of interest, and
// one untrapped call, many times in a row and prints the mean cost of one
// call in nanoseconds, one "name value" line per call. Run natively, under sandbox and under the
// floor supervisor, it shows what judging a call costs.
//
//   calls <iterations>    in a directory it may write
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static long long now_ns(void)
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

int main(int argc, char **argv)
{
	long n = argc > 1 ? strtol(argv[1], NULL, 10) : 2000;
	long long t, total;
	struct stat st;
	char name[64];

	if (n <= 0)
		return 2;
	int fd = open("bench-file", O_WRONLY | O_CREAT | O_TRUNC, 0644);
	if (fd < 0)
		return 3;
	close(fd);

	total = 0;
	for (long i = 0; i < n; i++) {
		t = now_ns();
		if (syscall(SYS_newfstatat, AT_FDCWD, "bench-file", &st, 0) != 0)
			return 4;
		total += now_ns() - t;
	}
	printf("stat %lld\n", total / n);

	total = 0;
	for (long i = 0; i < n; i++) {
		t = now_ns();
		fd = (int)syscall(SYS_openat, AT_FDCWD, "bench-file", O_RDONLY | O_CLOEXEC, 0);
		total += now_ns() - t;
		if (fd < 0)
			return 5;
		close(fd);
	}
	printf("openat-read %lld\n", total / n);

	total = 0;
	for (long i = 0; i < n; i++) {
		snprintf(name, sizeof(name), "bench-new-%ld", i);
		t = now_ns();
		fd = (int)syscall(SYS_openat, AT_FDCWD, name,
				  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
		total += now_ns() - t;
		if (fd < 0)
			return 6;
		close(fd);
	}
	printf("openat-create %lld\n", total / n);
	for (long i = 0; i < n; i++) {
		snprintf(name, sizeof(name), "bench-new-%ld", i);
		unlink(name);
	}

	// A listener of our own on loopback; each connection is accepted and
	// closed so the backlog never fills.
	struct sockaddr_in in = {};
	socklen_t len = sizeof(in);
	in.sin_family = AF_INET;
	in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (lfd < 0 || bind(lfd, (struct sockaddr *)&in, sizeof(in)) < 0 || listen(lfd, 16) < 0 ||
	    getsockname(lfd, (struct sockaddr *)&in, &len) < 0)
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
	printf("connect-loopback %lld\n", total / n);

	// An untrapped call: the filter allows it on its number alone, which
	// the kernel caches, so it should cost what it costs natively. Timed
	// in batches, as one call is shorter than reading the clock.
	enum { BATCH = 100 };
	total = 0;
	for (long i = 0; i < n; i++) {
		t = now_ns();
		for (int k = 0; k < BATCH; k++)
			(void)syscall(SYS_getppid);
		total += now_ns() - t;
	}
	printf("getppid-untrapped %.1f\n", (double)total / (double)(n * BATCH));
	printf("port %d\n", ntohs(in.sin_port));
	close(lfd);
	unlink("bench-file");
	return 0;
}

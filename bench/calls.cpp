// The workload of the benchmark: times each trapped call of interest many
// times in a row and prints the mean cost of one call in nanoseconds, one
// "name value" line per call. Run natively, under sandbox and under the
// floor supervisor, it shows what judging a call costs.
//
//   calls <iterations> [udp-port [children]]   in a directory it may write
//   calls udp-hold        binds a UDP socket on loopback, prints its port and
//                         holds it until its standard input ends
//
// With a udp-port it also times connecting a UDP socket to that loopback
// port (held outside by "udp-hold"), with `children` idle processes of its
// own alive meanwhile: under a policy with O and without H that connect is
// refused only after the lookup of who holds the port has searched them all.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long now_ns(void)
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static int udp_hold(void)
{
	struct sockaddr_in in = {};
	socklen_t len = sizeof(in);
	char c;

	in.sin_family = AF_INET;
	in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (fd < 0 || bind(fd, (struct sockaddr *)&in, sizeof(in)) < 0 ||
	    getsockname(fd, (struct sockaddr *)&in, &len) < 0)
		return 1;
	printf("%d\n", ntohs(in.sin_port));
	fflush(stdout);
	while (read(0, &c, 1) > 0)
		;
	return 0;
}

int main(int argc, char **argv)
{
	if (argc > 1 && strcmp(argv[1], "udp-hold") == 0)
		return udp_hold();
	long n = argc > 1 ? strtol(argv[1], NULL, 10) : 2000;
	int udp_port = argc > 2 ? (int)strtol(argv[2], NULL, 10) : 0;
	long children = argc > 3 ? strtol(argv[3], NULL, 10) : 0;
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
	printf("port %d\n", ntohs(in.sin_port));
	close(lfd);

	if (udp_port > 0) {
		// Idle processes of the tree, each with the descriptors it was
		// born with, until the pipe closes.
		int hold[2];
		if (pipe(hold) < 0)
			return 9;
		for (long i = 0; i < children; i++) {
			if (fork() == 0) {
				char c;
				close(hold[1]);
				(void)!read(hold[0], &c, 1);
				_exit(0);
			}
		}
		close(hold[0]);
		struct sockaddr_in out = {};
		out.sin_family = AF_INET;
		out.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		out.sin_port = htons((uint16_t)udp_port);
		int u = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
		total = 0;
		for (long i = 0; i < n; i++) {
			t = now_ns();
			(void)syscall(SYS_connect, u, &out, sizeof(out));
			total += now_ns() - t;
		}
		printf("connect-udp-outside %lld\n", total / n);
		close(u);
		close(hold[1]);
		while (wait(NULL) > 0)
			;
	}
	unlink("bench-file");
	return 0;
}

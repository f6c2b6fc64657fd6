// The workload of the benchmark: times each trapped call of interest many
// times in a row and prints the mean cost of one call in nanoseconds, one
// "name value" line per call. Run natively, under sandbox and under the
// floor supervisor, it shows what judging a call costs.
//
//   calls <iterations> [measure|all [udp-port [children]]]
//                          in a directory it may write
//   calls udp-hold         binds a UDP socket on loopback, prints its port
//                          and holds it until its standard input ends
//
// The file calls name a file seven directories below the current one, by
// its absolute path (and once by the relative one). With a measure named,
// only that one runs, and 0 iterations is allowed: the benchmark counts the
// supervisor's system calls of such runs. stat-8threads and stat-8procs
// make the same stats from 8 threads and from 8 processes at once and give
// the wall time per call: the throughput of the supervisor.
//
// With a udp-port, connect-udp-outside times connecting a UDP socket to that
// loopback port (held outside by "udp-hold") while `children` idle processes
// of its own are alive: under a policy with O and without H that connect is
// refused only after the lookup of who holds the port has searched them all.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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

enum { CALLERS = 8 };

struct caller_args {
	const char *file;
	long n;
	int failed;
};

static void *stat_caller(void *arg)
{
	caller_args *a = (caller_args *)arg;
	struct stat st;

	for (long i = 0; i < a->n; i++)
		if (syscall(SYS_newfstatat, AT_FDCWD, a->file, &st, 0) != 0)
			__atomic_store_n(&a->failed, 1, __ATOMIC_RELAXED);
	return NULL;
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
	const char *only = argc > 2 && strcmp(argv[2], "all") != 0 ? argv[2] : NULL;
	int udp_port = argc > 3 ? (int)strtol(argv[3], NULL, 10) : 0;
	long children = argc > 4 ? strtol(argv[4], NULL, 10) : 0;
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

	// Throughput: CALLERS threads, then CALLERS processes, each making n
	// stats at once. Printed: the wall time of all of them over the calls
	// made, the cost of one call to the machine as a whole.
	if (wanted(only, "stat-8threads")) {
		caller_args a = {file, n, 0};
		pthread_t threads[CALLERS];
		int started = 0;
		t = now_ns();
		for (; started < CALLERS; started++)
			if (pthread_create(&threads[started], NULL, stat_caller, &a) != 0)
				return 10;
		for (int i = 0; i < started; i++)
			pthread_join(threads[i], NULL);
		if (a.failed)
			return 4;
		printf("stat-8threads %lld\n", n ? (now_ns() - t) / (n * CALLERS) : 0);
	}
	if (wanted(only, "stat-8procs")) {
		caller_args a = {file, n, 0};
		int failed = 0, status;
		t = now_ns();
		for (int i = 0; i < CALLERS; i++)
			if (fork() == 0) {
				stat_caller(&a);
				_exit(a.failed);
			}
		while (wait(&status) > 0)
			failed |= !WIFEXITED(status) || WEXITSTATUS(status) != 0;
		if (failed)
			return 4;
		printf("stat-8procs %lld\n", n ? (now_ns() - t) / (n * CALLERS) : 0);
	}

	if (udp_port > 0 && wanted(only, "connect-udp-outside")) {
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
		printf("connect-udp-outside %lld\n", n ? total / n : 0);
		close(u);
		close(hold[1]);
		while (wait(NULL) > 0)
			;
	}
	if (only == NULL)
		unlink(file);
	return 0;
}

// Start-up cost: runs a command many times, one after the other, and
// prints the median wall time of one run in microseconds.
//
//   spawn <runs> <program> [args...]
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>

extern char **environ;

static int by_value(const void *a, const void *b)
{
	long long x = *(const long long *)a, y = *(const long long *)b;
	return x < y ? -1 : x > y;
}

int main(int argc, char **argv)
{
	long runs = argc > 2 ? strtol(argv[1], NULL, 10) : 0;

	if (runs <= 0 || runs > 100000)
		return 2;
	long long *t = (long long *)calloc((size_t)runs, sizeof(*t));
	if (!t)
		return 3;
	for (long i = 0; i < runs; i++) {
		struct timespec a, b;
		pid_t pid;
		int status;
		clock_gettime(CLOCK_MONOTONIC, &a);
		if (posix_spawn(&pid, argv[2], NULL, NULL, argv + 2, environ) != 0)
			return 4;
		if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status))
			return 5;
		clock_gettime(CLOCK_MONOTONIC, &b);
		t[i] = (b.tv_sec - a.tv_sec) * 1000000000LL + (b.tv_nsec - a.tv_nsec);
	}
	qsort(t, (size_t)runs, sizeof(*t), by_value);
	printf("%.1f\n", t[runs / 2] / 1000.0);
	free(t);
	return 0;
}

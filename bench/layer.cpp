// What building the kernel layer costs the command's process: the policy
// decoded once, then, in a fresh process each time, the layer built and
// applied as the sandbox's child does it. Prints the median in microseconds.
//
//   layer <runs> <policy-base64>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "supervision/landlock.h"

static int by_value(const void *a, const void *b)
{
	long long x = *(const long long *)a, y = *(const long long *)b;
	return x < y ? -1 : x > y;
}

int main(int argc, char **argv)
{
	static sandbox_policy policy;
	long runs = argc == 3 ? strtol(argv[1], NULL, 10) : 0;
	int fds[2];

	if (runs <= 0 || runs > 100000 || pipe(fds) < 0)
		return 2;
	if (landlock_abi() < 2)
		return 3;
	if (decode_policy(argv[2], &policy) != 0)
		return 5;
	long long *t = (long long *)calloc((size_t)runs, sizeof(*t));
	if (!t)
		return 4;
	for (long i = 0; i < runs; i++) {
		pid_t pid = fork();
		if (pid == 0) {
			struct timespec a, b;
			long long ns;
			prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
			clock_gettime(CLOCK_MONOTONIC, &a);
			int applied = apply_landlock_layer(&policy);
			clock_gettime(CLOCK_MONOTONIC, &b);
			ns = applied == 1
				 ? (b.tv_sec - a.tv_sec) * 1000000000LL + (b.tv_nsec - a.tv_nsec)
				 : -1;
			_exit(write(fds[1], &ns, sizeof(ns)) == sizeof(ns) ? 0 : 1);
		}
		int status;
		if (pid < 0 || read(fds[0], &t[i], sizeof(t[i])) != sizeof(t[i]) || t[i] < 0 ||
		    waitpid(pid, &status, 0) < 0)
			return 5;
	}
	qsort(t, (size_t)runs, sizeof(*t), by_value);
	printf("%.1f\n", t[runs / 2] / 1000.0);
	free(t);
	return 0;
}

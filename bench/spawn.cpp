// Start-up cost: runs a command many times, one after the other, and
// prints the median wall time of one run in microseconds.
//
//   spawn [--no-landlock] <runs> <program> [args...]
//
// --no-landlock runs the program on a kernel without Landlock, as far as it
// can tell: landlock_create_ruleset fails with ENOSYS.
#include <errno.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <spawn.h>
#include <stddef.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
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

#ifndef __NR_landlock_create_ruleset
#define __NR_landlock_create_ruleset 444
#endif

static int hide_landlock(void)
{
	struct sock_filter insns[] = {
	    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
	    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_landlock_create_ruleset, 0, 1),
	    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
	    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
	};
	struct sock_fprog prog = {(unsigned short)(sizeof(insns) / sizeof(insns[0])), insns};
	return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
		       prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0
		   ? 0
		   : -1;
}

int main(int argc, char **argv)
{
	if (argc > 1 && strcmp(argv[1], "--no-landlock") == 0) {
		if (hide_landlock() < 0)
			return 6;
		argc--;
		argv++;
	}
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

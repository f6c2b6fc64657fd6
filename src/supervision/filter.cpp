#include "filter.h"

#include <linux/seccomp.h>
#include <stddef.h>
#include <stdlib.h>

#include "../inspect/trapped_calls.h"

// Instructions before the comparisons: the calling-convention checks.
#ifdef __X32_SYSCALL_BIT
enum { PROLOGUE = 6 };
#else
enum { PROLOGUE = 4 };
#endif

int build_filter(struct sock_fprog *prog)
{
	const int n = SYSCALLS_COUNT;
	const int len = PROLOGUE + n + 2;
	struct sock_filter *insns =
		static_cast<struct sock_filter *>(calloc(len, sizeof(*insns)));
	int i = 0;

	if (insns == NULL)
		return -1;
	// A foreign calling convention would reach the same operations under
	// numbers that are not in the table: end the process instead.
	insns[i++] = (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
						  offsetof(struct seccomp_data, arch));
	insns[i++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, NATIVE_AUDIT_ARCH, 1, 0);
	insns[i++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
	insns[i++] = (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
						  offsetof(struct seccomp_data, nr));
#ifdef __X32_SYSCALL_BIT
	insns[i++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, __X32_SYSCALL_BIT, 0, 1);
	insns[i++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
#endif
	// Comparison j jumps forward to the notify instruction, the last one.
	for (int j = 1; j <= n; j++)
		insns[i++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K,
							  (unsigned)syscalls[j - 1],
							  (unsigned char)(n + 1 - j), 0);
	insns[i++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
	insns[i++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF);
	prog->len = (unsigned short)len;
	prog->filter = insns;
	return 0;
}

void free_filter(struct sock_fprog *prog)
{
	free(prog->filter);
	prog->filter = NULL;
	prog->len = 0;
}

#include "filter.h"

#include <linux/seccomp.h>
#include <stddef.h>
#include <stdlib.h>

#include "../inspect/trapped_calls.h"

int build_filter(struct sock_fprog *prog)
{
	const int n = SYSCALLS_COUNT;
	struct sock_filter *insns =
		static_cast<struct sock_filter *>(calloc(n + 3, sizeof(*insns)));

	if (insns == NULL)
		return -1;
	insns[0] = (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
						offsetof(struct seccomp_data, nr));
	// Comparison j jumps forward to the notify instruction at n + 2.
	for (int j = 1; j <= n; j++)
		insns[j] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K,
							(unsigned)syscalls[j - 1],
							(unsigned char)(n + 1 - j), 0);
	insns[n + 1] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
	insns[n + 2] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF);
	prog->len = (unsigned short)(n + 3);
	prog->filter = insns;
	return 0;
}

void free_filter(struct sock_fprog *prog)
{
	free(prog->filter);
	prog->filter = NULL;
	prog->len = 0;
}

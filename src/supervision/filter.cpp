#include "filter.h"

#include <errno.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "../inspect/trapped_calls.h"
#include "handover.h"

// Instructions before the blocks: the calling-convention checks.
#ifdef __X32_SYSCALL_BIT
enum { PROLOGUE = 6 };
#else
enum { PROLOGUE = 4 };
#endif

// A block jumps over itself with an 8-bit offset.
enum { MAX_BLOCK = 255 };

static struct sock_filter load_nr(void)
{
	return (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
					    offsetof(struct seccomp_data, nr));
}

// The low 32 bits of args[arg].
static struct sock_filter load_arg(int arg)
{
	return (struct sock_filter)BPF_STMT(
	    BPF_LD | BPF_W | BPF_ABS,
	    (unsigned)(offsetof(struct seccomp_data, args) + 8 * (unsigned)arg));
}

static struct sock_filter ret(unsigned action)
{
	return (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, action);
}

static unsigned action_of(const trapped_call *row)
{
	if (row->action == TRAP_REFUSE)
		return SECCOMP_RET_ERRNO | (row->error & SECCOMP_RET_DATA);
	return SECCOMP_RET_USER_NOTIF;
}

// 1 when an earlier row of the filter has the same number: its block
// covers this row.
static int has_earlier_row(int r, unsigned cases)
{
	for (int k = 0; k < r; k++)
		if (trapped_calls[k].nr == trapped_calls[r].nr &&
		    row_applies(trapped_calls[k], cases))
			return 1;
	return 0;
}

// The block of the number of row r: every row with that number, in table
// order, then allow for a call no row's test caught. Only this block reads
// arguments, so the kernel can still cache "allow" for every other number.
static int emit_block(struct sock_filter *insns, int i, int r, int handover_fd, unsigned cases)
{
	const int nr = trapped_calls[r].nr;
	const int start = i++;

	if (nr == __NR_sendmsg && handover_fd >= 0) {
		insns[i++] = load_arg(0);
		insns[i++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K,
							  (unsigned)handover_fd, 0, 3);
		insns[i++] = load_arg(2);
		insns[i++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K,
							  HANDOVER_SEND_FLAGS, 0, 1);
		insns[i++] = ret(SECCOMP_RET_ALLOW);
	}
	int ended = 0;
	for (int k = r; k < TRAPPED_CALLS_COUNT && !ended; k++) {
		const trapped_call *row = &trapped_calls[k];
		if (row->nr != nr || !row_applies(*row, cases))
			continue;
		if (row->test == ARG_ANY) {
			insns[i++] = ret(action_of(row));
			ended = 1; // later rows of the number could never match
			continue;
		}
		// Each failed test jumps past the row's return, to the next row.
		int misses[2], miss_count = 0;
		insns[i++] = load_arg(row->arg);
		if (row->test == ARG_NOT_EQUALS) {
			misses[miss_count++] = i;
			insns[i++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K,
								  row->value, 0, 0);
		} else {
			unsigned op = row->test == ARG_HAS_BIT ? BPF_JSET : BPF_JEQ;
			misses[miss_count++] = i;
			insns[i++] =
			    (struct sock_filter)BPF_JUMP(BPF_JMP | op | BPF_K, row->value, 0, 0);
		}
		if (row->also_mask != 0) {
			insns[i++] = load_arg(row->also_arg);
			if (row->also_mask != 0xffffffffu)
				insns[i++] = (struct sock_filter)BPF_STMT(BPF_ALU | BPF_AND | BPF_K,
									  row->also_mask);
			misses[miss_count++] = i;
			insns[i++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K,
								  row->also_value, 0, 0);
		}
		insns[i++] = ret(action_of(row));
		for (int m = 0; m < miss_count; m++) {
			unsigned char past = (unsigned char)(i - misses[m] - 1);
			if (row->test == ARG_NOT_EQUALS && m == 0)
				insns[misses[m]].jt = past; // equal: not this row
			else
				insns[misses[m]].jf = past;
		}
	}
	if (!ended)
		insns[i++] = ret(SECCOMP_RET_ALLOW);
	if (i - start - 1 > MAX_BLOCK)
		return -1;
	// Equal: go on into the block; otherwise jump past it.
	insns[start] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (unsigned)nr, 0,
						    (unsigned char)(i - start - 1));
	return i;
}

int build_filter(struct sock_fprog *prog, int handover_fd, unsigned cases)
{
	// At most: the prologue, the cutoff, per row a jump and six
	// instructions (two tests, a mask and the return), the hand-over's
	// five, per number a final allow, and the last allow.
	const int most = PROLOGUE + 2 + 8 * TRAPPED_CALLS_COUNT + 5 + 1;
	struct sock_filter *insns = static_cast<struct sock_filter *>(calloc(most, sizeof(*insns)));
	int i = 0;

	if (insns == NULL)
		return -1;
	// A foreign calling convention would reach the same operations under
	// numbers that are not in the table: end the process instead.
	insns[i++] = (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
						  offsetof(struct seccomp_data, arch));
	insns[i++] =
	    (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, NATIVE_AUDIT_ARCH, 1, 0);
	insns[i++] = ret(SECCOMP_RET_KILL_PROCESS);
	insns[i++] = load_nr();
#ifdef __X32_SYSCALL_BIT
	insns[i++] =
	    (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, __X32_SYSCALL_BIT, 0, 1);
	insns[i++] = ret(SECCOMP_RET_KILL_PROCESS);
#endif
	insns[i++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K,
						  (unsigned)HIGHEST_KNOWN_NR, 0, 1);
	insns[i++] = ret(SECCOMP_RET_ERRNO | ENOSYS);
	for (int r = 0; r < TRAPPED_CALLS_COUNT; r++) {
		if (!row_applies(trapped_calls[r], cases) || has_earlier_row(r, cases))
			continue;
		i = emit_block(insns, i, r, handover_fd, cases);
		if (i < 0) {
			free(insns);
			return -1;
		}
	}
	insns[i++] = ret(SECCOMP_RET_ALLOW);
	prog->len = (unsigned short)i;
	prog->filter = insns;
	return 0;
}

void free_filter(struct sock_fprog *prog)
{
	free(prog->filter);
	prog->filter = NULL;
	prog->len = 0;
}

int install_handover_seal(int handover_fd)
{
	struct sock_filter insns[] = {
	    load_nr(),
	    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_sendmsg, 0, 5),
	    load_arg(0),
	    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (unsigned)handover_fd, 0, 3),
	    load_arg(2),
	    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, HANDOVER_SEND_FLAGS, 0, 1),
	    ret(SECCOMP_RET_ERRNO | EACCES),
	    ret(SECCOMP_RET_ALLOW),
	};
	struct sock_fprog prog = {(unsigned short)(sizeof(insns) / sizeof(insns[0])), insns};

	return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &prog) == 0 ? 0 : -1;
}

#ifndef SECCOMP_FILTER_FLAG_WAIT_KILLABLE_RECV
#define SECCOMP_FILTER_FLAG_WAIT_KILLABLE_RECV (1UL << 5)
#endif

int install_filter_with_listener(const struct sock_fprog *prog)
{
	// Once the supervisor has received a call, only a fatal signal ends
	// its wait: a handled one no longer fails it with EINTR while it is
	// judged. Kernels before 5.19 refuse the flag with EINVAL; they get
	// the filter without it.
	long listener = syscall(
	    SYS_seccomp, SECCOMP_SET_MODE_FILTER,
	    SECCOMP_FILTER_FLAG_NEW_LISTENER | SECCOMP_FILTER_FLAG_WAIT_KILLABLE_RECV, prog);
	if (listener < 0 && errno == EINVAL)
		listener = syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
				   SECCOMP_FILTER_FLAG_NEW_LISTENER, prog);
	return (int)listener;
}

// The filter program read instruction by instruction, as the kernel runs it
// and as the kernel's action cache emulates it: for every number and the
// arguments that matter, which action comes out, and whether an argument was
// looked at on the way. The kernel caches "allow" only for numbers whose path
// through every filter reads nothing but the number and the architecture.
#include <gtest/gtest.h>

#include <errno.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "inspect/trapped_calls.h"
#include "supervision/filter.h"
#include "supervision/handover.h"

namespace
{

struct outcome {
	unsigned action;
	bool read_args; // an argument was loaded on the way
	bool ok;	// the program ran to a return within bounds
};

// The subset of classic BPF that the filter uses.
outcome run(const sock_fprog *prog, const seccomp_data *data)
{
	const unsigned char *bytes = reinterpret_cast<const unsigned char *>(data);
	outcome out = {0, false, false};
	unsigned a = 0;

	for (unsigned pc = 0; pc < prog->len; pc++) {
		const sock_filter &in = prog->filter[pc];
		switch (in.code) {
		case BPF_LD | BPF_W | BPF_ABS:
			if (in.k + 4 > sizeof(*data) || in.k % 4)
				return out;
			memcpy(&a, bytes + in.k, 4);
			if (in.k >= offsetof(seccomp_data, args))
				out.read_args = true;
			break;
		case BPF_JMP | BPF_JEQ | BPF_K: pc += a == in.k ? in.jt : in.jf; break;
		case BPF_JMP | BPF_JGT | BPF_K: pc += a > in.k ? in.jt : in.jf; break;
		case BPF_JMP | BPF_JGE | BPF_K: pc += a >= in.k ? in.jt : in.jf; break;
		case BPF_JMP | BPF_JSET | BPF_K: pc += (a & in.k) ? in.jt : in.jf; break;
		case BPF_ALU | BPF_AND | BPF_K: a &= in.k; break;
		case BPF_RET | BPF_K:
			out.action = in.k;
			out.ok = true;
			return out;
		default: return out;
		}
	}
	return out;
}

seccomp_data call(int nr, unsigned long a0 = 0, unsigned long a1 = 0, unsigned long a2 = 0)
{
	seccomp_data d;
	memset(&d, 0, sizeof(d));
	d.nr = nr;
	d.arch = NATIVE_AUDIT_ARCH;
	d.args[0] = a0;
	d.args[1] = a1;
	d.args[2] = a2;
	return d;
}

unsigned action_of(const trapped_call &row)
{
	return row.action == TRAP_REFUSE ? SECCOMP_RET_ERRNO | row.error : SECCOMP_RET_USER_NOTIF;
}

// What the table says a call with these arguments gets, read from the rows
// themselves: the first row of the number whose tests pass, else allow.
bool passes(const trapped_call &row, const unsigned long *args)
{
	const unsigned a = (unsigned)args[row.arg];
	bool first = row.test == ARG_ANY || (row.test == ARG_HAS_BIT && (a & row.value) != 0) ||
		     (row.test == ARG_EQUALS && a == row.value) ||
		     (row.test == ARG_NOT_EQUALS && a != row.value);
	return first && ((unsigned)args[row.also_arg] & row.also_mask) == row.also_value;
}

unsigned table_answer(int nr, const unsigned long *args)
{
	for (int i = 0; i < TRAPPED_CALLS_COUNT; i++)
		if (trapped_calls[i].nr == nr && passes(trapped_calls[i], args))
			return action_of(trapped_calls[i]);
	return SECCOMP_RET_ALLOW;
}

bool in_table(int nr)
{
	for (int i = 0; i < TRAPPED_CALLS_COUNT; i++)
		if (trapped_calls[i].nr == nr)
			return true;
	return false;
}

// A filter with every conditional row, unless built for fewer cases.
struct built {
	sock_fprog prog;
	explicit built(int handover_fd, unsigned cases = EVERY_TRAP_CASE)
	{
		EXPECT_EQ(0, build_filter(&prog, handover_fd, cases));
	}
	~built()
	{
		free_filter(&prog);
	}
};

} // namespace

// Every number no row names is allowed without a look at its arguments, so
// the kernel caches it; every number above the cutoff gets ENOSYS the same way.
TEST(filter_program, untouched_numbers_are_allowed_on_the_number_alone)
{
	built f(-1);
	for (int nr = 0; nr <= HIGHEST_KNOWN_NR + 64; nr++) {
		if (in_table(nr))
			continue;
		seccomp_data d = call(nr, ~0ul, ~0ul, ~0ul);
		outcome o = run(&f.prog, &d);
		SCOPED_TRACE(nr);
		ASSERT_TRUE(o.ok);
		EXPECT_FALSE(o.read_args);
		EXPECT_EQ(nr > HIGHEST_KNOWN_NR ? SECCOMP_RET_ERRNO | ENOSYS : SECCOMP_RET_ALLOW,
			  o.action);
	}
	// The number is a signed int to the kernel: negative ones lie above too.
	seccomp_data d = call(-1);
	outcome o = run(&f.prog, &d);
#ifdef __X32_SYSCALL_BIT
	EXPECT_EQ(SECCOMP_RET_KILL_PROCESS, o.action);
#else
	EXPECT_EQ(SECCOMP_RET_ERRNO | ENOSYS, o.action);
#endif
}

// Each row: a call its tests catch takes the row's action; one that fails
// either test goes on to the later rows of its number, or is allowed. Only
// the upper half of a register never matters, as the kernel reads these
// arguments as 32-bit values, nor do the bits outside a test's mask.
TEST(filter_program, each_row_answers_what_its_test_catches)
{
	built f(-1);
	for (int i = 0; i < TRAPPED_CALLS_COUNT; i++) {
		const trapped_call &row = trapped_calls[i];
		SCOPED_TRACE(i);
		unsigned long args[6] = {0, 0, 0, 0, 0, 0};
		if (row.also_mask != 0)
			args[row.also_arg] =
			    0xffffffff00000000ul | row.also_value |
			    (~row.also_mask & 0x80800u); // SOCK_NONBLOCK|SOCK_CLOEXEC
		if (row.test == ARG_NOT_EQUALS)
			args[row.arg] = 0xffffffff00000000ul | (row.value + 1);
		else if (row.test != ARG_ANY)
			args[row.arg] = 0xffffffff00000000ul | row.value;
		seccomp_data d = call(row.nr, args[0], args[1], args[2]);
		outcome o = run(&f.prog, &d);
		ASSERT_TRUE(o.ok);
		EXPECT_EQ(action_of(row), o.action);
		EXPECT_EQ(action_of(row), table_answer(row.nr, args)); // no earlier row took it
		if (row.test == ARG_ANY)
			continue;
		// The first test fails.
		unsigned long missed[6];
		memcpy(missed, args, sizeof(args));
		missed[row.arg] = row.test == ARG_HAS_BIT      ? ~row.value & 0xffffffffu
				  : row.test == ARG_NOT_EQUALS ? 0xffffffff00000000ul | row.value
							       : 0x7777;
		d = call(row.nr, missed[0], missed[1], missed[2]);
		o = run(&f.prog, &d);
		EXPECT_EQ(table_answer(row.nr, missed), o.action);
		EXPECT_NE(action_of(row), o.action);
		if (row.also_mask == 0)
			continue;
		// The second test fails.
		memcpy(missed, args, sizeof(args));
		missed[row.also_arg] =
		    ((row.also_value + 1) & row.also_mask) | (~row.also_mask & 0x800u);
		d = call(row.nr, missed[0], missed[1], missed[2]);
		o = run(&f.prog, &d);
		EXPECT_EQ(table_answer(row.nr, missed), o.action);
	}
}

// Raw and packet sockets are refused by family and type, whatever the
// flags beside the type; every other socket opens.
TEST(filter_program, raw_and_packet_sockets_by_family_and_type)
{
	built f(-1);
	const unsigned refused = SECCOMP_RET_ERRNO | EACCES;
	const struct {
		unsigned family, type;
		unsigned want;
	} rows[] = {
	    {AF_INET, SOCK_RAW, refused},
	    {AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, refused},
	    {AF_INET, SOCK_PACKET, refused},
	    {AF_INET6, SOCK_RAW | SOCK_CLOEXEC, refused},
	    {AF_PACKET, SOCK_RAW, refused},
	    {AF_PACKET, SOCK_DGRAM, refused},
	    {AF_XDP, SOCK_RAW, refused},
	    {AF_INET, SOCK_DGRAM, SECCOMP_RET_ALLOW},
	    {AF_INET, SOCK_STREAM | SOCK_CLOEXEC, SECCOMP_RET_ALLOW},
	    {AF_INET6, SOCK_DGRAM | SOCK_NONBLOCK, SECCOMP_RET_ALLOW},
	    {AF_INET6, SOCK_PACKET, SECCOMP_RET_ALLOW}, // the kernel refuses it itself
	    {AF_INET, SOCK_SEQPACKET, SECCOMP_RET_ALLOW},
	    {AF_UNIX, SOCK_RAW, SECCOMP_RET_ALLOW}, // the kernel takes it for SOCK_DGRAM
	    {AF_NETLINK, SOCK_RAW, SECCOMP_RET_ALLOW},
	};
	for (const auto &r : rows) {
		// The upper half of each register is not the kernel's.
		seccomp_data d =
		    call(__NR_socket, 0x100000000ul | r.family, 0x100000000ul | r.type);
		EXPECT_EQ(r.want, run(&f.prog, &d).action) << r.family << " " << r.type;
	}
}

// TIOCSCTTY steals a terminal from another session only with 1 as its
// argument; 0, as a new session takes its own pty, is allowed. prlimit64
// reaches the supervisor only for a pid other than 0.
TEST(filter_program, tests_of_a_value_and_of_its_absence)
{
	built f(-1);
	seccomp_data d = call(__NR_ioctl, 0, TIOCSCTTY, 1);
	EXPECT_EQ(SECCOMP_RET_ERRNO | EPERM, run(&f.prog, &d).action);
	d = call(__NR_ioctl, 0, TIOCSCTTY, 0);
	EXPECT_EQ(SECCOMP_RET_ALLOW, run(&f.prog, &d).action);
	d = call(__NR_ioctl, 0, TIOCSCTTY, 0x100000000ul);
	EXPECT_EQ(SECCOMP_RET_ALLOW, run(&f.prog, &d).action);
	d = call(__NR_prlimit64, 0, 7, 0x1000);
	EXPECT_EQ(SECCOMP_RET_ALLOW, run(&f.prog, &d).action);
	d = call(__NR_prlimit64, 0x100000000ul, 7, 0x1000);
	EXPECT_EQ(SECCOMP_RET_ALLOW, run(&f.prog, &d).action);
	d = call(__NR_prlimit64, 1, 7, 0x1000);
	EXPECT_EQ(SECCOMP_RET_USER_NOTIF, run(&f.prog, &d).action);
}

TEST(filter_program, namespace_flags_one_by_one)
{
	built f(-1);
	const unsigned flags[] = {0x20000,    0x02000000, 0x04000000, 0x08000000,
				  0x10000000, 0x20000000, 0x40000000};
	for (unsigned flag : flags) {
		seccomp_data d = call(__NR_unshare, flag);
		EXPECT_EQ(SECCOMP_RET_ERRNO | EPERM, run(&f.prog, &d).action) << flag;
		d = call(__NR_clone, flag | 17); // SIGCHLD as the exit signal
		EXPECT_EQ(SECCOMP_RET_ERRNO | EPERM, run(&f.prog, &d).action) << flag;
	}
	// CLONE_NEWTIME: only unshare has it; in clone that bit is the signal's.
	seccomp_data d = call(__NR_unshare, 0x80);
	EXPECT_EQ(SECCOMP_RET_ERRNO | EPERM, run(&f.prog, &d).action);
	// Threads, fork, vfork, and unshare of what is not a namespace.
	const unsigned plain[] = {0x3d0f00, 17, 0x4111, 0x200, 0x400};
	for (unsigned p : plain) {
		d = call(__NR_clone, p);
		EXPECT_EQ(SECCOMP_RET_ALLOW, run(&f.prog, &d).action) << p;
		d = call(__NR_unshare, p & ~0x80u);
		EXPECT_EQ(SECCOMP_RET_ALLOW, run(&f.prog, &d).action) << p;
	}
}

// Only the hand-over's own sendmsg passes untrapped, and only with a filter
// built for that descriptor.
TEST(filter_program, handover_sendmsg_alone_passes)
{
	const int fd = 5;
	built with(fd), without(-1);
	const struct {
		int fd;
		unsigned flags;
		const sock_fprog *prog;
		unsigned want;
	} rows[] = {
	    {fd, HANDOVER_SEND_FLAGS, &with.prog, SECCOMP_RET_ALLOW},
	    {fd, 0, &with.prog, SECCOMP_RET_USER_NOTIF},
	    {fd, HANDOVER_SEND_FLAGS | 0x1, &with.prog, SECCOMP_RET_USER_NOTIF},
	    {fd + 1, HANDOVER_SEND_FLAGS, &with.prog, SECCOMP_RET_USER_NOTIF},
	    {fd, HANDOVER_SEND_FLAGS, &without.prog, SECCOMP_RET_USER_NOTIF},
	};
	for (const auto &r : rows) {
		seccomp_data d = call(__NR_sendmsg, (unsigned)r.fd, 0x1000, r.flags);
		EXPECT_EQ(r.want, run(r.prog, &d).action) << r.fd << " " << r.flags;
	}
	// Nothing else changes with the hand-over.
	for (int nr = 0; nr <= HIGHEST_KNOWN_NR + 8; nr++) {
		if (nr == __NR_sendmsg)
			continue;
		seccomp_data d = call(nr, (unsigned)fd, 0x8901, HANDOVER_SEND_FLAGS);
		EXPECT_EQ(run(&without.prog, &d).action, run(&with.prog, &d).action) << nr;
	}
}

TEST(filter_program, another_calling_convention_is_killed)
{
	built f(-1);
	seccomp_data d = call(__NR_getppid);
	d.arch = 0x40000003; // AUDIT_ARCH_I386
	EXPECT_EQ(SECCOMP_RET_KILL_PROCESS, run(&f.prog, &d).action);
}

// A row of one case is in the filter built for that case and in no other:
// there its number behaves as if no row named it (allowed on the number
// alone, so the kernel caches it), unless another row of the filter does.
TEST(filter_program, conditional_rows_only_in_their_case)
{
	const unsigned each[] = {0,
				 CASE_CORE_LIMITED,
				 CASE_IPC_SHARED,
				 CASE_CREDENTIALS_WATCHED,
				 CASE_CARRIED,
				 EVERY_TRAP_CASE};
	int conditional = 0;
	for (unsigned cases : each) {
		built f(-1, cases);
		for (int i = 0; i < TRAPPED_CALLS_COUNT; i++) {
			const trapped_call &row = trapped_calls[i];
			if (row.when == CASE_ALWAYS)
				continue;
			conditional++;
			SCOPED_TRACE(testing::Message() << "row " << i << " cases " << cases);
			bool shared = false;
			for (int k = 0; k < TRAPPED_CALLS_COUNT; k++)
				shared |= k != i && trapped_calls[k].nr == row.nr &&
					  trapped_calls[k].when == CASE_ALWAYS;
			// A number shared with rows of every filter (prlimit64's row
			// for another process) is tested with arguments those rows
			// let through (pid 0): only whether the filter reads them
			// differs.
			unsigned long args[3] = {0, 0, 0};
			if (row.test != ARG_ANY)
				args[row.arg] = row.value;
			seccomp_data d = call(row.nr, args[0], args[1], args[2]);
			outcome o = run(&f.prog, &d);
			ASSERT_TRUE(o.ok);
			if (cases & row.when) {
				EXPECT_EQ(action_of(row), o.action);
			} else {
				EXPECT_EQ(SECCOMP_RET_ALLOW, o.action);
				if (!shared) {
					EXPECT_FALSE(o.read_args);
				}
			}
		}
	}
	EXPECT_GT(conditional, 0);
	// The cases of this build: core limits, the IPC fallback and the
	// credentials of a command with capabilities.
	EXPECT_EQ(CASE_CORE_LIMITED | CASE_IPC_SHARED | CASE_CREDENTIALS_WATCHED | CASE_CARRIED,
		  EVERY_TRAP_CASE);
}

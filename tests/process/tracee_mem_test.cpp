#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kernel/tracee_mem.h"
#include "policy/policy.h"
#include "scratch.h"

namespace
{

enum { BLOCK = 4096, WAIT_MS = 10000, WINDOWS = 8 };

// One string the child writes into its copy of the shared layout; the
// test's own copy stays zero, so a read of the wrong process shows.
struct placed {
	size_t offset;
	std::string text;
	bool terminated;
};

// The reading tests' tracee: a forked child with the same address space
// layout as the test. The region is mapped before the fork as windows of
// three pages; the child unmaps the third page of each window (its hole),
// writes the strings, sets its current directory (and "/" for a side
// thread), opens a directory as `DIR_FD` and a pipe as `PIPE_FD`, then waits
// until the test closes its end of a pipe.
class tracee_reading : public ::testing::Test
{
      protected:
	enum { DIR_FD = 57, PIPE_FD = 58, CLOSED_FD = 59 };

	std::string root;
	unsigned char *region = nullptr;
	size_t page = 0;
	std::vector<placed> strings;
	std::vector<size_t> sealed; // pages the child maps PROT_NONE
	pid_t pid = -1;
	int side_tid = -1; // a thread of the child whose directory is "/"
	int release = -1;

	void SetUp() override
	{
		root = make_scratch_dir("tracee_mem");
		ASSERT_NE("", root);
		ASSERT_EQ(0, mkdir((root + "/sub").c_str(), 0755));
		page = (size_t)sysconf(_SC_PAGESIZE);
		region = static_cast<unsigned char *>(mmap(nullptr, 3 * WINDOWS * page,
							   PROT_READ | PROT_WRITE,
							   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
		ASSERT_NE(MAP_FAILED, (void *)region);
	}

	void TearDown() override
	{
		stop();
		if (region != nullptr)
			munmap(region, 3 * WINDOWS * page);
		remove_scratch_dir(root);
	}

	size_t window(int k) const
	{
		return 3 * (size_t)k * page;
	}
	size_t hole(int k) const
	{
		return window(k) + 2 * page;
	}
	// Where a string of `len` bytes must start so that its NUL, or its
	// last byte when unterminated, is the last byte before a hole.
	size_t ending_at_hole(int k, size_t len, bool terminated) const
	{
		return hole(k) - len - (terminated ? 1 : 0);
	}

	unsigned long address(size_t offset) const
	{
		return (unsigned long)(region + offset);
	}

	unsigned long place(size_t offset, const std::string &text, bool terminated = true)
	{
		strings.push_back({offset, text, terminated});
		return address(offset);
	}

	static void *side_thread(void *arg)
	{
		int *fds = static_cast<int *>(arg);
		int tid = (int)syscall(SYS_gettid);
		char byte;

		// Its own directory, not shared with the rest of the process.
		if (unshare(CLONE_FS) != 0 || chdir("/") != 0)
			tid = -1;
		(void)!write(fds[1], &tid, sizeof(tid));
		(void)!read(fds[0], &byte, 1);
		return nullptr;
	}

	void start()
	{
		int ready[2], hold[2];

		ASSERT_EQ(0, pipe2(ready, O_CLOEXEC));
		ASSERT_EQ(0, pipe2(hold, O_CLOEXEC));
		pid = fork();
		ASSERT_GE(pid, 0);
		if (pid == 0) {
			int fds[2] = {hold[0], ready[1]};
			int p[2];
			pthread_t thread;
			close(hold[1]);
			close(ready[0]);
			for (const placed &s : strings)
				memcpy(region + s.offset, s.text.c_str(),
				       s.text.size() + (s.terminated ? 1 : 0));
			for (int k = 0; k < WINDOWS; k++) {
				if (munmap(region + hole(k), page) != 0)
					_exit(1);
			}
			for (size_t offset : sealed) {
				if (mprotect(region + offset, page, PROT_NONE) != 0)
					_exit(1);
			}
			if (chdir(root.c_str()) != 0 ||
			    dup2(open(root.c_str(), O_RDONLY | O_DIRECTORY), DIR_FD) != DIR_FD ||
			    pipe(p) != 0 || dup2(p[0], PIPE_FD) != PIPE_FD)
				_exit(1);
			close(CLOSED_FD);
			if (pthread_create(&thread, nullptr, side_thread, fds) != 0)
				_exit(1);
			// The side thread wrote its id; wait for the release.
			char byte;
			(void)!read(hold[0], &byte, 1);
			_exit(0);
		}
		close(ready[1]);
		close(hold[0]);
		release = hold[1];
		struct pollfd pfd = {.fd = ready[0], .events = POLLIN, .revents = 0};
		ASSERT_EQ(1, poll(&pfd, 1, WAIT_MS));
		ASSERT_EQ((ssize_t)sizeof(side_tid), read(ready[0], &side_tid, sizeof(side_tid)));
		close(ready[0]);
		ASSERT_GT(side_tid, 0);
	}

	void stop()
	{
		int status = 0;

		if (pid <= 0)
			return;
		close(release);
		ASSERT_EQ(pid, waitpid(pid, &status, 0));
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
		pid = -1;
	}
};

struct path_row {
	const char *what;
	unsigned long addr;
	int dirfd;
	int want;
	std::string out;
};

// Runs tracee_combined_path on each row against `pid`; returns the number
// of rows that came out wrong, with gtest failures in `report` mode.
int check_path_rows(int pid, const std::vector<path_row> &rows, bool report)
{
	char out[PATH_BUF_SIZE];
	int wrong = 0;

	for (const path_row &row : rows) {
		SCOPED_TRACE(row.what);
		int got = tracee_combined_path(pid, row.dirfd, row.addr, out);
		bool ok = got == row.want && (got != 1 || row.out == out);
		wrong += !ok;
		if (report) {
			EXPECT_EQ(row.want, got);
			if (got == 1 && row.want == 1) {
				EXPECT_EQ(row.out, out);
			}
		}
	}
	return wrong;
}

} // namespace

// Strings placed against the edges: a page followed by a hole, the
// PATH_MAX_LEN cut, and blocks crossed in the middle; one window each.
TEST_F(tracee_reading, tracee_combined_path_strings)
{
	std::string full(PATH_MAX_LEN, 'f');
	std::string longer(5000, 'l');
	std::string at_hole = "/ends/at/the/hole";
	std::string runs_on(PATH_MAX_LEN - 1, 'r');
	std::string fills(PATH_MAX_LEN, 'g');
	full[0] = longer[0] = runs_on[0] = fills[0] = '/';

	std::vector<path_row> rows = {
	    {"NUL on the last byte before a hole",
	     place(ending_at_hole(0, at_hole.size(), true), at_hole), AT_FDCWD, 1, at_hole},
	    {"4095 bytes and NUL up to a hole", place(ending_at_hole(1, full.size(), true), full),
	     AT_FDCWD, 1, full},
	    {"4095 bytes and NUL across a block", place(window(2) + 100, full), AT_FDCWD, 1, full},
	    {"longer string is cut", place(window(3) + 100, longer), AT_FDCWD, 1,
	     longer.substr(0, PATH_MAX_LEN)},
	    {"no NUL before a hole", place(ending_at_hole(4, 10, false), "/nonul/xyz", false),
	     AT_FDCWD, 0, ""},
	    {"4094 bytes run into a hole",
	     place(ending_at_hole(5, runs_on.size(), false), runs_on, false), AT_FDCWD, 0, ""},
	    {"4095 bytes end at a hole",
	     place(ending_at_hole(6, fills.size(), false), fills, false), AT_FDCWD, 1, fills},
	    {"null address", 0, AT_FDCWD, 0, ""},
	    {"unmapped address", address(hole(7) + 10), AT_FDCWD, 0, ""},
	};
	start();
	check_path_rows(pid, rows, true);
}

// Relative strings against the calling thread's directory and against
// directory descriptors; what the kernel would refuse to resolve fails.
TEST_F(tracee_reading, tracee_combined_path_bases)
{
	std::string exact(PATH_MAX_LEN - root.size() - 1, 'e');
	std::string over = exact + "e";
	std::vector<path_row> rows = {
	    {"relative to the cwd", place(0, "a/../b"), AT_FDCWD, 1, root + "/a/../b"},
	    {"relative to a dirfd", place(20, "sub/x"), DIR_FD, 1, root + "/sub/x"},
	    {"dirfd of a pipe", place(40, "x"), PIPE_FD, 0, ""},
	    {"dirfd -1", address(40), -1, 0, ""},
	    {"dirfd not open", address(40), CLOSED_FD, 0, ""},
	    {"absolute, dirfd not open", place(60, "/etc/passwd"), CLOSED_FD, 1, "/etc/passwd"},
	    {"absolute, dirfd -1", address(60), -1, 1, "/etc/passwd"},
	    {"empty, dirfd -1", place(80, ""), -1, -1, ""},
	    {"empty, cwd", address(80), AT_FDCWD, -1, ""},
	    {"joined to exactly 4095", place(100, exact), AT_FDCWD, 1, root + "/" + exact},
	    {"joined to 4096", place(window(1), over), AT_FDCWD, 0, ""},
	};
	start();
	check_path_rows(pid, rows, true);

	// The same string from a thread with a directory of its own: "/".
	std::vector<path_row> thread_rows = {
	    {"relative to the thread's cwd", address(40), AT_FDCWD, 1, "//x"},
	};
	check_path_rows(side_tid, thread_rows, true);
}

// Where the kernel would fail the call with EFAULT, the readers say so:
// a null or unmapped address, and a string that runs into a hole. Other
// failures stay plain ones.
TEST_F(tracee_reading, unmapped_memory_told_apart)
{
	unsigned long word = place(hole(0) - 4, "abc");
	unsigned long nonul = place(ending_at_hole(1, 10, false), "/nonul/xyz", false);
	unsigned long rel = place(window(2), "x");
	char buf[8] = {};
	char out[PATH_BUF_SIZE];

	start();
	EXPECT_EQ(TRACEE_FAULT, read_tracee_path(pid, AT_FDCWD, 0, out));
	EXPECT_EQ(TRACEE_FAULT, read_tracee_path(pid, AT_FDCWD, address(hole(3) + 10), out));
	EXPECT_EQ(TRACEE_FAULT, read_tracee_path(pid, AT_FDCWD, nonul, out));
	EXPECT_EQ(0, read_tracee_path(pid, -1, rel, out)) << "a bad dirfd is no fault";
	EXPECT_EQ(1, read_tracee_path(pid, AT_FDCWD, rel, out));
	EXPECT_EQ(0, tracee_combined_path(pid, AT_FDCWD, 0, out)) << "the plain reader: 0";
	EXPECT_EQ(0, read_tracee_record(pid, word, buf, 4));
	EXPECT_EQ(TRACEE_FAULT, read_tracee_record(pid, word, buf, 8));
	EXPECT_EQ(TRACEE_FAULT, read_tracee_record(pid, 0, buf, 4));
	EXPECT_EQ(-1, read_tracee_record(INT_MAX, word, buf, 4)) << "no such process";
}

// A page mapped without read access is a fault as well: the caller itself
// cannot read it, so neither reader copies a byte of it, though the memory
// file could. The same strings in a readable page are read.
TEST_F(tracee_reading, unreadable_page_is_a_fault)
{
	unsigned long inside = place(window(0) + 100, "/etc/passwd");
	unsigned long across = place(window(1) + page - 4, "/etc/passwd");
	unsigned long twin = place(window(2) + 100, "/etc/passwd");
	unsigned long twin_across = place(window(3) + page - 4, "/etc/passwd");
	char buf[8] = {};
	char out[PATH_BUF_SIZE];

	sealed = {window(0), window(1) + page};
	start();
	EXPECT_EQ(TRACEE_FAULT, read_tracee_path(pid, AT_FDCWD, inside, out));
	EXPECT_EQ(TRACEE_FAULT, read_tracee_string(pid, inside, out));
	EXPECT_EQ(TRACEE_FAULT, read_tracee_path(pid, AT_FDCWD, across, out))
	    << "a string that runs into the page";
	EXPECT_EQ(TRACEE_FAULT, read_tracee_record(pid, inside, buf, 4));
	EXPECT_EQ(TRACEE_FAULT, read_tracee_record(pid, across, buf, 8));
	EXPECT_EQ(1, read_tracee_path(pid, AT_FDCWD, twin, out));
	EXPECT_STREQ("/etc/passwd", out);
	EXPECT_EQ(1, read_tracee_path(pid, AT_FDCWD, twin_across, out));
	EXPECT_STREQ("/etc/passwd", out);
	EXPECT_EQ(0, read_tracee_record(pid, twin_across, buf, 8));
}

TEST_F(tracee_reading, read_tracee_mem_edges)
{
	unsigned long word = place(hole(0) - 4, "abc");
	unsigned long mid = place(window(1) + BLOCK - 4, "12345678", false);
	char buf[8] = {};

	start();
	EXPECT_EQ(0, read_tracee_mem(pid, word, buf, 4));
	EXPECT_STREQ("abc", buf);
	EXPECT_EQ(-1, read_tracee_mem(pid, word, buf, 8)) << "only 4 of 8 bytes are mapped";
	EXPECT_EQ(0, read_tracee_mem(pid, mid, buf, 8));
	EXPECT_EQ(0, memcmp("12345678", buf, 8));
	EXPECT_EQ(-1, read_tracee_mem(pid, 0, buf, 4));
	EXPECT_EQ(-1, read_tracee_mem(pid, address(hole(0)), buf, 4));
}

namespace
{

// Reader side of the fallback test, run in a forked child: refuses itself
// process_vm_readv with EPERM, then reads through /proc/<pid>/mem.
// Returns a bit per check that failed.
int read_without_vm_readv(int pid, unsigned long word, unsigned long mid,
			  const std::vector<path_row> &rows)
{
	struct sock_filter code[] = {
	    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
	    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_process_vm_readv, 0, 1),
	    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
	    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
	};
	struct sock_fprog prog = {.len = sizeof(code) / sizeof(code[0]), .filter = code};
	char buf[8] = {};
	int failed = 0;

	if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
	    syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &prog) != 0)
		return 1;
	struct iovec local = {.iov_base = buf, .iov_len = 4};
	struct iovec remote = {.iov_base = (void *)word, .iov_len = 4};
	if (process_vm_readv(pid, &local, 1, &remote, 1, 0) != -1 || errno != EPERM)
		failed |= 2;
	if (read_tracee_mem(pid, word, buf, 4) != 0 || strcmp(buf, "abc") != 0)
		failed |= 4;
	if (read_tracee_mem(pid, word, buf, 8) != -1)
		failed |= 8;
	if (read_tracee_mem(pid, mid, buf, 8) != 0 || memcmp(buf, "12345678", 8) != 0)
		failed |= 16;
	if (check_path_rows(pid, rows, false) != 0)
		failed |= 32;
	// The memory file tells an unmapped address apart as well.
	if (read_tracee_record(pid, word, buf, 8) != TRACEE_FAULT)
		failed |= 64;
	return failed;
}

} // namespace

// When process_vm_readv is refused, /proc/<pid>/mem serves both readers.
TEST_F(tracee_reading, proc_mem_fallback)
{
	unsigned long word = place(hole(0) - 4, "abc");
	unsigned long mid = place(window(1) + BLOCK - 4, "12345678", false);
	std::string full(PATH_MAX_LEN, 'f');
	full[0] = '/';
	std::vector<path_row> rows = {
	    {"4095 bytes across a block", place(window(2) + 100, full), AT_FDCWD, 1, full},
	    {"relative", place(window(3), "a/b"), AT_FDCWD, 1, root + "/a/b"},
	    {"no NUL before a hole", place(ending_at_hole(4, 6, false), "/nonul", false), AT_FDCWD,
	     0, ""},
	};
	int status = 0;

	start();
	pid_t reader = fork();
	ASSERT_GE(reader, 0);
	if (reader == 0)
		_exit(read_without_vm_readv(pid, word, mid, rows));
	ASSERT_EQ(reader, waitpid(reader, &status, 0));
	ASSERT_TRUE(WIFEXITED(status)) << status;
	EXPECT_EQ(0, WEXITSTATUS(status)) << "bits of the checks that failed";
}

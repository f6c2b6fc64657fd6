#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "inspect/normalize.h"
#include "policy/policy.h"

namespace
{

// A live thread of this process that is not its leader, so that its id and
// its thread group differ. It ends when the object goes out of scope.
struct side_thread {
	std::promise<void> release;
	std::thread thread;
	int tid = 0;

	side_thread()
	{
		std::promise<int> started;
		std::future<int> tid_future = started.get_future();
		std::future<void> released = release.get_future();
		thread = std::thread([&started, released = std::move(released)]() mutable {
			started.set_value((int)syscall(SYS_gettid));
			released.wait();
		});
		tid = tid_future.get();
	}
	~side_thread()
	{
		release.set_value();
		thread.join();
	}
};

// A pid no process can have: one above the kernel's limit.
int absent_pid()
{
	FILE *f = fopen("/proc/sys/kernel/pid_max", "r");
	int max = 4194304;

	if (f != NULL) {
		if (fscanf(f, "%d", &max) != 1)
			max = 4194304;
		fclose(f);
	}
	return max + 1;
}

// Replaces "<G>" by `group` and "<T>" by `tid`.
std::string expand(const char *pattern, int group, int tid)
{
	std::string s = pattern;
	size_t at;

	while ((at = s.find("<G>")) != std::string::npos)
		s.replace(at, 3, std::to_string(group));
	while ((at = s.find("<T>")) != std::string::npos)
		s.replace(at, 3, std::to_string(tid));
	return s;
}

enum { NORMALIZE, KEEP_DOTDOT, REWRITE_THREAD, REWRITE_GONE };

} // namespace

// The text transformations, one row per case. KEEP_DOTDOT is the
// normalization that leaves ".." to the file system. REWRITE_THREAD rewrites for a
// live non-leader thread of this process (its group in <G>, itself in <T>);
// REWRITE_GONE for a thread whose status cannot be read (<G> and <T> are
// then both that id).
TEST(lexical_form, table)
{
	// clang-format off
	static const struct {
		int op;
		const char *in;
		const char *want;
	} rows[] = {
		{NORMALIZE, "", "/"},
		{NORMALIZE, "/", "/"},
		{NORMALIZE, "///", "/"},
		{NORMALIZE, "/a//b/./c/", "/a/b/c"},
		{NORMALIZE, "/a/b/..", "/a"},
		{NORMALIZE, "/a/b/../../..", "/"},
		{NORMALIZE, "/../etc", "/etc"},
		{NORMALIZE, "/a/.../b", "/a/.../b"},
		{NORMALIZE, "/a/..b/.x", "/a/..b/.x"},
		{NORMALIZE, "a/b", "/a/b"},
		{NORMALIZE, "/.", "/"},
		{NORMALIZE, "/a/./../b/", "/b"},
		{NORMALIZE, "/proc/./self/x", "/proc/self/x"},
		{KEEP_DOTDOT, "/a//b/./c/", "/a/b/c"},
		{KEEP_DOTDOT, "/a/b/../c/..", "/a/b/../c/.."},
		{KEEP_DOTDOT, "/../etc", "/../etc"},
		{KEEP_DOTDOT, "/./", "/"},
		{KEEP_DOTDOT, "", "/"},
		{KEEP_DOTDOT, "/a/.../..b", "/a/.../..b"},
		{REWRITE_THREAD, "/proc/self", "/proc/<G>"},
		{REWRITE_THREAD, "/proc/self/", "/proc/<G>/"},
		{REWRITE_THREAD, "/proc/self/fd/3", "/proc/<G>/fd/3"},
		{REWRITE_THREAD, "/proc/thread-self/status", "/proc/<G>/task/<T>/status"},
		{REWRITE_THREAD, "/proc/thread-self", "/proc/<G>/task/<T>"},
		{REWRITE_THREAD, "/proc/selfish", "/proc/selfish"},
		{REWRITE_THREAD, "/proc/self-x", "/proc/self-x"},
		{REWRITE_THREAD, "/proc/thread-selfie", "/proc/thread-selfie"},
		{REWRITE_THREAD, "/proc/500/self", "/proc/500/self"},
		{REWRITE_THREAD, "/tmp/proc/self", "/tmp/proc/self"},
		{REWRITE_THREAD, "/proc/./self", "/proc/./self"},
		{REWRITE_GONE, "/proc/self", "/proc/<G>"},
		{REWRITE_GONE, "/proc/thread-self/fd", "/proc/<G>/task/<T>/fd"},
	};
	// clang-format on
	side_thread thread;
	int gone = absent_pid();
	char out[PATH_BUF_SIZE];

	ASSERT_NE(getpid(), thread.tid);
	for (const auto &row : rows) {
		SCOPED_TRACE(row.in);
		memset(out, 'X', sizeof(out));
		if (row.op == NORMALIZE) {
			normalize_lexical(row.in, out);
			EXPECT_STREQ(row.want, out);
		} else if (row.op == KEEP_DOTDOT) {
			normalize_keep_dotdot(row.in, out);
			EXPECT_STREQ(row.want, out);
		} else if (row.op == REWRITE_THREAD) {
			EXPECT_EQ(0, rewrite_proc_self(row.in, thread.tid, out));
			EXPECT_EQ(expand(row.want, getpid(), thread.tid), out);
		} else {
			EXPECT_EQ(0, rewrite_proc_self(row.in, gone, out));
			EXPECT_EQ(expand(row.want, gone, gone), out);
		}
	}
}

// The longest paths: every component of a full buffer is kept, and a full
// buffer of ".." components collapses to the root.
TEST(normalize_lexical, full_buffer)
{
	std::string most; // 2047 components, 4095 bytes
	std::string ups;
	char out[PATH_BUF_SIZE];

	for (int i = 0; i < 2046; i++)
		most += "/a";
	most += "/bc";
	ASSERT_EQ((size_t)PATH_MAX_LEN, most.size());
	normalize_lexical(most.c_str(), out);
	EXPECT_EQ(most, out);

	while (ups.size() + 3 <= PATH_MAX_LEN)
		ups += "/..";
	normalize_lexical(ups.c_str(), out);
	EXPECT_STREQ("/", out);

	// Relative input is read as absolute; a full buffer of it stays
	// within the output buffer.
	std::string relative = "a";
	for (int i = 0; i < 2047; i++)
		relative += "/a";
	ASSERT_EQ((size_t)PATH_MAX_LEN, relative.size());
	normalize_lexical(relative.c_str(), out);
	EXPECT_LE(strlen(out), (size_t)PATH_MAX_LEN);
}

// A rewrite that would not fit in PATH_MAX_LEN bytes reports -1 and still
// leaves a terminated string; one byte shorter fits exactly. The pid is one
// that cannot exist, so that it has at least five digits and both prefixes
// grow.
TEST(rewrite_proc_self, overflow)
{
	const int pid = absent_pid();
	const size_t digits = std::to_string(pid).size();
	char out[PATH_BUF_SIZE];

	static const struct {
		const char *head;
		size_t replaced; // bytes of "self" or "thread-self"
		size_t numbers;	 // pids, how many, and "/task/" between them
		size_t output_len;
		int want;
	} rows[] = {
	    {"/proc/self/", 4, 1, PATH_MAX_LEN, 0},
	    {"/proc/self/", 4, 1, PATH_MAX_LEN + 1, -1},
	    {"/proc/thread-self/", 11, 2, PATH_MAX_LEN, 0},
	    {"/proc/thread-self/", 11, 2, PATH_MAX_LEN + 1, -1},
	};
	ASSERT_GE(digits, 5u);
	for (const auto &row : rows) {
		size_t added = row.numbers * digits + (row.numbers - 1) * 6;
		size_t in_len = row.output_len - added + row.replaced;
		std::string in =
		    std::string(row.head) + std::string(in_len - strlen(row.head), 'x');
		SCOPED_TRACE(std::string(row.head) + " to " + std::to_string(row.output_len));
		ASSERT_LE(in.size(), (size_t)PATH_MAX_LEN);
		memset(out, 'X', sizeof(out));
		EXPECT_EQ(row.want, rewrite_proc_self(in.c_str(), pid, out));
		EXPECT_EQ(std::min(row.output_len, (size_t)PATH_MAX_LEN),
			  strnlen(out, sizeof(out)));
	}
}

// Sandbox tree membership on real processes. Each scenario runs in a forked
// process of the test that takes the supervisor's part: it becomes a child
// subreaper, forks the "child" and its descendants, asks its questions and
// reports through its exit status (failed checks are printed to stderr).
//
// Members of a scenario tell the supervisor their pids over a report pipe
// and then block on a release pipe, whose last write end the supervisor
// holds: when it closes it (or dies), every member exits.
#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "kernel/process_tree.h"

namespace
{

struct report_rec {
	int tag;
	int value;
};

int g_report[2] = {-1, -1};
int g_release[2] = {-1, -1};
int g_failures = 0;

#define CHECK_EQ(want, got)                                                                        \
	do {                                                                                       \
		long want_ = (want), got_ = (got);                                                 \
		if (want_ != got_) {                                                               \
			fprintf(stderr, "%s:%d: %s is %ld, want %ld\n", __FILE__, __LINE__, #got,  \
				got_, want_);                                                      \
			g_failures++;                                                              \
		}                                                                                  \
	} while (0)

void open_pipes(void)
{
	if (pipe2(g_report, O_CLOEXEC) != 0 || pipe2(g_release, O_CLOEXEC) != 0)
		_exit(2);
}

// Called first in every member: only the supervisor keeps the ends it uses.
void become_member(void)
{
	(void)close(g_report[0]);
	(void)close(g_release[1]);
}

void report(int tag, int value)
{
	report_rec rec = {tag, value};

	if (write(g_report[1], &rec, sizeof(rec)) != (ssize_t)sizeof(rec))
		_exit(3);
}

void wait_release(void)
{
	char c;

	while (read(g_release[0], &c, 1) < 0 && errno == EINTR) {
	}
}

[[noreturn]] void hold_then_exit(void)
{
	wait_release();
	_exit(0);
}

// Reads `count` reports (records of one write each, so never torn) and files
// them by tag into values[]; gives up after ten seconds.
int collect_reports(int *values, int tags, int count)
{
	struct timespec start;
	(void)clock_gettime(CLOCK_MONOTONIC, &start);

	for (int i = 0; i < count; i++) {
		struct timespec now;
		(void)clock_gettime(CLOCK_MONOTONIC, &now);
		// A bound for a failure, not a measure: hundreds of forks of a
		// sanitizer build on a loaded machine take well over 10 s.
		long left_ms = 45000 - (now.tv_sec - start.tv_sec) * 1000 -
			       (now.tv_nsec - start.tv_nsec) / 1000000;
		struct pollfd pfd = {g_report[0], POLLIN, 0};
		if (left_ms <= 0 || poll(&pfd, 1, (int)left_ms) != 1) {
			fprintf(stderr, "only %d of %d members reported\n", i, count);
			return -1;
		}
		report_rec rec;
		if (read(g_report[0], &rec, sizeof(rec)) != (ssize_t)sizeof(rec) || rec.tag < 0 ||
		    rec.tag >= tags)
			return -1;
		values[rec.tag] = rec.value;
	}
	return 0;
}

// Parent pid as the test sees it, for waiting on a re-parenting.
int parent_of(int pid)
{
	char name[64], text[512];
	snprintf(name, sizeof(name), "/proc/%d/stat", pid);
	FILE *f = fopen(name, "r");
	if (f == NULL)
		return -1;
	size_t n = fread(text, 1, sizeof(text) - 1, f);
	fclose(f);
	text[n] = 0;
	const char *paren = strrchr(text, ')');
	int ppid;
	if (paren == NULL || sscanf(paren + 1, " %*c %d", &ppid) != 1)
		return -1;
	return ppid;
}

// Process group field of /proc/<pid>/stat as the test reads it, or -2.
int stat_group_of(int pid)
{
	char name[64], text[512];
	snprintf(name, sizeof(name), "/proc/%d/stat", pid);
	FILE *f = fopen(name, "r");
	if (f == NULL)
		return -2;
	size_t n = fread(text, 1, sizeof(text) - 1, f);
	fclose(f);
	text[n] = 0;
	const char *paren = strrchr(text, ')');
	int pgid;
	if (paren == NULL || sscanf(paren + 1, " %*c %*d %d", &pgid) != 1)
		return -2;
	return pgid;
}

// A pid that existed a moment ago and has been reaped.
int gone_pid(void)
{
	pid_t pid = fork();
	if (pid == 0)
		_exit(0);
	(void)waitpid(pid, NULL, 0);
	return pid;
}

// Runs a scenario as the supervisor would: in its own process, as a child
// subreaper. Returns its wait status, 0 when every check held.
int run_as_supervisor(void (*scenario)(void))
{
	fflush(stderr);
	pid_t pid = fork();
	if (pid < 0)
		return -1;
	if (pid == 0) {
		(void)prctl(PR_SET_CHILD_SUBREAPER, 1);
		g_failures = 0;
		open_pipes();
		scenario();
		_exit(g_failures == 0 ? 0 : 1);
	}
	int status = -1;
	while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
	}
	return status;
}

void *thread_report_and_hold(void *)
{
	report(3, (int)gettid());
	wait_release();
	return NULL;
}

enum { TAG_CHILD, TAG_MIDDLE, TAG_GRANDCHILD, TAG_THREAD, TAG_COUNT };

// supervisor -> child -> middle "a) b (c" -> grandchild "z) S 1 1 1",
// and a second thread in the child.
void members_and_walls(void)
{
	int sup = getpid();
	int pids[TAG_COUNT] = {};

	pid_t child = fork();
	if (child == 0) {
		become_member();
		report(TAG_CHILD, getpid());
		if (fork() == 0) {
			// Both names would mislead a parse from the first ")".
			(void)prctl(PR_SET_NAME, "a) b (c");
			report(TAG_MIDDLE, getpid());
			if (fork() == 0) {
				(void)prctl(PR_SET_NAME, "z) S 1 1 1");
				report(TAG_GRANDCHILD, getpid());
			}
			hold_then_exit();
		}
		pthread_t thread;
		if (pthread_create(&thread, NULL, thread_report_and_hold, NULL) != 0)
			_exit(4);
		hold_then_exit();
	}
	(void)close(g_report[1]);
	(void)close(g_release[0]);
	if (child < 0 || collect_reports(pids, TAG_COUNT, TAG_COUNT) != 0) {
		g_failures++;
		return;
	}
	int middle = pids[TAG_MIDDLE], grandchild = pids[TAG_GRANDCHILD];
	int thread = pids[TAG_THREAD];
	int outsider = getppid(); // the test process, above the supervisor

	CHECK_EQ(0, is_in_sandbox_tree(0, child, sup));
	CHECK_EQ(0, is_in_sandbox_tree(-1, child, sup));
	CHECK_EQ(0, is_in_sandbox_tree(sup, child, sup));
	CHECK_EQ(0, is_in_sandbox_tree(1, child, sup));
	CHECK_EQ(0, is_in_sandbox_tree(outsider, child, sup));
	CHECK_EQ(1, is_in_sandbox_tree(child, child, sup));
	CHECK_EQ(1, is_in_sandbox_tree(middle, child, sup));
	CHECK_EQ(1, is_in_sandbox_tree(grandchild, child, sup));
	CHECK_EQ(1, is_in_sandbox_tree(thread, child, sup));
	// Everything below the supervisor is inside, whichever pid is named as
	// the child: its only children are the child and the tree's orphans.
	// The supervisor stops the walk before anything above it, even when
	// the "child" lies up there.
	CHECK_EQ(1, is_in_sandbox_tree(grandchild, middle, sup));
	CHECK_EQ(1, is_in_sandbox_tree(child, middle, sup));
	CHECK_EQ(1, is_in_sandbox_tree(grandchild, outsider, sup));
	CHECK_EQ(1, is_in_sandbox_tree(thread, outsider, sup));
	CHECK_EQ(0, is_in_sandbox_tree(sup, outsider, sup));
	CHECK_EQ(0, is_in_sandbox_tree(outsider, middle, sup));
	// Nothing above pid 1 leads to the child, not even a pid 0 that the
	// parent field of pid 1 shows.
	CHECK_EQ(0, is_in_sandbox_tree(outsider, 0, sup));
	// The child's pid is taken at its word, before /proc is asked what
	// thread group it belongs to.
	CHECK_EQ(1, is_in_sandbox_tree(thread, thread, sup));

	CHECK_EQ(child, thread_group_of(thread));
	CHECK_EQ(child, thread_group_of(child));
	CHECK_EQ(middle, thread_group_of(middle));
	CHECK_EQ(getpgrp(), process_group_of(middle));
	CHECK_EQ(getpgrp(), process_group_of(grandchild));

	// Once the child is gone its pid stays inside without a look at /proc;
	// any other vanished pid is outside.
	(void)close(g_release[1]);
	(void)waitpid(child, NULL, 0);
	CHECK_EQ(1, is_in_sandbox_tree(child, child, sup));
	int gone = gone_pid();
	CHECK_EQ(0, is_in_sandbox_tree(gone, child, sup));
	CHECK_EQ(1, is_in_sandbox_tree(gone, gone, sup));
	CHECK_EQ(gone, thread_group_of(gone));
	CHECK_EQ(-1, process_group_of(gone));
}

TEST(is_in_sandbox_tree, members_and_walls)
{
	EXPECT_EQ(0, run_as_supervisor(members_and_walls));
}

enum { TAG_R_CHILD, TAG_R_MIDDLE, TAG_R_ORPHAN, TAG_R_COUNT };

// supervisor -> child -> middle -> orphan; the middle is killed, so the
// kernel hands the orphan to the supervisor, the nearest subreaper.
void reparented_orphan(void)
{
	int sup = getpid();
	int pids[TAG_R_COUNT] = {};

	pid_t child = fork();
	if (child == 0) {
		become_member();
		report(TAG_R_CHILD, getpid());
		if (fork() == 0) {
			report(TAG_R_MIDDLE, getpid());
			if (fork() == 0)
				report(TAG_R_ORPHAN, getpid());
		}
		hold_then_exit();
	}
	(void)close(g_report[1]);
	(void)close(g_release[0]);
	if (child < 0 || collect_reports(pids, TAG_R_COUNT, TAG_R_COUNT) != 0) {
		g_failures++;
		return;
	}
	int orphan = pids[TAG_R_ORPHAN];

	CHECK_EQ(1, is_in_sandbox_tree(orphan, child, sup));
	(void)kill(pids[TAG_R_MIDDLE], SIGKILL);
	struct timespec start, now;
	(void)clock_gettime(CLOCK_MONOTONIC, &start);
	while (parent_of(orphan) != sup) {
		(void)clock_gettime(CLOCK_MONOTONIC, &now);
		if (now.tv_sec - start.tv_sec > 10) {
			fprintf(stderr, "orphan never re-parented to the supervisor\n");
			g_failures++;
			return;
		}
		(void)sched_yield();
	}
	// Still a member: an orphan of the tree stays confined and may signal
	// itself and its siblings.
	CHECK_EQ(1, is_in_sandbox_tree(orphan, child, sup));
	CHECK_EQ(orphan, thread_group_of(orphan));
}

TEST(is_in_sandbox_tree, orphan_reparented_to_supervisor_stays_inside)
{
	EXPECT_EQ(0, run_as_supervisor(reparented_orphan));
}

enum { CHAIN_DEPTH = 300 };

// supervisor -> child -> d1 -> d2 -> ... -> d300: the child is the n-th
// ancestor of dn, and every level is a member however deep.
void deep_chain(void)
{
	int sup = getpid();
	int pids[CHAIN_DEPTH + 1] = {};

	pid_t child = fork();
	if (child == 0) {
		become_member();
		for (int depth = 1; depth <= CHAIN_DEPTH; depth++) {
			if (fork() != 0)
				hold_then_exit();
			report(depth, getpid());
		}
		hold_then_exit();
	}
	(void)close(g_report[1]);
	(void)close(g_release[0]);
	if (child < 0 || collect_reports(pids, CHAIN_DEPTH + 1, CHAIN_DEPTH) != 0) {
		g_failures++;
		return;
	}
	for (int depth = 1; depth <= CHAIN_DEPTH; depth++) {
		if (is_in_sandbox_tree(pids[depth], child, sup) != 1) {
			fprintf(stderr, "depth %d: not a member\n", depth);
			g_failures++;
		}
	}
	// Without the supervisor's wall, the deepest reaches the child all the
	// same, and a walk from the top through every ancestor up to init
	// finds a root that lies below it: outside.
	CHECK_EQ(1, is_in_sandbox_tree(pids[CHAIN_DEPTH], child, 0));
	CHECK_EQ(0, is_in_sandbox_tree(pids[1], pids[CHAIN_DEPTH], 0));
	// Counted from a nearer root, the deepest process is inside again.
	CHECK_EQ(1, is_in_sandbox_tree(pids[CHAIN_DEPTH], pids[10], sup));
}

TEST(is_in_sandbox_tree, chain_hundreds_deep)
{
	EXPECT_EQ(0, run_as_supervisor(deep_chain));
}

int g_go[2] = {-1, -1};

// The child starts in the supervisor's process group (the launcher's, in
// the program) and moves into a group of its own when asked.
void group_before_and_after_setpgid(void)
{
	int pids[1] = {};
	int moved[1] = {};

	if (pipe2(g_go, O_CLOEXEC) != 0) {
		g_failures++;
		return;
	}
	pid_t child = fork();
	if (child == 0) {
		become_member();
		report(0, getpid());
		char c;
		if (read(g_go[0], &c, 1) != 1 || setpgid(0, 0) != 0)
			_exit(5);
		report(0, getpid());
		hold_then_exit();
	}
	(void)close(g_report[1]);
	(void)close(g_release[0]);
	if (child < 0 || collect_reports(pids, 1, 1) != 0) {
		g_failures++;
		return;
	}
	CHECK_EQ(getpgrp(), process_group_of(child));
	CHECK_EQ(getpgrp(), process_group_of(getpid()));
	if (write(g_go[1], "g", 1) != 1 || collect_reports(moved, 1, 1) != 0) {
		g_failures++;
		return;
	}
	CHECK_EQ(child, process_group_of(child));
	CHECK_EQ(-1, process_group_of(0));
	CHECK_EQ(-1, process_group_of(-1));
	CHECK_EQ(-1, process_group_of(gone_pid()));
}

TEST(process_group_of, before_and_after_setpgid)
{
	EXPECT_EQ(0, run_as_supervisor(group_before_and_after_setpgid));
}

TEST(process_group_of, group_zero_is_unreadable)
{
	// Kernel threads (kthreadd is pid 2 where the test sees the host's
	// pids) and some container inits show a process group of 0.
	int pid = stat_group_of(2) == 0 ? 2 : stat_group_of(1) == 0 ? 1 : 0;
	if (pid == 0)
		GTEST_SKIP() << "no visible process shows a process group of 0";
	EXPECT_EQ(-1, process_group_of(pid));
}

int count_open_fds(void)
{
	int count = 0;
	DIR *dir = opendir("/proc/self/fd");
	if (dir == NULL)
		return -1;
	while (readdir(dir) != NULL)
		count++;
	closedir(dir);
	return count;
}

TEST(is_in_sandbox_tree, leaves_no_descriptor_open)
{
	int before = count_open_fds();
	int gone = gone_pid();

	// A walk that succeeds, one that fails on a missing pid, and the early
	// answers; each opens and closes its files.
	EXPECT_EQ(0, is_in_sandbox_tree(getpid(), gone, 0));
	EXPECT_EQ(0, is_in_sandbox_tree(gone, 12345, 0));
	EXPECT_EQ(1, is_in_sandbox_tree(getpid(), getppid(), 0));
	(void)process_group_of(1);
	(void)process_group_of(getpid());
	(void)process_group_of(gone);
	(void)thread_group_of(getpid());
	(void)thread_group_of(gone);
	EXPECT_EQ(before, count_open_fds());
}

void *report_tid(void *arg)
{
	int *fds = static_cast<int *>(arg);
	int tid = (int)gettid();
	char c;

	if (write(fds[1], &tid, sizeof(tid)) != (ssize_t)sizeof(tid))
		return NULL;
	// Stays alive until the test has asked about it.
	(void)read(fds[2], &c, 1);
	return NULL;
}

TEST(thread_group_of, non_leader_thread)
{
	int tid_pipe[2], hold_pipe[2];
	ASSERT_EQ(0, pipe(tid_pipe));
	ASSERT_EQ(0, pipe(hold_pipe));
	int fds[3] = {tid_pipe[0], tid_pipe[1], hold_pipe[0]};
	pthread_t thread;
	ASSERT_EQ(0, pthread_create(&thread, NULL, report_tid, fds));
	int tid = 0;
	ASSERT_EQ((ssize_t)sizeof(tid), read(tid_pipe[0], &tid, sizeof(tid)));

	EXPECT_NE(getpid(), tid);
	EXPECT_EQ(getpid(), thread_group_of(tid));
	EXPECT_EQ(getpid(), thread_group_of(getpid()));

	(void)close(hold_pipe[1]);
	pthread_join(thread, NULL);
	(void)close(hold_pipe[0]);
	(void)close(tid_pipe[0]);
	(void)close(tid_pipe[1]);
}

TEST(thread_group_of, missing_pid_is_its_own_group)
{
	int gone = gone_pid();
	EXPECT_EQ(gone, thread_group_of(gone));
	EXPECT_EQ(INT_MAX, thread_group_of(INT_MAX));
	EXPECT_EQ(0, thread_group_of(0));
	EXPECT_EQ(-7, thread_group_of(-7));
}

} // namespace

/*
 * Drives read_full and write_full over real pipes: 0 means the whole count has moved, -1 that end
 * of file, a bad descriptor or a missing reader came first. The last test adds a second thread,
 * which watches the reader through /proc until it blocks in read, signals it and only then writes
 * the bytes, so read_full has to carry on after EINTR.
 */
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "supervision/io_full.h"

TEST(read_full, gathers_partial_writes)
{
	int p[2];
	ASSERT_EQ(0, pipe(p));
	ASSERT_EQ(1, write(p[1], "a", 1));
	ASSERT_EQ(3, write(p[1], "bcd", 3));
	char buf[4];
	EXPECT_EQ(0, read_full(p[0], buf, 4));
	EXPECT_EQ(0, memcmp(buf, "abcd", 4));
	close(p[0]);
	close(p[1]);
}

TEST(read_full, end_of_file_before_the_count_fails)
{
	int p[2];
	ASSERT_EQ(0, pipe(p));
	ASSERT_EQ(3, write(p[1], "abc", 3));
	close(p[1]);
	char buf[4];
	EXPECT_EQ(-1, read_full(p[0], buf, 4));
	close(p[0]);
}

TEST(read_full, bad_descriptor_fails)
{
	char buf[4];
	EXPECT_EQ(-1, read_full(-1, buf, 4));
}

TEST(write_full, closed_reader_fails)
{
	int p[2];
	ASSERT_EQ(0, pipe(p));
	close(p[0]);
	// With the default action, SIGPIPE would kill the test process before write could return its
	// error.
	signal(SIGPIPE, SIG_IGN);
	int v = 7;
	EXPECT_EQ(-1, write_full(p[1], &v, sizeof(v)));
	close(p[1]);
}

TEST(write_full, round_trip_of_one_int)
{
	int p[2];
	ASSERT_EQ(0, pipe(p));
	int out = -12345, in = 0;
	EXPECT_EQ(0, write_full(p[1], &out, sizeof(out)));
	EXPECT_EQ(0, read_full(p[0], &in, sizeof(in)));
	EXPECT_EQ(out, in);
	close(p[0]);
	close(p[1]);
}

// Empty, but it has to be installed: an ignored signal would not interrupt read, and the default
// action of SIGUSR1 would end the process.
static void on_usr1(int)
{
}

struct interrupter {
	pid_t reader_tid;
	pthread_t reader;
	int fd;
};

// Interrupts the reader once it sits in read, then supplies the data.
static void *interrupt_then_write(void *arg)
{
	interrupter *it = static_cast<interrupter *>(arg);
	char path[64];
	snprintf(path, sizeof(path), "/proc/self/task/%d/syscall", it->reader_tid);
	// The file reads "running" while the thread is not blocked; fscanf then fails and nr stays -1.
	// After 5000 tries the data is sent anyway, so the reader cannot hang.
	for (int i = 0; i < 5000; i++) {
		FILE *f = fopen(path, "re");
		long nr = -1;
		if (f) {
			if (fscanf(f, "%ld", &nr) != 1)
				nr = -1;
			fclose(f);
		}
		if (nr == SYS_read)
			break;
		usleep(1000);
	}
	pthread_kill(it->reader, SIGUSR1);
	(void)!write(it->fd, "wxyz", 4);
	return nullptr;
}

TEST(read_full, interrupted_read_is_repeated)
{
	struct sigaction sa = {};
	sa.sa_handler = on_usr1;
	sa.sa_flags = 0; // no SA_RESTART: read fails with EINTR
	struct sigaction old;
	ASSERT_EQ(0, sigaction(SIGUSR1, &sa, &old));
	int p[2];
	ASSERT_EQ(0, pipe(p));
	interrupter it = {(pid_t)syscall(SYS_gettid), pthread_self(), p[1]};
	pthread_t t;
	ASSERT_EQ(0, pthread_create(&t, nullptr, interrupt_then_write, &it));
	char buf[4];
	EXPECT_EQ(0, read_full(p[0], buf, 4));
	EXPECT_EQ(0, memcmp(buf, "wxyz", 4));
	pthread_join(t, nullptr);
	sigaction(SIGUSR1, &old, nullptr);
	close(p[0]);
	close(p[1]);
}

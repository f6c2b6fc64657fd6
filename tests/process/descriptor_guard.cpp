// Every test starts with the descriptors the program started with.
//
// CTest on the build machine runs each process test in a process of its
// own; the AArch64 virtual machine runs them all in one (tests/vm/init.cpp).
// There, a descriptor one test forgot to close stays open for all later
// ones, and a few hundred of them reach the descriptor limit: every later
// pipe, socket and open fails and the tests after it fail for no fault of
// the sandbox. After each test this closes what the test left open and
// names the test, so the leak is seen and mended where it is made, and the
// one-process run stays the same as the one-test-per-process run.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <set>

namespace
{

std::set<int> open_descriptors(void)
{
	std::set<int> fds;
	DIR *d = opendir("/proc/self/fd");
	if (d == nullptr)
		return fds;
	for (struct dirent *e; (e = readdir(d)) != nullptr;)
		if (e->d_name[0] != '.' && atoi(e->d_name) != dirfd(d))
			fds.insert(atoi(e->d_name));
	closedir(d);
	return fds;
}

class descriptor_guard : public ::testing::EmptyTestEventListener
{
	std::set<int> before_;

	void OnTestStart(const ::testing::TestInfo &) override
	{
		before_ = open_descriptors();
	}
	void OnTestEnd(const ::testing::TestInfo &info) override
	{
		int left = 0;
		for (int fd : open_descriptors())
			if (before_.count(fd) == 0) {
				close(fd);
				left++;
			}
		if (left > 0)
			fprintf(stderr,
				"descriptor guard: %s.%s left %d descriptors open; closed\n",
				info.test_suite_name(), info.name(), left);
	}
};

const bool installed = [] {
	::testing::UnitTest::GetInstance()->listeners().Append(new descriptor_guard);
	return true;
}();

} // namespace

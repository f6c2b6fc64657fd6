// Runs every end-to-end case of the shared table through the built sandbox:
// each row, and its twin column as a case of its own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "../e2e/e2e.h"
#include "scratch.h"

namespace
{

std::vector<e2e_run> all_runs()
{
	std::vector<e2e_run> runs(e2e_list_runs(nullptr, 0));
	e2e_list_runs(runs.data(), runs.size());
	return runs;
}

} // namespace

// The run by its name in test listings, not by its bytes.
void PrintTo(const e2e_run &r, std::ostream *os)
{
	char name[160];
	*os << e2e_run_name(r, name, sizeof(name));
}

class e2e : public ::testing::TestWithParam<e2e_run>
{
};

TEST_P(e2e, case)
{
	const e2e_run r = GetParam();
	char detail[4096];

	if (!e2e_case_applies(r.c))
		GTEST_SKIP() << "not on this architecture";
	std::string root = make_scratch_dir("sandbox-e2e");
	ASSERT_NE("", root);
	ASSERT_EQ(0, e2e_make_fixture(root.c_str()));
	EXPECT_TRUE(e2e_run_case(r, SANDBOX_BIN, FIXTURE_DIR "/probe", root.c_str(), detail,
				 sizeof(detail)))
	    << detail;
	remove_scratch_dir(root);
}

INSTANTIATE_TEST_SUITE_P(cases, e2e, ::testing::ValuesIn(all_runs()),
			 [](const ::testing::TestParamInfo<e2e_run> &info) {
				 char name[160];
				 return std::string(e2e_run_name(info.param, name, sizeof(name)));
			 });

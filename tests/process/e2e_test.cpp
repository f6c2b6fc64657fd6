// Runs every end-to-end case of the shared table through the built sandbox.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include "../e2e/e2e.h"

class e2e : public ::testing::TestWithParam<size_t> {};

TEST_P(e2e, case)
{
	const e2e_case *c = &e2e_cases[GetParam()];
	char root[] = "/tmp/sandbox-e2e-XXXXXX";
	char detail[512];

	if (!e2e_case_applies(c))
		GTEST_SKIP() << "not on this architecture";
	ASSERT_NE(nullptr, mkdtemp(root));
	ASSERT_EQ(0, e2e_make_fixture(root));
	EXPECT_TRUE(e2e_run_case(c, SANDBOX_BIN, FIXTURE_DIR "/probe", root, detail, sizeof(detail)))
		<< detail;
	char cmd[256];
	snprintf(cmd, sizeof(cmd), "rm -rf '%s'", root);
	(void)!system(cmd);
}

INSTANTIATE_TEST_SUITE_P(cases, e2e, ::testing::Range<size_t>(0, e2e_cases_count),
			 [](const ::testing::TestParamInfo<size_t> &info) {
				 return std::string(e2e_cases[info.param].name);
			 });

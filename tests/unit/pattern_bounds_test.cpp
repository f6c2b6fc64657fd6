// check_write_pattern_bounds on a table: what the matcher can do in time
// linear in the path, at a bounded size, stays accepted; the rest is
// refused with a reason.
#include <gtest/gtest.h>

#include <regex.h>

#include <string>

#include "policy/pattern_bounds.h"
#include "policy/policy.h"

namespace
{

struct bound_row {
	std::string pattern;
	const char *why; // a part of the reason, nullptr when accepted
};

const bound_row ROWS[] = {
    // Honest patterns.
    {"^/w/[^/]*\\.o$", nullptr},
    {"/build/.*", nullptr},
    {"(a|b){2,3}", nullptr},
    {"x{0,255}", nullptr},
    {"x{255}", nullptr},
    {"x{3,}", nullptr},
    {"x{,3}", nullptr},
    {"\\.(c|h|cpp)$", nullptr},
    {"^/tmp/[[:alnum:]_-]+\\.log$", nullptr},
    {"[]a]+", nullptr},
    {"[^]a]*x", nullptr},
    {"[[.-.]a]", nullptr},
    {"[\\1]", nullptr},		   // "\" is plain in a bracket
    {"\\(x\\)\\{2\\}", nullptr},   // escaped, plain characters
    {"a)*", nullptr},		   // a lone ")" is a character
    {"(a{1,10}){1,100}", nullptr}, // 1000 copies: at the bound
    {"[a-z]{1,255}\\.[a-z]{1,255}", nullptr},
    {"", nullptr},
    // Back-references.
    {"(.*)(.*)(.*)\\3\\2\\1z", "back-reference"},
    {"(a)\\1", "back-reference"},
    {"[(]\\1", "back-reference"},
    // Stacked quantifiers.
    {"a" + std::string(22, '+'), "stacked"},
    {"a**", "stacked"},
    {"a+?", "stacked"},
    {"a{2}{3}", "stacked"},
    {"(a*)*b*?", "stacked"},
    // Counts.
    {"a{1,32767}", "above 255"},
    {"a{256}", "above 255"},
    {"a{0,256}", "above 255"},
    {"a{99999999999999999999}", "above 255"},
    {"(a{1,10}){1,101}", "more than 1000"},
    {"((x{10}){10}){11}", "more than 1000"},
    {"(x{0,255}){4}", "more than 1000"},
    {"x{200}y{200}z{200}w{200}v{201}", "more than 1000"},
    {"(a|b|c|d|e){255}", "more than 1000"},
    // Sizes.
    {std::string(4096, 'a'), "longer than 4095"},
    {std::string(33, '(') + std::string(33, ')'), "deeper than 32"},
    // Syntax the walk cannot go past; the compiler refuses it too.
    {"[a", "without its ]"},
    {"[[:alpha:]", "without its ]"},
    {"a{", "starts no count"},
    {"a{x}", "starts no count"},
    {"a{,}", "starts no count"},
    {"*a", "nothing before"},
    {"a|*b", "nothing before"},
    {"(*a)", "nothing before"},
    {"a\\", "at the end"},
};

class bounds : public ::testing::TestWithParam<size_t>
{
};

} // namespace

TEST_P(bounds, accepted_or_refused_with_a_reason)
{
	const bound_row &row = ROWS[GetParam()];
	char why[PATTERN_WHY_SIZE] = "";
	int got = check_write_pattern_bounds(row.pattern.c_str(), why, sizeof(why));

	if (row.why == nullptr) {
		EXPECT_EQ(0, got) << why;
		// What is accepted compiles as before.
		regex_t re;
		ASSERT_EQ(0, compile_write_pattern(&re, row.pattern.c_str()));
		regfree(&re);
	} else {
		EXPECT_EQ(-1, got);
		EXPECT_NE(nullptr, strstr(why, row.why)) << why;
		EXPECT_EQ(nullptr, strchr(why, '\n'));
		regex_t re;
		EXPECT_EQ(WRITE_PATTERN_UNBOUNDED, compile_write_pattern(&re, row.pattern.c_str()));
	}
}

INSTANTIATE_TEST_SUITE_P(table, bounds,
			 ::testing::Range<size_t>(0, sizeof(ROWS) / sizeof(ROWS[0])));

// The reason fits even a small buffer, cut and terminated.
TEST(pattern_bounds, reason_cut_to_the_buffer)
{
	char why[8];
	EXPECT_EQ(-1, check_write_pattern_bounds("(a)\\1", why, sizeof(why)));
	EXPECT_EQ(7u, strlen(why));
}

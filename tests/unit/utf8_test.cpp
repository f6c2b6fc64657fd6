// The one UTF-8 check of the project (the refusal report and the policy
// tool's `decode --json` both use it): well-formed sequences of one to four
// bytes pass whole, and every byte of anything else is escaped on its own.
#include <gtest/gtest.h>

#include <string>

#include "supervision/report_json.h"

namespace
{

struct utf8_case {
	const char *what;
	std::string bytes;
	size_t first;	  // utf8_sequence at the first byte
	bool well_formed; // is_utf8 of all the bytes
};

const utf8_case g_cases[] = {
    // Well-formed, at the edges of each length.
    {"ASCII", "a", 1, true},
    {"NUL", std::string(1, '\0'), 1, true},
    {"DEL", "\x7f", 1, true},
    {"2 bytes, lowest U+0080", "\xc2\x80", 2, true},
    {"2 bytes, highest U+07FF", "\xdf\xbf", 2, true},
    {"3 bytes, lowest U+0800", "\xe0\xa0\x80", 3, true},
    {"3 bytes, last before the surrogates U+D7FF", "\xed\x9f\xbf", 3, true},
    {"3 bytes, first after the surrogates U+E000", "\xee\x80\x80", 3, true},
    {"3 bytes, highest U+FFFF", "\xef\xbf\xbf", 3, true},
    {"4 bytes, lowest U+10000", "\xf0\x90\x80\x80", 4, true},
    {"4 bytes, highest U+10FFFF", "\xf4\x8f\xbf\xbf", 4, true},
    {"a path of mixed lengths", "/h/caf\xc3\xa9/\xe2\x82\xac/\xf0\x9f\x98\x80", 1, true},
    {"empty", "", 0, true},

    // Overlong forms: a shorter sequence would do.
    {"overlong 2 bytes, '/' as C0 AF", "\xc0\xaf", 0, false},
    {"overlong 2 bytes, U+007F as C1 BF", "\xc1\xbf", 0, false},
    {"overlong 3 bytes, '/' as E0 80 AF", "\xe0\x80\xaf", 0, false},
    {"overlong 3 bytes, U+07FF as E0 9F BF", "\xe0\x9f\xbf", 0, false},
    {"overlong 4 bytes, '/' as F0 80 80 AF", "\xf0\x80\x80\xaf", 0, false},
    {"overlong 4 bytes, U+FFFF as F0 8F BF BF", "\xf0\x8f\xbf\xbf", 0, false},

    // Surrogates D800..DFFF, which are no characters of their own.
    {"surrogate U+D800", "\xed\xa0\x80", 0, false},
    {"surrogate U+DBFF", "\xed\xaf\xbf", 0, false},
    {"surrogate U+DC00", "\xed\xb0\x80", 0, false},
    {"surrogate U+DFFF", "\xed\xbf\xbf", 0, false},

    // Code points above U+10FFFF.
    {"U+110000 as F4 90 80 80", "\xf4\x90\x80\x80", 0, false},
    {"U+13FFFF as F4 BF BF BF", "\xf4\xbf\xbf\xbf", 0, false},

    // Lead bytes no sequence starts with.
    {"F5 lead", "\xf5\x80\x80\x80", 0, false},
    {"F6 lead", "\xf6\x80\x80\x80", 0, false},
    {"F7 lead", "\xf7\xbf\xbf\xbf", 0, false},
    {"F8 lead (5-byte form)", "\xf8\x88\x80\x80\x80", 0, false},
    {"FC lead (6-byte form)", "\xfc\x84\x80\x80\x80\x80", 0, false},
    {"FE", "\xfe", 0, false},
    {"FF", "\xff", 0, false},
    {"a continuation byte alone", "\x80", 0, false},
    {"the last continuation byte alone", "\xbf", 0, false},

    // Sequences cut short, by the end or by a byte that does not continue.
    {"2 bytes, end after the lead", "\xc3", 0, false},
    {"3 bytes, end after two", "\xe2\x82", 0, false},
    {"4 bytes, end after three", "\xf0\x9f\x98", 0, false},
    {"2 bytes, ASCII a in place of the second", "\xc3\x61", 0, false},
    {"3 bytes, ASCII a in place of the third", "\xe2\x82\x61", 0, false},
    {"4 bytes, a new lead in place of the fourth", "\xf0\x9f\x98\xc3\xa9", 0, false},

    // A bad byte after good ones: the first sequence passes, the whole not.
    {"good then bad", "a\xff", 1, false},
    {"good then cut", "\xc3\xa9\xe2", 2, false},
};

class utf8 : public testing::TestWithParam<utf8_case>
{
};

TEST_P(utf8, sequence_and_whole)
{
	const utf8_case &c = GetParam();
	const unsigned char *u = (const unsigned char *)c.bytes.data();

	if (!c.bytes.empty()) {
		EXPECT_EQ(c.first, utf8_sequence(u, c.bytes.size())) << c.what;
	}
	EXPECT_EQ(c.well_formed ? 1 : 0, is_utf8(c.bytes.data(), c.bytes.size())) << c.what;
}

// The length is bounded by n, never by what lies after it in memory.
TEST_P(utf8, never_reads_past_n)
{
	const utf8_case &c = GetParam();

	for (size_t n = 1; n < c.bytes.size(); n++) {
		size_t len = utf8_sequence((const unsigned char *)c.bytes.data(), n);
		EXPECT_LE(len, n) << c.what << " cut to " << n;
	}
}

// In a line, each byte of an ill-formed sequence becomes \u00XX on its own,
// and a well-formed sequence goes in as it is.
TEST_P(utf8, escaped_in_a_line)
{
	const utf8_case &c = GetParam();
	char out[256];
	line_buf b = {out, 0, sizeof(out), 0};
	std::string expected;
	static const char hex[] = "0123456789abcdef";

	if (c.first == 0 && c.bytes.size() > 0 && (unsigned char)c.bytes[0] >= 0x80) {
		// Room for one escape: the first byte goes in alone.
		EXPECT_EQ(1u, put_escaped(&b, c.bytes.data(), c.bytes.size(), 6)) << c.what;
		unsigned char first = (unsigned char)c.bytes[0];
		expected = std::string("\\u00") + hex[first >> 4] + hex[first & 15];
		EXPECT_EQ(expected, std::string(out, b.len)) << c.what;
	}
	if (c.well_formed && c.bytes.find_first_of(std::string("\0\x7f", 2)) == std::string::npos) {
		b.len = 0;
		EXPECT_EQ(c.bytes.size(),
			  put_escaped(&b, c.bytes.data(), c.bytes.size(), sizeof(out)))
		    << c.what;
		EXPECT_EQ(c.bytes, std::string(out, b.len)) << c.what;
	}
}

INSTANTIATE_TEST_SUITE_P(table, utf8, testing::ValuesIn(g_cases));

} // namespace

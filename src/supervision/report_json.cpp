/*
 * Appends the pieces of a JSON line to a caller's buffer, with every append ending in put_bytes,
 * which clips at the capacity and sets the cut flag. Strings pass through put_escaped, which uses
 * utf8_sequence to decide which bytes go out unchanged. The flag stays set once raised, so a
 * caller can build the whole line and test it once near the end.
 */
#include "report_json.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

void put_bytes(line_buf *b, const char *s, size_t n)
{
	// Comparing with the room left, rather than len + n with cap, cannot overflow; it relies on
	// len never exceeding cap.
	if (n > b->cap - b->len) {
		n = b->cap - b->len;
		b->cut = 1;
	}
	memcpy(b->p + b->len, s, n);
	b->len += n;
}

void put(line_buf *b, const char *s)
{
	put_bytes(b, s, strlen(s));
}

void put_long(line_buf *b, long long v)
{
	char digits[24];
	int n = snprintf(digits, sizeof(digits), "%lld", v);

	put_bytes(b, digits, (size_t)n);
}

// The ranges are those of the Unicode standard's table of well-formed
// sequences: the second byte's range after E0, ED, F0 and F4 is what rules
// out overlong forms, surrogates and code points above 10FFFF.
size_t utf8_sequence(const unsigned char *s, size_t n)
{
	unsigned char c = s[0];
	size_t len;
	unsigned char lo = 0x80, hi = 0xbf;

	if (c < 0x80)
		return 1;
	if (c >= 0xc2 && c <= 0xdf)
		len = 2;
	else if (c >= 0xe0 && c <= 0xef)
		len = 3;
	else if (c >= 0xf0 && c <= 0xf4)
		len = 4;
	else
		return 0;
	if (c == 0xe0)
		lo = 0xa0;
	else if (c == 0xed)
		hi = 0x9f;
	else if (c == 0xf0)
		lo = 0x90;
	else if (c == 0xf4)
		hi = 0x8f;
	// The length test comes first, so s[1] is not read when the lead byte is the last one
	// available.
	if (len > n || s[1] < lo || s[1] > hi)
		return 0;
	for (size_t i = 2; i < len; i++)
		if (s[i] < 0x80 || s[i] > 0xbf)
			return 0;
	return len;
}

int is_utf8(const char *s, size_t n)
{
	const unsigned char *u = (const unsigned char *)s;
	size_t i = 0;

	while (i < n) {
		size_t len = utf8_sequence(u + i, n - i);
		if (len == 0)
			return 0;
		i += len;
	}
	return 1;
}

size_t put_escaped(line_buf *b, const char *s, size_t n, size_t budget)
{
	static const char hex[] = "0123456789abcdef";
	const unsigned char *u = (const unsigned char *)s;
	size_t used = 0, i = 0;

	while (i < n) {
		char esc[8];
		const char *piece = esc;
		size_t len = 0, advance = 1;
		unsigned char c = u[i];

		if (c == '"' || c == '\\') {
			esc[0] = '\\';
			esc[1] = (char)c;
			len = 2;
		} else if (c == '\n') {
			piece = "\\n";
			len = 2;
		} else if (c == '\t') {
			piece = "\\t";
			len = 2;
		} else if (c < 0x20 || c == 0x7f ||
			   (c >= 0x80 && utf8_sequence(u + i, n - i) == 0)) {
			memcpy(esc, "\\u00", 4);
			esc[4] = hex[c >> 4];
			esc[5] = hex[c & 15];
			len = 6;
		} else {
			piece = s + i;
			len = advance = utf8_sequence(u + i, n - i);
		}
		// Stopping before the piece leaves i at an unwritten sequence, where report_begin resumes
		// with an empty buffer.
		if (used + len > budget)
			break;
		put_bytes(b, piece, len);
		used += len;
		i += advance;
	}
	return i;
}

void put_string(line_buf *b, const char *s, size_t n, size_t budget)
{
	put(b, "\"");
	// The dots and closing quote come on top of the budget.
	if (put_escaped(b, s, n, budget) < n) {
		put(b, "...");
		b->cut = 1;
	}
	put(b, "\"");
}

void put_cstring(line_buf *b, const char *s)
{
	put_string(b, s, strlen(s), STRING_BUDGET);
}

// Year, month and day of a count of days since 1970-01-01 in the proleptic
// Gregorian calendar. Done by hand: gmtime_r would read the time zone files
// on its first call, allocating in the supervisor.
static void civil_from_days(long long days, long long *y, int *m, int *d)
{
	// Counts from 1 March of year 0, so a leap day ends its year. Day 0 gives era 4, yoe 369, doy
	// 306 and mp 10: 1 January 1970.
	long long z = days + 719468;
	long long era = (z >= 0 ? z : z - 146096) / 146097;
	long long doe = z - era * 146097;
	long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
	long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
	long long mp = (5 * doy + 2) / 153;

	*d = (int)(doy - (153 * mp + 2) / 5 + 1);
	*m = (int)(mp < 10 ? mp + 3 : mp - 9);
	*y = yoe + era * 400 + (*m <= 2);
}

void put_time(line_buf *b)
{
	struct timespec ts;
	char text[80];
	long long y, secs, days;
	int m, d;

	(void)clock_gettime(CLOCK_REALTIME, &ts);
	secs = (long long)ts.tv_sec;
	// Rounds down before 1970 too: second -1 gives day -1 and leaves 86399, which is 23:59:59.
	days = (secs >= 0 ? secs : secs - 86399) / 86400;
	secs -= days * 86400;
	civil_from_days(days, &y, &m, &d);
	int n = snprintf(text, sizeof(text),
			 "{\"time\":\"%04lld-%02d-%02dT%02lld:%02lld:%02lld.%06ldZ\"", y, m, d,
			 secs / 3600, secs / 60 % 60, secs % 60, ts.tv_nsec / 1000);
	put_bytes(b, text, (size_t)n);
}

// Building one JSON line of the refusal report in a fixed buffer: bytes,
// numbers, escaped strings and the time, with nothing allocated, so that
// the supervisor can write a line while it serves a notification. The
// UTF-8 check here is the one every JSON writer of the project uses: the
// policy tool's `decode --json` as well.
#pragma once

#include <stddef.h>

// Escaped bytes allowed for one string of a line. Four strings at most (two
// names as written, the judged form, the rule) and the fixed fields stay
// well inside a line.
enum { STRING_BUDGET = 700 };

// A line being built: p[0 .. len - 1] written, at most cap bytes.
struct line_buf {
	char *p;
	size_t len;
	size_t cap;
	int cut; // a string had to be shortened, or the line was full
};

// Length of the well-formed UTF-8 sequence that starts at s, of which n > 0
// bytes may be read: 1 to 4, or 0 when the bytes there are no well-formed
// sequence (a continuation byte first, C0, C1 or F5..FF, an overlong form,
// a surrogate D800..DFFF, a code point above 10FFFF, or a sequence cut
// short by the end of the n bytes).
size_t utf8_sequence(const unsigned char *s, size_t n);

// 1 when all n bytes at s are well-formed UTF-8 (n = 0 included), else 0.
int is_utf8(const char *s, size_t n);

// Appends the n bytes at s, as many as fit; those that do not mark the
// line cut.
void put_bytes(line_buf *b, const char *s, size_t n);

// put_bytes of a NUL-terminated string.
void put(line_buf *b, const char *s);

// Appends v in decimal.
void put_long(line_buf *b, long long v);

// Escapes the n bytes at s into a JSON string's inside, at most `budget`
// bytes of output, and returns how many input bytes went in (n when all
// did; a sequence is never split). Paths are bytes, not text: well-formed
// UTF-8 is written as it is, and every other byte above 0x7f as \u00XX,
// which a reader maps back to that byte since no character is ever escaped
// so.
size_t put_escaped(line_buf *b, const char *s, size_t n, size_t budget);

// A JSON string of the n bytes at s, shortened past `budget` bytes of
// output, and then ending in "..." and marking the line cut.
void put_string(line_buf *b, const char *s, size_t n, size_t budget);

// put_string of a NUL-terminated string, within STRING_BUDGET.
void put_cstring(line_buf *b, const char *s);

// Opens the line's object with its first field, the time now in UTC:
// {"time":"YYYY-MM-DDThh:mm:ss.uuuuuuZ"
void put_time(line_buf *b);

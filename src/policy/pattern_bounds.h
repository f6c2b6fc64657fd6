// Bounds on the cost of a write pattern (P), checked before it is compiled.
#pragma once

#include <stddef.h>

enum {
	// The largest count of a counted repetition, {m,n}.
	PATTERN_MAX_COUNT = 255,
	// Atoms once every repetition is copied out as the C library's
	// compiler does: bounds its memory and time, and the matcher's time
	// per byte of path.
	PATTERN_MAX_COPIES = 1000,
	PATTERN_MAX_DEPTH = 32,
	PATTERN_MAX_LENGTH = 4095,
	// Room for any reason check_write_pattern_bounds gives.
	PATTERN_WHY_SIZE = 128,
};

// 0 when `pattern` stays within the bounds; -1 with a one-line reason in
// `why` when it has a back-reference, stacked quantifiers, a count above
// PATTERN_MAX_COUNT, more than PATTERN_MAX_COPIES atoms copied out, groups
// nested deeper than PATTERN_MAX_DEPTH, more than PATTERN_MAX_LENGTH bytes,
// or syntax the compiler would refuse anyway. Reads the pattern only.
int check_write_pattern_bounds(const char *pattern, char *why, size_t why_size);

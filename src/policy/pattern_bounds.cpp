// Bounds on write patterns, checked before the C library compiles them.
//
// The library's compiler copies a counted repetition's operand once per
// count (and `a+` as `aa*`), nesting multiplies the copies, and stacked
// quantifiers (`a+++...`) double them at each step: a few bytes of pattern
// can take seconds and gigabytes to compile. Its matcher runs in time about
// linear in the path times the size of the compiled pattern, except with
// back-references, which make it search: seconds for a path of fifty bytes.
// Every trapped call of the tree waits for the one judge meanwhile.
//
// So a pattern is refused when it has a back-reference, a quantifier right
// after another, a count above PATTERN_MAX_COUNT, more than
// PATTERN_MAX_COPIES atoms once every repetition is copied out (which bounds
// the product of counts across nesting as well), groups nested deeper than
// PATTERN_MAX_DEPTH, or more than PATTERN_MAX_LENGTH bytes; and what the
// library would refuse anyway where the walk could not go on past it (a "["
// without its "]", a "{" that starts no count). The walk follows
// the library's extended syntax: bracket expressions (a "]" first, after
// "[" or "[^", is a member; "[:class:]", "[.x.]" and "[=x=]" are read
// whole; "\" is plain inside), escapes, groups, alternation, and "{" that
// starts a count only when one follows.
#include "pattern_bounds.h"

#include <stdio.h>

namespace
{

struct group_frame {
	unsigned long copies;	 // atoms of the group so far, every branch added
	unsigned long last;	 // atoms of the last piece, for a quantifier after it
	int last_quantifiable;	 // a piece stands before: a quantifier may follow
	int last_was_quantifier; // the piece just ended with a quantifier
};

// Reads a decimal count at *p: its value (capped above PATTERN_MAX_COUNT)
// and whether digits were there.
int read_count(const char **p, unsigned long *value)
{
	int digits = 0;

	*value = 0;
	while (**p >= '0' && **p <= '9') {
		if (*value <= PATTERN_MAX_COUNT)
			*value = *value * 10 + (unsigned long)(**p - '0');
		(*p)++;
		digits = 1;
	}
	return digits;
}

// At "{": parses {m}, {m,}, {,n} or {m,n}. 1 with the copies the operand
// gets and *end past "}", 0 when it is no count (the library refuses it),
// -1 with `why` filled when a count is over the bound.
int read_interval(const char *p, const char **end, unsigned long *copies, char *why,
		  size_t why_size)
{
	unsigned long low = 0, high = 0;
	int has_low, has_high = 0, comma = 0;

	p++;
	has_low = read_count(&p, &low);
	if (*p == ',') {
		comma = 1;
		p++;
		has_high = read_count(&p, &high);
	}
	if (*p != '}' || (!has_low && !has_high))
		return 0;
	if (low > PATTERN_MAX_COUNT || high > PATTERN_MAX_COUNT) {
		(void)snprintf(why, why_size, "a count above %d in a counted repetition",
			       PATTERN_MAX_COUNT);
		return -1;
	}
	*end = p + 1;
	if (!comma)
		high = low;
	// {m,} is copied m times and followed by a star: m + 1 copies.
	*copies = !comma || has_high ? high : low + 1;
	if (*copies == 0)
		*copies = 1;
	return 1;
}

// Past a bracket expression that starts at p ("["). NULL when it does not
// end (the library refuses it).
const char *skip_bracket(const char *p)
{
	p++;
	if (*p == '^')
		p++;
	if (*p == ']')
		p++; // a "]" first is a member
	while (*p != '\0' && *p != ']') {
		if (p[0] == '[' && (p[1] == ':' || p[1] == '.' || p[1] == '=')) {
			char kind = p[1];
			const char *q = p + 2;
			while (*q != '\0' && !(q[0] == kind && q[1] == ']'))
				q++;
			if (*q == '\0')
				return NULL;
			p = q + 2;
			continue;
		}
		p++;
	}
	return *p == ']' ? p + 1 : NULL;
}

int refuse(char *why, size_t why_size, const char *text)
{
	(void)snprintf(why, why_size, "%s", text);
	return -1;
}

// Ends a piece of `atoms` atoms in frame f.
void add_piece(group_frame *f, unsigned long atoms)
{
	f->copies += atoms;
	f->last = atoms;
	f->last_quantifiable = 1;
	f->last_was_quantifier = 0;
}

} // namespace

int check_write_pattern_bounds(const char *pattern, char *why, size_t why_size)
{
	group_frame stack[PATTERN_MAX_DEPTH + 1];
	int depth = 0;
	size_t length = 0;
	const char *p = pattern;

	while (pattern[length] != '\0')
		if (++length > PATTERN_MAX_LENGTH)
			return refuse(why, why_size, "longer than 4095 bytes");
	stack[0] = {0, 0, 0, 0};
	while (*p != '\0') {
		group_frame *f = &stack[depth];
		unsigned long copies = 0;
		const char *next;

		switch (*p) {
		case '(':
			if (depth == PATTERN_MAX_DEPTH)
				return refuse(why, why_size, "groups nested deeper than 32");
			f->last_was_quantifier = 0;
			stack[++depth] = {0, 0, 0, 0};
			p++;
			continue;
		case ')':
			if (depth == 0) {
				add_piece(f, 1); // a ")" alone is a plain character
				p++;
				continue;
			}
			depth--;
			add_piece(&stack[depth], stack[depth + 1].copies);
			p++;
			break;
		case '|':
			f->last = 0;
			f->last_quantifiable = 0;
			f->last_was_quantifier = 0;
			p++;
			continue;
		case '[':
			next = skip_bracket(p);
			if (next == NULL)
				return refuse(why, why_size, "a [ without its ]");
			add_piece(f, 1);
			p = next;
			break;
		case '\\':
			if (p[1] >= '1' && p[1] <= '9')
				return refuse(
				    why, why_size,
				    "a back-reference: it cannot be matched in time linear "
				    "in the path");
			if (p[1] == '\0')
				return refuse(why, why_size, "a \\ at the end");
			add_piece(f, 1);
			p += 2;
			break;
		case '*':
		case '+':
		case '?':
		case '{':
			if (*p == '{') {
				int got = read_interval(p, &next, &copies, why, why_size);
				if (got < 0)
					return -1;
				if (got == 0)
					return refuse(
					    why, why_size,
					    "a { that starts no count {m}, {m,}, {,n} or {m,n}");
			} else {
				copies = *p == '+' ? 2 : 1; // a+ is copied as aa*
				next = p + 1;
			}
			if (f->last_was_quantifier)
				return refuse(
				    why, why_size,
				    "a quantifier right after another (stacked quantifiers)");
			if (!f->last_quantifiable)
				return refuse(why, why_size, "a quantifier with nothing before it");
			f->copies += f->last * (copies - 1);
			f->last *= copies;
			f->last_was_quantifier = 1;
			p = next;
			break;
		default:
			add_piece(f, 1); // a character, ".", "^" or "$"
			p++;
			break;
		}
		if (stack[depth].copies > PATTERN_MAX_COPIES) {
			(void)snprintf(why, why_size,
				       "repetitions copy it out to more than %d atoms "
				       "(counts multiply across nesting)",
				       PATTERN_MAX_COPIES);
			return -1;
		}
	}
	return 0;
}

/*
 * Writes the tool's messages and usage texts and encodes bytes as base64. The three message
 * functions differ only in the word they pass to one shared helper, which writes to standard
 * error. The usage texts go to the stream the caller picks, so the same text serves as requested
 * help or as part of an error. The encoder depends on neither, and nothing here keeps state
 * between calls.
 */
#include "tool_text.h"

#include <stdarg.h>

// Takes a va_list because variadic arguments cannot be handed on directly. The caller starts and
// ends the list, and it is used up here, so it cannot be read again afterwards.
static void print_message(const char *kind, const char *format, va_list ap)
{
	fprintf(stderr, "sandbox-policy: %s", kind);
	vfprintf(stderr, format, ap);
	// The newline is added here, so callers' formats leave it out.
	fputc('\n', stderr);
}

void tool_error(const char *format, ...)
{
	va_list ap;

	va_start(ap, format);
	// An error carries no kind word: its text follows "sandbox-policy: " at once.
	print_message("", format, ap);
	va_end(ap);
}

void tool_warning(const char *format, ...)
{
	va_list ap;

	va_start(ap, format);
	print_message("warning: ", format, ap);
	va_end(ap);
}

void tool_note(const char *format, ...)
{
	va_list ap;

	va_start(ap, format);
	print_message("note: ", format, ap);
	va_end(ap);
}

void print_usage(FILE *out)
{
	// fputs takes the text literally, so a percent sign would need no doubling, and it adds no
	// newline, so the text brings its own.
	fputs("usage: sandbox-policy encode [OPTION...]\n"
	      "       sandbox-policy decode [--json] BASE64|-\n"
	      "       sandbox-policy explain BASE64 PATH read|write|stat|exec|delete\n"
	      "       sandbox-policy draft REPORT\n"
	      "       sandbox-policy help [SUBCOMMAND]\n"
	      "\n"
	      "Writes, reads and checks the policy texts of sandbox --policy.\n"
	      "  encode   print the policy text that options describe\n"
	      "  decode   print a policy text as readable lines, or as JSON\n"
	      "  explain  say how the sandbox would judge one path and access\n"
	      "  draft    turn a report-only run's report into encode options\n"
	      "See sandbox-policy(1).\n",
	      out);
}

void print_encode_usage(FILE *out)
{
	// The capital in brackets is the policy key an option concerns, with its value where two
	// options share a key, as in B 1 and B 2.
	fputs("usage: sandbox-policy encode [OPTION...]\n"
	      "Prints the base64 policy text for sandbox --policy. Paths are made\n"
	      "absolute and canonical; options may be repeated.\n"
	      "  --project PATH          exposed and writable; the place --with uses\n"
	      "  --expose PATH           visible and readable (E)\n"
	      "  --writable PATH         may be created, written, deleted (W)\n"
	      "  --metadata PATH         may be looked at, not read (M)\n"
	      "  --deny PATH             refused to every access (D)\n"
	      "  --read-only PATH        never written or deleted (X)\n"
	      "  --undeletable PATH      not deleted or renamed (A)\n"
	      "  --git-writable PATH     .git may be written there (G)\n"
	      "  --write-pattern ERE     paths it matches are writable (P)\n"
	      "  --hidden-root PATH      what is hidden unless exposed; default / (R)\n"
	      "  --allow-port N          loopback port reachable (L)\n"
	      "  --deny-port N           loopback port refused (N)\n"
	      "  --loopback-default allow|refuse\n"
	      "                          other loopback ports (H)\n"
	      "  --with NAME[,NAME...]   what a family of tools needs: tmp, stdio,\n"
	      "                          tty, shm, git, python, node, rust, sys\n"
	      "  --follow-links          a writable path that is a symbolic link makes\n"
	      "                          its target writable too (W, G)\n"
	      "  --no-parents            no metadata entries for parent directories\n"
	      "  --no-tree-servers       servers the tree starts stay judged by port (no O)\n"
	      "  --no-invisible          hidden paths answer EACCES, not ENOENT (no I)\n"
	      "  --no-carry-out          judge and let the kernel carry calls out (no C)\n"
	      "  --landlock-required     refuse to start without the Landlock layer (K)\n"
	      "  --bind-to-launcher      the tree ends when the launcher is killed (B 1)\n"
	      "  --end-with-command      the tree ends with the command (B 2)\n"
	      "  --report PATH|FD        write a line for every refused call (V)\n"
	      "  --report-only           report refusals and allow them (T)\n"
	      "  --explain               each entry and its reason on standard error\n",
	      out);
}

void print_decode_usage(FILE *out)
{
	fputs("usage: sandbox-policy decode [--json] BASE64|-\n"
	      "Prints a policy text (\"-\": read from standard input) as one line\n"
	      "per pair, or as a JSON object with --json.\n",
	      out);
}

// Turns every three bytes into four digits of six bits each; a rest of one or two bytes is padded
// to four characters. Zero bytes are encoded like others, since the length comes from size(), and
// empty input gives an empty string.
std::string base64_encode(const std::string &bytes)
{
	static const char alphabet[] =
	    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	std::string out;
	size_t i = 0;

	// Written as i + 2 < size because size() - 2 is unsigned and would wrap to a huge number for
	// inputs shorter than two bytes.
	for (; i + 2 < bytes.size(); i += 3) {
		// The casts matter where char is signed: a byte of 0x80 or more would otherwise turn
		// negative and spoil the bits above its own. "Man" gives 0x4D616E, digits 19, 22, 5 and
		// 46, so "TWFu".
		unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 |
			     (unsigned char)bytes[i + 2];
		out += alphabet[v >> 18 & 63];
		out += alphabet[v >> 12 & 63];
		out += alphabet[v >> 6 & 63];
		out += alphabet[v & 63];
	}
	// One byte left fills two digits, the second ending in four zero bits: "M" gives 19 and 16, so
	// "TQ==".
	if (i + 1 == bytes.size()) {
		unsigned v = (unsigned char)bytes[i] << 16;
		out += alphabet[v >> 18 & 63];
		out += alphabet[v >> 12 & 63];
		out += "==";
	} else if (i + 2 == bytes.size()) {
		// Two bytes left fill three digits, the last ending in two zero bits: "Ma" gives 19, 22
		// and 4, so "TWE=".
		unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
		out += alphabet[v >> 18 & 63];
		out += alphabet[v >> 12 & 63];
		out += alphabet[v >> 6 & 63];
		out += '=';
	}
	return out;
}

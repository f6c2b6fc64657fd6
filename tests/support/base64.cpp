/*
 * Packs three input bytes at a time into a 24-bit number and writes that as four characters; the
 * string form allots room for the whole text, then trims it to the length written.
 */
#include "base64.h"

static const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

size_t base64_encode(const void *data, size_t len, char *out, size_t size)
{
	const unsigned char *in = (const unsigned char *)data;
	size_t n = 0;

	if (size == 0)
		return 0;
	// n + 4 < size keeps a byte for the NUL: with size 5 one group fits, with size 4 none.
	for (size_t i = 0; i < len && n + 4 < size; i += 3) {
		unsigned v = (unsigned)in[i] << 16;
		if (i + 1 < len)
			v |= (unsigned)in[i + 1] << 8;
		if (i + 2 < len)
			v |= in[i + 2];
		out[n++] = ALPHABET[(v >> 18) & 63];
		out[n++] = ALPHABET[(v >> 12) & 63];
		out[n++] = i + 1 < len ? ALPHABET[(v >> 6) & 63] : '=';
		out[n++] = i + 2 < len ? ALPHABET[v & 63] : '=';
	}
	out[n] = 0;
	return n;
}

std::string base64(const std::string &data)
{
	std::string out((data.size() + 2) / 3 * 4 + 1, '\0');

	out.resize(base64_encode(data.data(), data.size(), &out[0], out.size()));
	return out;
}

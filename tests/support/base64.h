// Base64 as the sandbox's --policy takes it: the standard alphabet, with
// '=' padding. One encoder for every test that writes a policy text.
#pragma once

#include <stddef.h>
#include <string>

// Encodes `len` bytes of `data` into `out` (NUL-terminated, cut short when
// `size` is too small); returns the length written.
size_t base64_encode(const void *data, size_t len, char *out, size_t size);

std::string base64(const std::string &data);

// Messages, usage texts and base64 for sandbox-policy.
#pragma once

#include <stdio.h>

#include <string>

// "sandbox-policy: " and the message on standard error.
void tool_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
void tool_warning(const char *format, ...) __attribute__((format(printf, 1, 2)));
void tool_note(const char *format, ...) __attribute__((format(printf, 1, 2)));

void print_usage(FILE *out);
void print_encode_usage(FILE *out);
void print_decode_usage(FILE *out);

// Standard base64 with "=" padding, on one line.
std::string base64_encode(const std::string &bytes);

// sandbox-policy: writes, reads and checks the policy texts of sandbox.
#include <stdio.h>
#include <string.h>

#include "commands.h"
#include "tool_text.h"

struct subcommand {
	const char *name;
	// Gets argv[0] as the subcommand's own name; its result becomes the exit status.
	int (*run)(int argc, char **argv);
};

static const subcommand g_subcommands[] = {
    {"encode", cmd_encode},
    {"decode", cmd_decode},
    {"explain", cmd_explain},
    {"draft", cmd_draft},
};

static const subcommand *find_subcommand(const char *name)
{
	for (const subcommand &s : g_subcommands) {
		if (strcmp(s.name, name) == 0)
			return &s;
	}
	return nullptr;
}

int main(int argc, char **argv)
{
	// Misuse prints the usage on standard error and returns 2; help that was asked for goes to
	// standard output with 0.
	if (argc < 2) {
		print_usage(stderr);
		return 2;
	}
	const char *name = argv[1];
	if (strcmp(name, "--help") == 0 || strcmp(name, "-h") == 0 || strcmp(name, "help") == 0) {
		if (argc > 2 && strcmp(name, "help") == 0) {
			const subcommand *s = find_subcommand(argv[2]);
			if (s == nullptr) {
				tool_error("unknown subcommand \"%s\"", argv[2]);
				print_usage(stderr);
				return 2;
			}
			// "help decode" runs as "decode --help". The array is writable because argv holds char
			// *, and the closing nullptr keeps argv[argc] null.
			char help[] = "--help";
			char *args[] = {argv[2], help, nullptr};
			return s->run(2, args);
		}
		print_usage(stdout);
		return 0;
	}
	const subcommand *s = find_subcommand(name);
	if (s == nullptr) {
		tool_error("unknown subcommand \"%s\"", name);
		print_usage(stderr);
		return 2;
	}
	// Drops the program name: "sandbox-policy decode --json X" arrives with argc 3.
	return s->run(argc - 1, argv + 1);
}

// Placeholder until the draft subcommand is built.
#include <stdio.h>

#include "commands.h"

int cmd_draft(int argc, char **argv)
{
	(void)argc;
	(void)argv;
	fputs("sandbox-policy: draft: not built\n", stderr);
	return 2;
}

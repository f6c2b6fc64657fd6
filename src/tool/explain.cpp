// Placeholder until the explain subcommand is built.
#include <stdio.h>

#include "commands.h"

int cmd_explain(int argc, char **argv)
{
	(void)argc;
	(void)argv;
	fputs("sandbox-policy: explain: not built\n", stderr);
	return 2;
}

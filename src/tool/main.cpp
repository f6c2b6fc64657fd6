#include <stdio.h>
#include <string.h>

#include "commands.h"

int main(int argc, char **argv)
{
	if (argc >= 2 && strcmp(argv[1], "explain") == 0)
		return cmd_explain(argc - 1, argv + 1);
	if (argc >= 2 && strcmp(argv[1], "draft") == 0)
		return cmd_draft(argc - 1, argv + 1);
	fprintf(stderr, "usage: sandbox-policy explain|draft ...\n");
	return 2;
}

// The subcommands of sandbox-policy. Each takes the arguments from its own
// name on (argv[0] is the subcommand) and returns the process exit status.
#pragma once

int cmd_encode(int argc, char **argv);
int cmd_decode(int argc, char **argv);
int cmd_explain(int argc, char **argv);
int cmd_draft(int argc, char **argv);

#include "spawn.h"

std::vector<std::string> sandbox_argv(const std::string &policy,
				      const std::vector<std::string> &command)
{
	std::vector<std::string> argv = {SANDBOX_BIN, "--policy", policy, "--"};
	argv.insert(argv.end(), command.begin(), command.end());
	return argv;
}

std::string fixture(const char *name)
{
	return std::string(FIXTURE_DIR) + "/" + name;
}

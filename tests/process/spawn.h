// Starting the built sandbox from a test with pipes on its standard streams,
// and looking at the processes it made: the shared helpers of run.h, and
// what only the process tests know (where the sandbox and its fixtures are).
#pragma once

#include <string>
#include <vector>

#include "run.h"

// sandbox --policy <policy> -- <command...>
std::vector<std::string> sandbox_argv(const std::string &policy,
				      const std::vector<std::string> &command);

// Path of a fixture program built beside the sandbox.
std::string fixture(const char *name);

// A policy with hiding turned off ("R" with an empty value): every path is
// visible and readable, nothing is writable. Enough to run programs.
static const char OPEN_POLICY[] = "UgAA";

#include "scratch.h"

#include <ftw.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

std::string at(const char *pattern, const std::string &root)
{
	std::string s;

	for (const char *p = pattern; *p; p++) {
		if (*p == '@')
			s += root;
		else
			s += *p;
	}
	return s;
}

std::string make_scratch_dir(const char *prefix)
{
	std::string tmpl = std::string("/tmp/") + prefix + ".XXXXXX";
	char real[PATH_MAX];

	if (mkdtemp(&tmpl[0]) == nullptr || realpath(tmpl.c_str(), real) == nullptr)
		return "";
	return real;
}

// Goes on past an entry it cannot remove, to remove as much as it can.
static int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
	(void)remove(path);
	return 0;
}

// nftw gives no argument to its callback: the one directory kept.
static const char *g_kept;

static int remove_entry_below(const char *path, const struct stat *, int, struct FTW *)
{
	return strcmp(path, g_kept) == 0 ? 0 : remove(path);
}

void remove_scratch_dir(const std::string &dir)
{
	if (!dir.empty())
		(void)nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

int empty_scratch_dir(const char *dir)
{
	g_kept = dir;
	return nftw(dir, remove_entry_below, 16, FTW_DEPTH | FTW_PHYS) == 0 ? 0 : -1;
}

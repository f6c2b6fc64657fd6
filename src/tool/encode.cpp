// sandbox-policy encode: flags in, the base64 policy text out. Every path
// is turned into the forms the sandbox judges, by the sandbox's own
// normalization and canonicalization, so that an entry matches what the
// supervisor will compare it with.
#include <errno.h>
#include <pwd.h>
#include <regex.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "commands.h"
#include "inspect/canonicalize.h"
#include "inspect/normalize.h"
#include "kernel/proc_names.h"
#include "policy/path_rules.h"
#include "policy/pattern_bounds.h"
#include "policy/policy.h"
#include "tool_text.h"

namespace
{

// What a family of tools needs. `{project}` stands for the project
// directory (--project), `~` for the home directory.
enum {
	FAMILY_CREATE = 1,   // a directory made by encode when missing
	FAMILY_OPTIONAL = 2, // left out, without a warning, when missing
};

struct family_entry {
	const char *family;
	char key;
	const char *path;
	unsigned flags;
	const char *reason;
};

// Read this table to know what --with grants. Entries are judged like any
// other: E makes a subtree visible and readable, W writable, G lets .git
// be written there.
const family_entry g_families[] = {
    {"tmp", 'W', "{project}/.tmp", FAMILY_CREATE,
     "temporary files inside the project; run the command with TMPDIR={project}/.tmp"},

    {"stdio", 'E', "/dev/null", 0, "scripts redirect to /dev/null (writable once visible)"},
    {"stdio", 'E', "/dev/stdin", 0, "reading standard input by name"},
    {"stdio", 'E', "/dev/stdout", 0, "writing standard output by name (echo >/dev/stdout)"},
    {"stdio", 'W', "/dev/stdout", 0,
     "the name is judged, then the command's own descriptor it leads to"},
    {"stdio", 'E', "/dev/stderr", 0, "writing standard error by name (echo >/dev/stderr)"},
    {"stdio", 'W', "/dev/stderr", 0,
     "the name is judged, then the command's own descriptor it leads to"},

    {"tty", 'E', "/dev/tty", 0, "the controlling terminal (stty, password prompts)"},
    {"tty", 'W', "/dev/tty", 0, "writing to the controlling terminal"},
    {"tty", 'E', "/dev/ptmx", 0, "opening new pseudo-terminals (script, Python's pty)"},
    {"tty", 'W', "/dev/ptmx", 0, "opening new pseudo-terminals for writing"},
    {"tty", 'E', "/dev/pts", 0, "the pseudo-terminals themselves"},
    {"tty", 'W', "/dev/pts", 0, "writing to pseudo-terminals"},

    {"shm", 'E', "/dev/shm", 0, "POSIX shared memory and semaphores (Python's multiprocessing)"},
    {"shm", 'W', "/dev/shm", 0, "creating and removing shared memory objects"},

    // The whole project, not only its own .git: clones, worktrees and
    // submodules made inside it have a .git of their own (a directory, or
    // a file naming one). Their hooks and configuration run code on the
    // next git command there, as the project's own .git does, which is
    // writable here already: the project grants no more than it had.
    {"git", 'G', "{project}", 0,
     "git commit, fetch and gc write the repository, and clone, worktree add and "
     "submodule make repositories (.git) inside the project"},
    {"git", 'E', "~/.gitconfig", FAMILY_OPTIONAL, "the user's name and e-mail for commits"},
    {"git", 'E', "~/.config/git", FAMILY_OPTIONAL, "the user's git configuration and ignores"},

    {"python", 'E', "~/.local/lib", FAMILY_OPTIONAL, "packages installed with pip --user"},
    {"python", 'E', "~/.pyenv", FAMILY_OPTIONAL, "interpreters installed with pyenv"},
    // As for npm: the cache of the user's own account (~/.cache/pip) is
    // read by every pip run outside the sandbox, so it is never written
    // from inside; without a writable cache pip warns and runs without.
    {"python", 'W', "{project}/.pip-cache", FAMILY_CREATE,
     "pip's cache inside the project; run the command with "
     "PIP_CACHE_DIR={project}/.pip-cache"},

    {"node", 'W', "{project}/.npm-cache", FAMILY_CREATE,
     "npm's cache and logs inside the project; run the command with "
     "npm_config_cache={project}/.npm-cache"},
    {"node", 'E', "~/.nvm", FAMILY_OPTIONAL, "Node versions installed with nvm"},

    {"rust", 'E', "~/.cargo", FAMILY_OPTIONAL, "cargo, its configuration and fetched crates"},
    {"rust", 'E', "~/.rustup", FAMILY_OPTIONAL, "the toolchains rustup installed"},
    // Not writable: crates unpacked there are compiled by builds outside
    // the sandbox too, so a writable cache would carry code out of it.
    {"rust", 'W', "{project}/.cargo-home", FAMILY_CREATE,
     "crates fetched inside the project; run the command with "
     "CARGO_HOME={project}/.cargo-home when it must download crates"},

    {"sys", 'E', "/sys/devices/system/cpu", 0, "the CPUs online, read for thread pool sizes"},
    {"sys", 'E', "/sys/fs/cgroup", 0, "cgroup limits on CPU and memory, read by runtimes"},
};

const char *const g_family_names[] = {"tmp",	"stdio", "tty",	 "shm", "git",
				      "python", "node",	 "rust", "sys"};

struct entry {
	char key;
	std::string value;
	std::string reason;
};

struct encoder {
	std::vector<entry> entries;
	std::string project; // canonical project directory, "" when not given
	std::string hidden_root = "/";
	bool parents = true;
	bool explain = false;
	bool tree_servers = true;
	bool invisible = true;
	bool carry_out = true;
	bool report_only = false;
	bool have_report = false;
	bool follow_links = false; // a writable link's target is made writable too
	int failed = 0;		   // an input was wrong: exit 1 at the end
};

void add_entry(encoder *enc, char key, const std::string &value, const std::string &reason)
{
	for (const entry &e : enc->entries) {
		if (e.key == key && e.value == value)
			return;
	}
	enc->entries.push_back(entry{key, value, reason});
}

// Keys whose rules also refuse on the lexical check, where a path is judged
// as written: their entries are kept in the written form as well.
bool is_lexical_key(char key)
{
	return strchr("DFSXAG", key) != nullptr;
}

// Keys that let the tree write: a symbolic link's target is added for them
// only with --follow-links.
bool is_writable_key(char key)
{
	return key == 'W' || key == 'G';
}

// `given` with ~ and ~user expanded and made absolute against the working
// directory. "" when that does not give an absolute path; the message is
// printed.
std::string expand_path(const char *option, const char *given)
{
	std::string path = given;

	if (path.empty()) {
		tool_error("%s: the path is empty", option);
		return "";
	}
	if (path[0] == '~') {
		size_t slash = path.find('/');
		std::string user =
		    path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
		std::string rest = slash == std::string::npos ? "" : path.substr(slash);
		const char *home = nullptr;
		if (user.empty()) {
			home = getenv("HOME");
		} else {
			struct passwd *pw = getpwnam(user.c_str());
			home = pw != nullptr ? pw->pw_dir : nullptr;
		}
		if (home == nullptr || home[0] != '/') {
			tool_error("%s: %s: not an absolute path after expanding ~ (HOME is %s)",
				   option, given, home == nullptr ? "unset" : "not absolute");
			return "";
		}
		path = home + rest;
	} else if (path[0] != '/') {
		char cwd[PATH_BUF_SIZE];
		if (getcwd(cwd, sizeof(cwd)) == nullptr) {
			tool_error("%s: %s: not an absolute path, and the working directory is "
				   "unknown",
				   option, given);
			return "";
		}
		path = std::string(cwd) + "/" + path;
	}
	if (path.size() > PATH_MAX_LEN) {
		tool_error("%s: %s: longer than %d bytes once made absolute", option, given,
			   PATH_MAX_LEN);
		return "";
	}
	return path;
}

// The forms of one absolute path the sandbox judges: as written (made
// absolute and normalized), canonical with the last component as named,
// and with every link resolved. A form is "" when it cannot be told here.
struct path_forms {
	char lexical[PATH_BUF_SIZE];
	char named[PATH_BUF_SIZE];
	char resolved[PATH_BUF_SIZE];
};

void compute_forms(const std::string &path, path_forms *forms)
{
	char kept[PATH_BUF_SIZE];

	normalize_lexical(path.c_str(), forms->lexical);
	normalize_keep_dotdot(path.c_str(), kept);
	if (canonicalize_path(kept, 0, forms->named, 0) < 0)
		forms->named[0] = '\0';
	// A link into /proc/self (/dev/stdout) leads to the caller's own
	// descriptor, which the sandbox judges when the command opens it.
	if (canonicalize_path(kept, 1, forms->resolved, 0) < 0)
		forms->resolved[0] = '\0';
}

int path_exists(const path_forms *forms)
{
	struct stat st;
	const char *p = forms->resolved[0] ? forms->resolved : forms->named;

	if (p[0] == '\0')
		p = forms->lexical;
	return lstat(p, &st) == 0 || errno != ENOENT;
}

// Adds the entries for one path of `key`. `flags` as in the family table.
// Returns 0, or -1 when the path was rejected (the message is printed).
// `place`, when given, receives where the path leads.
int add_path(encoder *enc, const char *option, char key, const char *given,
	     const std::string &reason, unsigned flags, std::string *place = nullptr)
{
	std::string path = expand_path(option, given);
	path_forms forms;

	if (path.empty()) {
		enc->failed = 1;
		return -1;
	}
	if (flags & FAMILY_CREATE) {
		// The parent must be there already: only the last directory is made.
		if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
			tool_error("%s: cannot create %s: %s", option, path.c_str(),
				   strerror(errno));
			enc->failed = 1;
			return -1;
		}
	}
	compute_forms(path, &forms);
	if (forms.named[0] == '\0')
		tool_warning("%s: %s cannot be resolved here (through /proc/self, or links too "
			     "deep): kept as written, it may match nothing",
			     option, forms.lexical);
	if (!path_exists(&forms)) {
		if (flags & FAMILY_OPTIONAL) {
			if (enc->explain)
				tool_note("%s: %s does not exist: left out", option, path.c_str());
			return 0;
		}
		tool_warning("%s: %s does not exist (the entry is kept, and matches it once "
			     "created)",
			     option, path.c_str());
	}

	const char *first = forms.named[0] ? forms.named : forms.lexical;
	if (place != nullptr)
		*place = forms.resolved[0] ? forms.resolved : first;
	if (key == 'R' || key == 'S') {
		// One value only, the last one given: the place the path leads to.
		for (size_t i = enc->entries.size(); i-- > 0;) {
			if (enc->entries[i].key == key)
				enc->entries.erase(enc->entries.begin() + (long)i);
		}
		add_entry(enc, key, forms.resolved[0] ? forms.resolved : first, reason);
		return 0;
	}
	if (is_lexical_key(key) && strcmp(forms.lexical, first) != 0)
		add_entry(enc, key, forms.lexical, reason + " (as written)");
	add_entry(enc, key, first, reason);
	if (forms.resolved[0] && strcmp(forms.resolved, first) != 0) {
		// A link in a writable tree may have been planted there by an
		// earlier run (out -> /root): where it leads is made writable
		// only when asked for.
		if (is_writable_key(key) && !enc->follow_links) {
			tool_warning("%s: %s is a symbolic link to %s: only the link is made "
				     "writable, not where it leads (--follow-links adds that too)",
				     option, first, forms.resolved);
			return 0;
		}
		add_entry(enc, key, forms.resolved, reason + " (where the link leads)");
	}
	return 0;
}

// Ports are written as digits alone, 1 to 65535.
int parse_port(const char *option, const char *text)
{
	char *end = nullptr;
	long port;

	if (text[0] < '0' || text[0] > '9') {
		tool_error("%s: bad port \"%s\": give a number from 1 to 65535", option, text);
		return 0;
	}
	errno = 0;
	port = strtol(text, &end, 10);
	if (errno != 0 || *end != '\0' || port < 1 || port > 65535) {
		tool_error("%s: bad port \"%s\": give a number from 1 to 65535", option, text);
		return 0;
	}
	return (int)port;
}

int check_pattern(const char *option, const char *pattern)
{
	regex_t re;
	int rc = compile_write_pattern(&re, pattern);
	char bound[PATTERN_WHY_SIZE];

	if (rc == WRITE_PATTERN_UNBOUNDED &&
	    check_write_pattern_bounds(pattern, bound, sizeof(bound)) != 0) {
		tool_error("%s: \"%s\" is refused: %s", option, pattern, bound);
		return -1;
	}
	if (rc != 0) {
		char why[256];
		regerror(rc, &re, why, sizeof(why));
		tool_error("%s: \"%s\" is not an extended regular expression: %s", option, pattern,
			   why);
		return -1;
	}
	regfree(&re);
	return 0;
}

bool is_family(const std::string &name)
{
	for (const char *f : g_family_names) {
		if (name == f)
			return true;
	}
	return false;
}

// `text` with {project} replaced by the project directory.
std::string replace_project(const encoder *enc, const char *text)
{
	std::string s = text;

	for (size_t at = s.find("{project}"); at != std::string::npos; at = s.find("{project}"))
		s.replace(at, 9, enc->project);
	return s;
}

int add_family(encoder *enc, const std::string &name)
{
	bool hinted = false;

	for (const family_entry &f : g_families) {
		if (name != f.family)
			continue;
		if (strstr(f.path, "{project}") != nullptr && enc->project.empty()) {
			tool_error(
			    "--with %s: needs --project, the directory it puts its entries in",
			    f.family);
			enc->failed = 1;
			return -1;
		}
		std::string option = "--with " + name;
		std::string reason = option + ": " + replace_project(enc, f.reason);
		std::string path = replace_project(enc, f.path);
		if (add_path(enc, option.c_str(), f.key, path.c_str(), reason, f.flags) != 0)
			return -1;
		const char *run = strstr(f.reason, "run the command with ");
		if (run != nullptr && !hinted) {
			tool_note("%s: %s", option.c_str(), replace_project(enc, run).c_str());
			hinted = true;
		}
	}
	return 0;
}

// Metadata-only entries for every hidden parent of exposed and writable
// paths, so that tools walking up from the project (realpath, git, node,
// cargo) can stat each directory on the way without seeing into it.
void add_parents(encoder *enc)
{
	str_list exposed = {};
	std::vector<entry> roots;

	for (const entry &e : enc->entries) {
		if (e.key == 'E')
			str_list_push(&exposed, e.value.c_str());
		if (e.key == 'E' || e.key == 'W')
			roots.push_back(e);
	}
	for (const entry &e : roots) {
		std::string p = e.value;
		while (p.size() > 1) {
			size_t slash = p.rfind('/');
			p = slash == 0 ? "/" : p.substr(0, slash);
			if (!is_subpath(p.c_str(), enc->hidden_root.c_str()) ||
			    list_has_subpath(&exposed, p.c_str()))
				continue;
			add_entry(
			    enc, 'M', p,
			    "parent of " + std::string(1, e.key) + " " + e.value +
				": tools that walk up (realpath, git) may stat it, not list it");
		}
	}
	for (uint64_t i = 0; i < exposed.count; i++)
		free(exposed.items[i]);
	free(exposed.items);
}

// A writable subtree below the hidden root is reached only where it is also
// exposed: say so, since the entry alone changes nothing.
void warn_hidden_writable(const encoder *enc)
{
	str_list exposed = {};

	for (const entry &e : enc->entries) {
		if (e.key == 'E')
			str_list_push(&exposed, e.value.c_str());
	}
	for (const entry &e : enc->entries) {
		if (e.key == 'W' && is_subpath(e.value.c_str(), enc->hidden_root.c_str()) &&
		    !list_has_subpath(&exposed, e.value.c_str()))
			tool_warning("W %s is hidden, so it cannot be written: expose it too "
				     "(--expose, or --project for both)",
				     e.value.c_str());
	}
	for (uint64_t i = 0; i < exposed.count; i++)
		free(exposed.items[i]);
	free(exposed.items);
}

void append_pair(std::string *out, char key, const std::string &value)
{
	out->push_back(key);
	out->push_back('\0');
	out->append(value);
	out->push_back('\0');
}

void print_explanation(const encoder *enc)
{
	size_t width = 0;

	for (const entry &e : enc->entries)
		width = e.value.size() > width ? e.value.size() : width;
	width = width > 40 ? 40 : width;
	for (const entry &e : enc->entries) {
		fprintf(stderr, "%c %-*s  %s\n", e.key, (int)width,
			e.value.empty() ? "\"\"" : e.value.c_str(), e.reason.c_str());
	}
}

// The value of an option: "--opt=value" or "--opt value". NULL when it is
// missing (the message is printed).
const char *option_value(int argc, char **argv, int *i, const char *name)
{
	const char *arg = argv[*i];
	size_t n = strlen(name);

	if (arg[n] == '=')
		return arg + n + 1;
	if (*i + 1 >= argc) {
		tool_error("%s needs a value", name);
		return nullptr;
	}
	return argv[++*i];
}

// "--name" or "--name=...".
bool is_option(const char *arg, const char *name)
{
	size_t n = strlen(name);

	return strncmp(arg, name, n) == 0 && (arg[n] == '\0' || arg[n] == '=');
}

struct path_option {
	const char *name;
	char key;
	const char *reason;
};

const path_option g_path_options[] = {
    {"--expose", 'E', "visible and readable"},
    {"--writable", 'W', "may be created, written and deleted"},
    {"--metadata", 'M', "may be looked at (stat, readlink), not read"},
    {"--deny", 'D', "refused to every access"},
    {"--read-only", 'X', "never written or deleted"},
    {"--undeletable", 'A', "may be written, not deleted or renamed"},
    {"--git-writable", 'G', ".git may be written here"},
    {"--hidden-root", 'R', "hidden unless exposed"},
};

} // namespace

int cmd_encode(int argc, char **argv)
{
	encoder enc;
	std::vector<std::string> families;

	// Wherever it stands, --follow-links applies to every path.
	for (int i = 1; i < argc; i++)
		enc.follow_links = enc.follow_links || strcmp(argv[i], "--follow-links") == 0;
	for (int i = 1; i < argc; i++) {
		const char *arg = argv[i];
		const char *value;
		bool matched = false;

		if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
			print_encode_usage(stdout);
			return 0;
		}
		for (const path_option &o : g_path_options) {
			if (!is_option(arg, o.name))
				continue;
			matched = true;
			if ((value = option_value(argc, argv, &i, o.name)) == nullptr)
				return 2;
			if (o.key == 'R') {
				std::string reason = std::string(o.name) + ": " + o.reason;
				if (value[0] == '\0') {
					// The empty hidden root hides nothing.
					for (size_t k = enc.entries.size(); k-- > 0;) {
						if (enc.entries[k].key == 'R')
							enc.entries.erase(enc.entries.begin() +
									  (long)k);
					}
					add_entry(&enc, 'R', "",
						  std::string(o.name) + ": nothing hidden");
					enc.hidden_root = "";
				} else if (add_path(&enc, o.name, 'R', value, reason, 0) == 0) {
					for (const entry &e : enc.entries) {
						if (e.key == 'R')
							enc.hidden_root = e.value;
					}
				}
				break;
			}
			add_path(&enc, o.name, o.key, value, std::string(o.name) + ": " + o.reason,
				 0);
			break;
		}
		if (matched)
			continue;
		if (is_option(arg, "--project")) {
			if ((value = option_value(argc, argv, &i, "--project")) == nullptr)
				return 2;
			if (!enc.project.empty()) {
				tool_error("--project given twice");
				return 2;
			}
			if (add_path(&enc, "--project", 'E', value,
				     "--project: the project, readable", 0, &enc.project) != 0)
				continue;
			add_path(&enc, "--project", 'W', value, "--project: the project, writable",
				 0);
		} else if (is_option(arg, "--write-pattern")) {
			if ((value = option_value(argc, argv, &i, "--write-pattern")) == nullptr)
				return 2;
			if (check_pattern("--write-pattern", value) != 0)
				enc.failed = 1;
			else
				add_entry(&enc, 'P', value,
					  "--write-pattern: paths it matches are writable");
		} else if (is_option(arg, "--allow-port") || is_option(arg, "--deny-port")) {
			bool allow = is_option(arg, "--allow-port");
			const char *name = allow ? "--allow-port" : "--deny-port";
			if ((value = option_value(argc, argv, &i, name)) == nullptr)
				return 2;
			int port = parse_port(name, value);
			if (port == 0)
				enc.failed = 1;
			else
				add_entry(&enc, allow ? 'L' : 'N', std::to_string(port),
					  allow ? "--allow-port: loopback port reachable"
						: "--deny-port: loopback port refused");
		} else if (is_option(arg, "--loopback-default")) {
			if ((value = option_value(argc, argv, &i, "--loopback-default")) == nullptr)
				return 2;
			if (strcmp(value, "allow") == 0) {
				add_entry(
				    &enc, 'H', "1",
				    "--loopback-default allow: other loopback ports reachable");
			} else if (strcmp(value, "refuse") == 0) {
				add_entry(
				    &enc, 'H', "0",
				    "--loopback-default refuse: other loopback ports refused");
			} else {
				tool_error("--loopback-default: \"%s\": give allow or refuse",
					   value);
				enc.failed = 1;
			}
		} else if (is_option(arg, "--with")) {
			if ((value = option_value(argc, argv, &i, "--with")) == nullptr)
				return 2;
			std::string list = value;
			size_t start = 0;
			while (start <= list.size()) {
				size_t comma = list.find(',', start);
				std::string name = list.substr(start, comma == std::string::npos
									  ? std::string::npos
									  : comma - start);
				if (!is_family(name)) {
					tool_error("--with: unknown family \"%s\" (known: tmp, "
						   "stdio, tty, "
						   "shm, git, python, node, rust, sys)",
						   name.c_str());
					return 2;
				}
				families.push_back(name);
				if (comma == std::string::npos)
					break;
				start = comma + 1;
			}
		} else if (is_option(arg, "--report")) {
			if ((value = option_value(argc, argv, &i, "--report")) == nullptr)
				return 2;
			enc.have_report = true;
			// Read as the sandbox reads V: digits alone name a descriptor.
			if (is_decimal(value)) {
				add_entry(&enc, 'V', value,
					  "--report: refusals reported on this descriptor");
			} else {
				std::string path = expand_path("--report", value);
				if (path.empty())
					enc.failed = 1;
				else
					add_entry(&enc, 'V', path,
						  "--report: refusals reported to this file");
			}
		} else if (strcmp(arg, "--report-only") == 0) {
			enc.report_only = true;
		} else if (strcmp(arg, "--landlock-required") == 0) {
			add_entry(&enc, 'K', "1",
				  "--landlock-required: no start without the kernel's layer");
		} else if (strcmp(arg, "--bind-to-launcher") == 0) {
			add_entry(&enc, 'B', "1",
				  "--bind-to-launcher: the tree ends if the launcher is killed");
		} else if (strcmp(arg, "--end-with-command") == 0) {
			add_entry(&enc, 'B', "2",
				  "--end-with-command: the tree ends with the command");
		} else if (strcmp(arg, "--no-tree-servers") == 0) {
			enc.tree_servers = false;
		} else if (strcmp(arg, "--follow-links") == 0) {
			// Taken before the loop.
		} else if (strcmp(arg, "--no-invisible") == 0) {
			enc.invisible = false;
		} else if (strcmp(arg, "--no-carry-out") == 0) {
			enc.carry_out = false;
		} else if (strcmp(arg, "--no-parents") == 0) {
			enc.parents = false;
		} else if (strcmp(arg, "--explain") == 0) {
			enc.explain = true;
		} else {
			tool_error(
			    "encode: unknown option \"%s\" (sandbox-policy encode --help lists "
			    "them)",
			    arg);
			return 2;
		}
	}
	if (enc.report_only) {
		if (!enc.have_report) {
			tool_error("--report-only needs --report: the sandbox refuses to start "
				   "without it");
			return 2;
		}
		add_entry(&enc, 'T', "1", "--report-only: refusals reported and allowed");
	}
	for (const std::string &name : families)
		add_family(&enc, name);
	if (enc.tree_servers)
		add_entry(&enc, 'O', "1",
			  "servers the sandbox tree starts are reachable from it "
			  "(--no-tree-servers: not)");
	if (enc.invisible)
		add_entry(&enc, 'I', "1",
			  "hidden paths answer as missing, ENOENT, not Permission denied "
			  "(--no-invisible: not)");
	if (enc.carry_out)
		add_entry(&enc, 'C', "1",
			  "calls the kernel layer cannot hold are carried out by the "
			  "supervisor, so no argument is read twice (--no-carry-out: not)");
	if (enc.failed)
		return 1;
	warn_hidden_writable(&enc);
	if (enc.parents)
		add_parents(&enc);

	std::string pairs;
	for (const entry &e : enc.entries)
		append_pair(&pairs, e.key, e.value);
	if (enc.explain)
		print_explanation(&enc);
	std::string text = base64_encode(pairs);
	printf("%s\n", text.c_str());
	return fflush(stdout) == 0 ? 0 : 1;
}

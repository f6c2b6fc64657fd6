// sandbox-policy draft: from the report of a run (best a report-only run,
// T 1), the encode arguments that would allow what was refused, grouped by
// directory, for a person to review. Every path refusal is judged again by
// the sandbox's own rules against the run's policy (carried by the report's
// first line) with the drafted entries added, until it is allowed or a rule
// refuses it that no added entry can lift (X, D, F, S, A, a process rule).
//
// A report is read as written by whoever could write it: a line that the
// sandbox's supervisor could not have written, and every line after it in
// the same run, is not trusted and not drafted; and a place that holds keys
// or credentials is never proposed as a line to use, only shown commented
// out, loudly.
#include <errno.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "../inspect/normalize.h"
#include "../inspect/path_verdict.h"
#include "../policy/path_rules.h"
#include "../policy/policy.h"
#include "../policy/reason.h"
#include "commands.h"

enum { DRAFT_OK = 0, DRAFT_BAD_INPUT = 2 };

static const char USAGE[] =
    "usage: sandbox-policy draft REPORT    (REPORT may be - for standard input)\n";

// ---------------------------------------------------------------------------
// Reading the report: one flat JSON object per line, as the sandbox writes
// it (strings, numbers, true/false/null, and arrays of those).

struct json_value {
	int is_string = 0;
	int is_null = 0;
	std::string text; // a string's bytes, or a number, true or false as written
	std::vector<std::string> items;
};

typedef std::map<std::string, json_value> json_object;

static void skip_space(const char *&p)
{
	while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
		p++;
}

static void put_utf8(std::string &out, unsigned long cp)
{
	if (cp < 0x80) {
		out += (char)cp;
	} else if (cp < 0x800) {
		out += (char)(0xc0 | (cp >> 6));
		out += (char)(0x80 | (cp & 0x3f));
	} else if (cp < 0x10000) {
		out += (char)(0xe0 | (cp >> 12));
		out += (char)(0x80 | ((cp >> 6) & 0x3f));
		out += (char)(0x80 | (cp & 0x3f));
	} else {
		out += (char)(0xf0 | (cp >> 18));
		out += (char)(0x80 | ((cp >> 12) & 0x3f));
		out += (char)(0x80 | ((cp >> 6) & 0x3f));
		out += (char)(0x80 | (cp & 0x3f));
	}
}

static int hex4(const char *p, unsigned long *v)
{
	char digits[5] = {0};
	char *end;

	for (int i = 0; i < 4; i++) {
		if (p[i] == 0)
			return -1;
		digits[i] = p[i];
	}
	*v = strtoul(digits, &end, 16);
	return *end == 0 ? 0 : -1;
}

// The sandbox writes a byte of a path that is not UTF-8 as \u0080..\u00ff
// and never escapes a character so: such an escape is that byte again.
static int parse_string(const char *&p, std::string &out)
{
	if (*p != '"')
		return -1;
	for (p++; *p != '"'; p++) {
		if (*p == 0)
			return -1;
		if (*p != '\\') {
			out += *p;
			continue;
		}
		p++;
		switch (*p) {
		case '"': out += '"'; break;
		case '\\': out += '\\'; break;
		case '/': out += '/'; break;
		case 'b': out += '\b'; break;
		case 'f': out += '\f'; break;
		case 'n': out += '\n'; break;
		case 'r': out += '\r'; break;
		case 't': out += '\t'; break;
		case 'u': {
			unsigned long cp, low;
			if (hex4(p + 1, &cp) < 0)
				return -1;
			p += 4;
			if (cp >= 0xd800 && cp <= 0xdbff && p[1] == '\\' && p[2] == 'u' &&
			    hex4(p + 3, &low) == 0 && low >= 0xdc00 && low <= 0xdfff) {
				cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
				p += 6;
			}
			if (cp < 0x100)
				out += (char)cp;
			else
				put_utf8(out, cp);
			break;
		}
		default: return -1;
		}
	}
	p++;
	return 0;
}

static int parse_scalar(const char *&p, json_value &v)
{
	if (*p == '"') {
		v.is_string = 1;
		return parse_string(p, v.text);
	}
	const char *start = p;
	while (*p && *p != ',' && *p != '}' && *p != ']' && *p != ' ')
		p++;
	v.text.assign(start, (size_t)(p - start));
	v.is_null = v.text == "null";
	return v.text.empty() ? -1 : 0;
}

static int parse_object(const std::string &line, json_object &out)
{
	const char *p = line.c_str();

	skip_space(p);
	if (*p++ != '{')
		return -1;
	skip_space(p);
	if (*p == '}')
		return 0;
	for (;;) {
		std::string key;
		json_value v;
		skip_space(p);
		if (parse_string(p, key) < 0)
			return -1;
		skip_space(p);
		if (*p++ != ':')
			return -1;
		skip_space(p);
		if (*p == '[') {
			for (p++;;) {
				json_value item;
				skip_space(p);
				if (*p == ']') {
					p++;
					break;
				}
				if (parse_scalar(p, item) < 0)
					return -1;
				v.items.push_back(item.text);
				skip_space(p);
				if (*p == ',')
					p++;
			}
		} else if (parse_scalar(p, v) < 0) {
			return -1;
		}
		out[key] = v;
		skip_space(p);
		if (*p == ',') {
			p++;
			continue;
		}
		return *p == '}' ? 0 : -1;
	}
}

static std::string field(const json_object &o, const char *key)
{
	auto it = o.find(key);
	return it == o.end() ? std::string() : it->second.text;
}

// ---------------------------------------------------------------------------
// The draft.

struct refusal {
	std::string call, mode, rule, judged, form, family, address;
	std::vector<std::string> paths; // as the command wrote them
	// With I, refused at a name the lookup passes on its way (a link, or a
	// directory ".." climbs out of): what the path leads to past it, in
	// canonical form, judged in its stead.
	int on_the_way = 0;
	std::vector<std::string> beyond;
	int access = 0;
	long port = 0;
	int run = -1; // index of the run's policy, -1 when the report has none
};

struct addition {
	std::string flag, value;
	int count = 0;
	std::vector<std::string> modes, calls;
};

// Refusals left alone because an entry for them would widen the policy
// where it is dangerous (or to no use), for one place or one kind.
struct aside {
	std::string why;
	int count = 0;
	std::vector<std::string> modes, calls, examples;
	long more = 0; // examples not kept
};

// A line of the report that is not drafted, and why.
struct untrusted_line {
	long number;
	std::string why;
};

struct draft_state {
	std::vector<sandbox_policy *> runs; // each run's policy, drafted entries added
	std::vector<untrusted_line> untrusted;
	std::vector<addition> additions;
	std::map<std::string, int> left;     // refusals no entry can lift, and how often
	std::map<std::string, aside> asides; // by place or kind
	std::vector<std::pair<std::string, std::string>> hints; // family, setting: fit instead
	std::map<std::string, int> changed; // paths the run made, changed or removed
	std::map<std::string, int> refused; // refusals per judged path
	std::string project;		    // where project-local settings point
	int report_only_runs = 0;
	long dropped = 0;
};

static int access_of(const std::string &mode)
{
	static const char *const names[] = {"", "stat", "read", "write", "delete", "exec"};
	for (int i = 1; i <= 5; i++)
		if (mode == names[i])
			return i;
	return 0;
}

static void note_unique(std::vector<std::string> &list, const std::string &s)
{
	if (std::find(list.begin(), list.end(), s) == list.end())
		list.push_back(s);
}

static bool covers(const std::string &entry, const std::string &path)
{
	return is_subpath(path.c_str(), entry.c_str()) != 0;
}

// Adds `flag value` for refusal r once; applies it to every run's policy so
// that the next judgement sees it.
static void add(draft_state &d, const char *flag, const std::string &value, const refusal &r)
{
	addition *a = NULL;

	for (addition &x : d.additions)
		if (x.flag == flag && x.value == value)
			a = &x;
	if (a == NULL) {
		d.additions.push_back(addition());
		a = &d.additions.back();
		a->flag = flag;
		a->value = value;
		for (sandbox_policy *p : d.runs) {
			if (strcmp(flag, "--expose") == 0)
				str_list_push(&p->exposed, value.c_str());
			else if (strcmp(flag, "--writable") == 0)
				str_list_push(&p->writable, value.c_str());
			else if (strcmp(flag, "--metadata") == 0)
				str_list_push(&p->metadata_only, value.c_str());
			else if (strcmp(flag, "--git-writable") == 0)
				str_list_push(&p->git_writable, value.c_str());
		}
	}
	a->count++;
	note_unique(a->modes, r.mode);
	note_unique(a->calls, r.call);
}

static std::string parent_of(const std::string &path)
{
	size_t slash = path.rfind('/');
	return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// The directory a refused path is grouped under: the path itself when it is
// a directory now, else the directory that holds it. A path that does not
// exist (any more) is grouped under its directory only for a change, which
// may have made or removed it; one that was only looked for stands for
// itself. Never "/": a path right below it stands for itself too.
static std::string group_of(const std::string &path, int access)
{
	struct stat st;
	int exists = lstat(path.c_str(), &st) == 0;
	std::string dir;

	if (exists && S_ISDIR(st.st_mode))
		return path;
	if (!exists && access != ACCESS_WRITE && access != ACCESS_DELETE)
		return path;
	dir = parent_of(path);
	return dir == "/" ? path : dir;
}

// The .git directory a path lies in, as the G rule finds it.
static std::string git_dir_of(const std::string &path)
{
	const char *component = find_git_component(path.c_str());
	return component == NULL ? path : path.substr(0, (size_t)(component - path.c_str()) + 5);
}

static void leave(draft_state &d, const refusal &r, const std::string &why)
{
	std::string what = r.mode.empty() ? r.call : r.mode + " " + r.judged + " (" + r.call + ")";
	d.left[what + ": " + why]++;
}

// A refusal that entries drafted for earlier ones already allow counts for
// the entry that covers it.
static void credit(draft_state &d, const refusal &r)
{
	for (addition &a : d.additions) {
		if (a.flag == "--allow-port" || a.flag == "--metadata"
			? a.value == r.judged
			: covers(a.value, r.judged)) {
			a.count++;
			note_unique(a.modes, r.mode);
			note_unique(a.calls, r.call);
			return;
		}
	}
}

static const std::vector<std::string> &home_directories();

static bool ends_with(const std::string &s, const char *tail)
{
	size_t n = strlen(tail);
	return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

static bool exists(const std::string &path)
{
	struct stat st;
	return lstat(path.c_str(), &st) == 0;
}

static bool is_directory(const std::string &path)
{
	struct stat st;
	return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Sets refusal r aside under `place`, with why it is not drafted.
static void set_aside(draft_state &d, const refusal &r, const std::string &place,
		      const std::string &why, const std::string &example = "")
{
	aside &a = d.asides[place];
	a.why = why;
	a.count++;
	note_unique(a.modes, r.mode);
	note_unique(a.calls, r.call);
	if (!example.empty() &&
	    std::find(a.examples.begin(), a.examples.end(), example) == a.examples.end()) {
		if (a.examples.size() < 6)
			a.examples.push_back(example);
		else
			a.more++;
	}
}

// A family of encode or a setting that fits better than an entry, said once
// per family.
static void hint(draft_state &d, const std::string &family, const char *variable,
		 const char *inside)
{
	std::string setting;
	if (variable != NULL && variable[0] != 0)
		setting = std::string(variable) + "=" + d.project + "/" + inside;
	for (auto &h : d.hints) {
		if (!family.empty() && h.first == family) {
			if (h.second.empty())
				h.second = setting;
			return;
		}
		if (family.empty() && h.first.empty() && h.second == setting)
			return;
	}
	d.hints.push_back({family, setting});
}

// Files that shells and tools read at start from a home directory: a
// directory that holds one is taken for a home, listed by the accounts or
// not (a HOME set for one run).
static bool holds_start_up_files(const std::string &dir)
{
	static const char *const names[] = {".bashrc", ".profile",   ".bash_profile",
					    ".zshrc",  ".gitconfig", ".ssh"};
	for (const char *n : names)
		if (exists(dir + "/" + n))
			return true;
	return false;
}

// The home directories that an entry for `path` may touch: the accounts'
// and $HOME, and every directory above `path` that looks like one.
static std::vector<std::string> homes_near(const std::string &path)
{
	std::vector<std::string> homes = home_directories();
	for (std::string dir = path; dir.size() > 1; dir = parent_of(dir))
		if (holds_start_up_files(dir))
			note_unique(homes, dir);
	return homes;
}

// Places every program of an account shares: what is written there is run
// or read by builds outside the sandbox. The family that reads them and the
// setting that keeps a run's own copy inside the project.
struct shared_cache {
	const char *below_home;
	const char *family;
	const char *variable;
	const char *inside; // in the project
};

const shared_cache SHARED_CACHES[] = {
    {".cargo", "--with rust", "CARGO_HOME", ".cargo-home"},
    {".rustup", "--with rust", NULL, NULL},
    {".npm", "--with node", "npm_config_cache", ".npm-cache"},
    {".cache/pip", "--with python", "PIP_CACHE_DIR", ".pip-cache"},
    {".cache", "", "XDG_CACHE_HOME", ".cache"},
    {".m2", "", "MAVEN_OPTS=-Dmaven.repo.local", ".m2"},
    {".gradle", "", "GRADLE_USER_HOME", ".gradle"},
    {".local/share", "", "XDG_DATA_HOME", ".local/share"},
    {".local/lib", "--with python", NULL, NULL},
    {".local/bin", "", NULL, NULL},
    {"go/pkg/mod", "", "GOMODCACHE", ".gomodcache"},
    {"go", "", "GOPATH", ".gopath"},
    {".yarn", "", "YARN_CACHE_FOLDER", ".yarn-cache"},
    {".pnpm-store", "", "npm_config_store_dir", ".pnpm-store"},
    {".nuget", "", "NUGET_PACKAGES", ".nuget-packages"},
    {".pyenv", "--with python", NULL, NULL},
    {".nvm", "--with node", NULL, NULL},
    {".bun", "", NULL, NULL},
    {".deno", "", "DENO_DIR", ".deno"},
};

// Whether the name a link call refused is its first one, the file linked
// from: the report gives both names as written and the one judged.
static bool is_link_source(const refusal &r)
{
	if ((r.call != "link" && r.call != "linkat") || r.paths.size() < 2 || r.paths[0].empty())
		return false;
	const std::string &from = r.paths[0], &to = r.paths[1];
	if (from[0] == '/')
		return r.judged == from;
	std::string tail = "/" + (from.compare(0, 2, "./") == 0 ? from.substr(2) : from);
	return ends_with(r.judged, tail.c_str()) &&
	       !(to[0] != '/' && ends_with(r.judged, ("/" + to).c_str()));
}

// The entry to draft for refusal r instead of `value`, or "" when the
// refusal is set aside: a draft never makes a directory of device nodes,
// /tmp or /var/tmp whole, a home directory or a cache shared with the
// account writable, never opens a home directory whole, and never drafts a
// single lookup of a name that is not there.
static std::string safe_place(draft_state &d, const refusal &r, const char *flag,
			      const std::string &value)
{
	const std::string &p = r.judged;
	bool write = strcmp(flag, "--writable") == 0 || strcmp(flag, "--git-writable") == 0;
	bool change = r.access == ACCESS_WRITE || r.access == ACCESS_DELETE;

	if (write && is_link_source(r)) {
		set_aside(d, r, "hard links from files that may not be written",
			  "a second name for such a file would be a way to write it; git clone "
			  "copies the files when the link is refused",
			  p);
		return "";
	}
	if (!change && !exists(p) && d.refused[p] <= 1 && d.changed.count(p) == 0) {
		set_aside(d, r, "single lookups of names that are not there",
			  "each looked for once and missing: no entry (under I, encode's default, "
			  "a hidden name that does not exist answers ENOENT)",
			  p);
		return "";
	}
	if (strcmp(flag, "--metadata") == 0)
		return value; // one exact name, looked at and never read
	if (covers("/dev", p)) {
		if (covers("/dev/fd", p))
			return "/dev/fd";
		if (covers("/dev/pts", p)) {
			hint(d, "--with tty", NULL, NULL);
			set_aside(d, r, "/dev/pts",
				  "pseudo-terminals, numbered anew on every run: use --with tty");
			return "";
		}
		if (covers("/dev/shm", p) || covers("/dev/mqueue", p)) {
			if (covers("/dev/shm", p))
				hint(d, "--with shm", NULL, NULL);
			return value;
		}
		if (p == "/dev/tty" || p == "/dev/ptmx")
			hint(d, "--with tty", NULL, NULL);
		if (write && is_directory(p)) {
			set_aside(d, r, p, "a directory of device nodes is never made writable");
			return "";
		}
		return p; // the one device, not the directory that holds them all
	}
	if (value == "/tmp" || value == "/var/tmp") {
		hint(d, "--with tmp", "TMPDIR", ".tmp");
		set_aside(d, r, value,
			  "shared by every user and program (and it may hold a home directory): "
			  "never drafted whole; keep temporary files in the project with TMPDIR",
			  p == value ? "" : p);
		return "";
	}
	for (const std::string &home : homes_near(p)) {
		for (const shared_cache &c : SHARED_CACHES) {
			std::string cache = home + "/" + c.below_home;
			if (!covers(cache, p) &&
			    !(write && covers(value, cache) && !covers(value, home)))
				continue;
			if (c.family[0] != 0 || c.variable != NULL)
				hint(d, c.family, c.variable, c.inside);
			// A name in the cache, as a link in the home that leads to
			// it is, stands for itself, never for the home that holds it.
			if (!write)
				return covers(value, home) ? p : value;
			set_aside(d, r, cache,
				  "shared with every run outside the sandbox, which would run or "
				  "read what is written there: never drafted writable",
				  p == cache ? "" : p);
			return "";
		}
		if (!covers(value, home))
			continue;
		if (write) {
			set_aside(
			    d, r, value,
			    "a home directory, or one that holds it, is never drafted writable: "
			    "start-up files there run outside the sandbox",
			    p == value ? "" : p);
			return "";
		}
		if (p == value || covers(p, home)) {
			set_aside(d, r, value, "a home directory is never drafted visible whole");
			return "";
		}
		return p; // the file itself, not the home that holds it
	}
	return value;
}

// The place safe_place gives, and once more, whatever rule refused and
// whichever way led there: an entry other than one name's M that holds a
// home directory is set aside. "" when set aside.
static std::string guarded_place(draft_state &d, const refusal &r, const char *flag,
				 const std::string &value)
{
	std::string place = safe_place(d, r, flag, value);
	if (place.empty() || strcmp(flag, "--metadata") == 0)
		return place;
	std::vector<std::string> homes = homes_near(r.judged);
	for (const std::string &home : homes_near(place))
		note_unique(homes, home);
	for (const std::string &home : homes) {
		if (covers(place, home)) {
			set_aside(
			    d, r, place,
			    "a home directory, or one that holds it, is never drafted visible "
			    "or writable whole",
			    r.judged == place ? "" : r.judged);
			return "";
		}
	}
	return place;
}

// Adds `flag` for r with the place guarded_place gives; 2 when set aside.
static int add_safe(draft_state &d, const char *flag, const std::string &value, const refusal &r)
{
	std::string place = guarded_place(d, r, flag, value);
	if (place.empty())
		return 2;
	add(d, flag, place, r);
	return 1;
}

// What lifts one rule's refusal of a path: 1 when an entry was added, 2
// when the refusal was set aside, 0 when nothing added can.
static int lift(draft_state &d, const refusal &r, int rule)
{
	switch (rule) {
	case RULE_HIDDEN:
	case RULE_HOST_UNNAMED: {
		if (r.judged == "/")
			return 0; // never widened to the whole file system
		// A name the run made or removed is drafted with the change, its
		// lookups included: a temporary file stands for its directory.
		int access = r.access;
		if (d.changed.count(r.judged) != 0 && !exists(r.judged))
			access = ACCESS_WRITE;
		if (access == ACCESS_STAT)
			return add_safe(d, "--metadata", r.judged, r);
		std::string group = group_of(r.judged, access);
		if (access != ACCESS_WRITE && access != ACCESS_DELETE)
			return add_safe(d, "--expose", group, r);
		// Hidden from a change: exposed only where it may also be written.
		std::string place = guarded_place(d, r, "--writable", group);
		if (place.empty())
			return 2;
		add(d, "--expose", place, r);
		return 1;
	}
	case RULE_NOT_WRITABLE: return add_safe(d, "--writable", group_of(r.judged, r.access), r);
	case RULE_GIT: return add_safe(d, "--git-writable", git_dir_of(r.judged), r);
	default: return 0;
	}
}

// A report without the run's policy: the rule's text names the rule.
static int rule_of_text(const std::string &rule)
{
	if (rule.compare(0, 13, "hidden below ") == 0)
		return RULE_HIDDEN;
	if (rule.compare(0, 13, "not writable:") == 0)
		return RULE_NOT_WRITABLE;
	if (rule.compare(0, 2, "G:") == 0)
		return RULE_GIT;
	if (rule.compare(0, 10, "host side:") == 0)
		return RULE_HOST_UNNAMED;
	return RULE_NONE;
}

// Whether the report's rule text is `rule` as the sandbox formats it, its
// entry whatever it is.
static bool is_rule_text(const draft_state &d, const refusal &r, int rule)
{
	static sandbox_policy none;
	const sandbox_policy *policy = r.run >= 0 ? d.runs[(size_t)r.run] : &none;
	rule_reason why = {rule, 0, "\x1f"};
	char text[PATH_BUF_SIZE + 128];

	(void)format_reason(policy, &why, text, sizeof(text));
	const char *mark = strchr(text, '\x1f');
	if (mark == NULL)
		return r.rule == text;
	std::string head(text, (size_t)(mark - text)), tail(mark + 1);
	return r.rule.size() >= head.size() + tail.size() &&
	       r.rule.compare(0, head.size(), head) == 0 && ends_with(r.rule, tail.c_str());
}

// The canonical form of the absolute path `path` as the kernel's lookup
// finds it, its last name followed or not; names past the deepest one that
// exists are kept as written. "" when it cannot be told.
static std::string lookup_form(const std::string &path, bool follow)
{
	char kept[PATH_BUF_SIZE];
	char out[PATH_MAX];

	if (path.empty() || path[0] != '/' || path.size() > PATH_MAX_LEN)
		return "";
	normalize_keep_dotdot(path.c_str(), kept);
	std::string p = kept;
	if (p == "/")
		return p;
	std::string name = p.substr(p.rfind('/') + 1);
	if ((follow || name == "..") && realpath(p.c_str(), out) != NULL)
		return out;
	if (name == "..")
		return "";
	std::string dir = lookup_form(parent_of(p), true);
	if (dir.empty())
		return "";
	return (dir == "/" ? "" : dir) + "/" + name;
}

// What a path refused at a name on its way leads to: of the paths the call
// names, the one whose lookup passes that name (the only absolute one when
// none shows it in its text), in the form the call acts on, and a last
// link's target too but for a removal. Nothing for a path relative to a
// directory the report does not tell.
static std::vector<std::string> beyond_the_way(const refusal &r)
{
	std::vector<std::string> out, absolute;
	std::string chosen;

	for (const std::string &path : r.paths) {
		char kept[PATH_BUF_SIZE];
		if (path.empty() || path[0] != '/' || path.size() > PATH_MAX_LEN)
			continue;
		absolute.push_back(path);
		normalize_keep_dotdot(path.c_str(), kept);
		if (covers(r.judged, kept) && chosen.empty())
			chosen = path;
	}
	if (chosen.empty() && absolute.size() == 1)
		chosen = absolute[0];
	if (chosen.empty())
		return out;
	std::string unresolved = lookup_form(chosen, false);
	if (!unresolved.empty() && unresolved != r.judged)
		out.push_back(unresolved);
	struct stat st;
	if (r.access != ACCESS_DELETE && !unresolved.empty() &&
	    lstat(unresolved.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
		std::string resolved = lookup_form(chosen, true);
		if (!resolved.empty() && resolved != unresolved && resolved != r.judged)
			out.push_back(resolved);
	}
	return out;
}

static void draft_path(draft_state &d, const refusal &r)
{
	int canonical = r.form != "lexical";

	// The lookup only looks at the name on its way: it needs that name
	// seen (M), and what the path leads to past it judged as the call uses
	// it. Never the directory that holds the link for the link's sake.
	if (r.on_the_way) {
		refusal look = r;
		look.on_the_way = 0;
		look.access = ACCESS_STAT;
		look.mode = "stat";
		look.beyond.clear();
		draft_path(d, look);
		for (const std::string &target : r.beyond) {
			refusal past = look;
			past.judged = target;
			past.form = "canonical";
			past.access = r.access;
			past.mode = r.mode;
			draft_path(d, past);
		}
		return;
	}

	if (r.run < 0) {
		int rule = rule_of_text(r.rule);
		int done = lift(d, r, rule);
		if (done == 0)
			leave(d, r, r.rule);
		// Hidden from a write: it must also become writable.
		if (done == 1 && rule == RULE_HIDDEN &&
		    (r.access == ACCESS_WRITE || r.access == ACCESS_DELETE))
			add_safe(d, "--writable", group_of(r.judged, r.access), r);
		return;
	}
	// Judged again with what has been drafted so far, as often as a new
	// rule comes up: a hidden path written to needs E, then W.
	for (int round = 0; round < 4; round++) {
		rule_reason why = {RULE_NONE, 0, NULL};
		if (judge_single_path(d.runs[(size_t)r.run], r.judged.c_str(), r.access, -1, 0,
				      canonical, &why)) {
			if (round == 0)
				credit(d, r);
			return;
		}
		int done = lift(d, r, why.rule);
		if (done == 2)
			return;
		if (done == 0) {
			char text[PATH_BUF_SIZE + 128];
			(void)format_reason(d.runs[(size_t)r.run], &why, text, sizeof(text));
			leave(d, r, text);
			return;
		}
	}
}

static void draft_refusal(draft_state &d, const refusal &r)
{
	if (!r.judged.empty() && r.access != 0) {
		draft_path(d, r);
	} else if ((r.family == "inet" || r.family == "inet6") &&
		   r.rule.compare(0, 14, "loopback port ") == 0) {
		add(d, "--allow-port", std::to_string(r.port), r);
	} else if (r.family.empty()) {
		leave(d, r, r.rule);
	} else {
		refusal shown = r;
		shown.call = r.call + " " + r.address;
		leave(d, shown, r.rule);
	}
}

// A value as one shell word.
static std::string quoted(const std::string &s)
{
	static const char plain[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
				    "_./@%+=:,-";
	std::string out = "'";

	if (!s.empty() && s.find_first_not_of(plain) == std::string::npos)
		return s;
	for (char c : s)
		out += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return out + "'";
}

// Places below a home directory that hold keys or credentials: whoever may
// read them may use them, whoever may write them may plant their own.
const char *const CREDENTIAL_PLACES[] = {
    ".ssh",
    ".gnupg",
    ".aws",
    ".azure",
    ".config/gcloud",
    ".config/gh",
    ".kube",
    ".docker",
    ".netrc",
    ".git-credentials",
    ".password-store",
    ".pki",
    ".local/share/keyrings",
    ".npmrc",
    ".pypirc",
    ".cargo/credentials",
    ".cargo/credentials.toml",
    ".vault-token",
};

// A file named like a private key, wherever it lies.
static bool is_key_name(const std::string &name)
{
	static const char *const prefixes[] = {"id_rsa", "id_dsa", "id_ecdsa", "id_ed25519"};
	static const char *const suffixes[] = {".pem", ".key", ".p12", ".pfx"};
	for (const char *p : prefixes)
		if (name.compare(0, strlen(p), p) == 0 && !ends_with(name, ".pub"))
			return true;
	for (const char *t : suffixes)
		if (ends_with(name, t))
			return true;
	return false;
}

// The home directories of this machine's accounts, and $HOME.
static const std::vector<std::string> &home_directories()
{
	static std::vector<std::string> homes;
	static bool done = false;
	if (done)
		return homes;
	done = true;
	const char *home = getenv("HOME");
	if (home != NULL && home[0] == '/')
		homes.push_back(home);
	setpwent();
	for (struct passwd *pw; (pw = getpwent()) != NULL;)
		if (pw->pw_dir != NULL && pw->pw_dir[0] == '/' && strcmp(pw->pw_dir, "/") != 0)
			homes.push_back(pw->pw_dir);
	endpwent();
	return homes;
}

// The credential place that an entry for `path` would open, "" when none:
// `path` lies at or below one (or names a key file), or holds a home
// directory in which one exists. A credential place is looked for below
// every directory of the path, so that a home directory the accounts do not
// list counts too.
static std::string credential_in(const std::string &path)
{
	for (size_t at = 0; at != std::string::npos; at = path.find('/', at + 1)) {
		std::string below = path.substr(at + 1);
		for (const char *c : CREDENTIAL_PLACES)
			if (below == c ||
			    below.compare(0, strlen(c) + 1, std::string(c) + "/") == 0)
				return path.substr(0, at + 1) + c;
		std::string name = below.substr(0, below.find('/'));
		if (!name.empty() && is_key_name(name))
			return path.substr(0, at + 1) + name;
	}
	std::vector<std::string> places;
	for (const std::string &home : home_directories())
		if (covers(path, home))
			places.push_back(home);
	places.push_back(path);
	for (const std::string &dir : places) {
		for (const char *c : CREDENTIAL_PLACES) {
			struct stat st;
			std::string candidate = (dir == "/" ? "" : dir) + "/" + c;
			if (lstat(candidate.c_str(), &st) == 0)
				return candidate;
		}
	}
	return "";
}

// Entries that another drafted entry already covers are left out.
static bool redundant(const draft_state &d, const addition &a)
{
	for (const addition &b : d.additions) {
		if (&a == &b)
			continue;
		if (a.flag == "--metadata" && b.flag == "--expose" && covers(b.value, a.value))
			return true;
		if (a.flag == b.flag && a.flag != "--metadata" && a.flag != "--allow-port" &&
		    a.value != b.value && covers(b.value, a.value))
			return true;
	}
	return false;
}

static std::string joined(const std::vector<std::string> &list)
{
	std::string out;
	for (const std::string &s : list)
		out += (out.empty() ? "" : ", ") + s;
	return out;
}

// One drafted line, or, for a place that opens keys or credentials, the
// same line commented out under a warning that cannot be missed.
static void print_addition(const addition &a)
{
	std::string credential;
	if (a.flag == "--expose" || a.flag == "--writable" || a.flag == "--git-writable")
		credential = credential_in(a.value);
	if (credential.empty()) {
		printf("%s %s\n", a.flag.c_str(), quoted(a.value).c_str());
		return;
	}
	printf("# !!! CREDENTIALS: %s %s would open %s, which holds keys or credentials.\n"
	       "# !!! NOT PROPOSED: a command that may read them may use them; one that may\n"
	       "# !!! write them may plant its own. Add it by hand only if you mean it:\n"
	       "#   %s %s\n",
	       a.flag.c_str(), a.value.c_str(), credential.c_str(), a.flag.c_str(),
	       quoted(a.value).c_str());
}

static void print_draft(const draft_state &d, const char *name, long refusals)
{
	// Grouped by directory (or port), in order; lookups of paths that do
	// not exist come last, as a group of their own.
	std::map<std::string, std::vector<const addition *>> groups;
	std::vector<const addition *> lookups;
	for (const addition &a : d.additions) {
		struct stat st;
		if (redundant(d, a))
			continue;
		if (a.flag != "--allow-port" && a.flag != "--writable" &&
		    lstat(a.value.c_str(), &st) < 0 && errno == ENOENT)
			lookups.push_back(&a);
		else
			groups[a.flag == "--allow-port" ? "loopback port " + a.value : a.value]
			    .push_back(&a);
	}

	printf("# sandbox-policy draft of %s: %ld refusals\n", name, refusals);
	printf("# review every line before adding it to the policy's encode arguments\n");
	if (d.report_only_runs == 0)
		printf("# the run was not in report-only mode (T 1): it may have stopped at its "
		       "first refusal\n");
	else
		printf(
		    "# report-only mode confines nothing: a command that races the sandbox could "
		    "have\n# written lines of its own; keys and credentials are never proposed\n");
	if (d.dropped > 0)
		printf("# %ld report lines were dropped during the run: this draft may be "
		       "incomplete\n",
		       d.dropped);
	for (const auto &g : groups) {
		int count = 0;
		std::vector<std::string> modes, calls;
		for (const addition *a : g.second) {
			count += a->count;
			for (const std::string &m : a->modes)
				note_unique(modes, m);
			for (const std::string &c : a->calls)
				note_unique(calls, c);
		}
		printf("# %s: %d refusal%s (%s) by %s\n", g.first.c_str(), count,
		       count == 1 ? "" : "s", joined(modes).c_str(), joined(calls).c_str());
		for (const addition *a : g.second)
			print_addition(*a);
	}
	if (!lookups.empty()) {
		printf("# looked for but not there (a search along PATH, say): refused, they fail\n"
		       "# with EACCES instead of ENOENT, which most programs take alike\n");
		for (const addition *a : lookups)
			print_addition(*a);
	}
	if (!d.hints.empty()) {
		printf("# instead of the refusals left alone below, add what fits to the encode "
		       "arguments:\n");
		for (const auto &h : d.hints) {
			if (h.second.empty())
				printf("#   %s\n", h.first.c_str());
			else if (h.first.empty())
				printf("#   (run the command with %s)\n", h.second.c_str());
			else
				printf("#   %s  (run the command with %s)\n", h.first.c_str(),
				       h.second.c_str());
		}
	}
	if (!d.asides.empty()) {
		printf("# left alone, and why:\n");
		for (const auto &a : d.asides) {
			printf("#   %s: %d refusal%s (%s) by %s: %s\n", a.first.c_str(),
			       a.second.count, a.second.count == 1 ? "" : "s",
			       joined(a.second.modes).c_str(), joined(a.second.calls).c_str(),
			       a.second.why.c_str());
			for (const std::string &e : a.second.examples)
				printf("#     %s\n", e.c_str());
			if (a.second.more > 0)
				printf("#     and %ld more\n", a.second.more);
		}
	}
	if (!d.untrusted.empty()) {
		printf("# !!! %zu line%s of the report not trusted, and not drafted (the sandbox "
		       "could "
		       "not have\n# !!! written %s; something else wrote to the report):\n",
		       d.untrusted.size(), d.untrusted.size() == 1 ? "" : "s",
		       d.untrusted.size() == 1 ? "it" : "them");
		for (const untrusted_line &u : d.untrusted)
			printf("#   line %ld: %s\n", u.number, u.why.c_str());
	}
	if (!d.left.empty()) {
		printf(
		    "# not allowed by any entry added here (a rule of the policy refuses them):\n");
		for (const auto &l : d.left)
			printf("#   %s (%d time%s)\n", l.first.c_str(), l.second,
			       l.second == 1 ? "" : "s");
	}
}

static bool is_digits(const std::string &s, size_t from, size_t count)
{
	for (size_t i = from; i < from + count; i++)
		if (i >= s.size() || s[i] < '0' || s[i] > '9')
			return false;
	return true;
}

static bool has_field(const json_object &o, const char *key, bool string)
{
	auto it = o.find(key);
	return it != o.end() && (it->second.is_string != 0) == string && !it->second.text.empty();
}

// Why the supervisor could not have written this line, or "" when it could
// have: every line it writes begins with the time in one fixed format and
// the event, and carries the fields of its event.
static std::string unlike_the_sandbox(const std::string &line, const json_object &o)
{
	static const char shape[] = "{\"time\":\"dddd-dd-ddTdd:dd:dd.ddddddZ\",\"event\":\"";
	for (size_t i = 0; i < sizeof(shape) - 1; i++) {
		if (i >= line.size() ||
		    (shape[i] == 'd' ? !is_digits(line, i, 1) : line[i] != shape[i]))
			return "does not begin as the sandbox begins its lines";
	}
	static const char *const keys[] = {
	    "time",   "event", "report_only", "note",	   "policy",  "pid",	 "call",   "paths",
	    "judged", "form",  "mode",	      "family",	   "address", "port",	 "target", "signal",
	    "answer", "rule",  "enforced",    "truncated", "lines",   "dropped",
	};
	for (const auto &kv : o) {
		bool known = false;
		for (const char *k : keys)
			known = known || kv.first == k;
		if (!known)
			return "a field the sandbox does not write: " + kv.first;
	}
	std::string event = field(o, "event");
	if (event == "start")
		return has_field(o, "policy", true) && has_field(o, "report_only", false)
			   ? ""
			   : "a start line without its fields";
	if (event == "end")
		return has_field(o, "lines", false) && has_field(o, "dropped", false)
			   ? ""
			   : "an end line without its fields";
	if (event != "refusal")
		return "an event the sandbox does not write: " + event;
	if (!has_field(o, "pid", false) || !is_digits(field(o, "pid"), 0, field(o, "pid").size()) ||
	    !has_field(o, "call", true) || !has_field(o, "answer", true) ||
	    !has_field(o, "rule", true))
		return "a refusal without its pid, call, answer or rule";
	if (o.count("judged") && (!has_field(o, "mode", true) || access_of(field(o, "mode")) == 0 ||
				  field(o, "judged")[0] != '/' || !o.count("paths")))
		return "a path refusal without its paths or mode, or with a relative path";
	return "";
}

// The directory that project-local settings (TMPDIR, CARGO_HOME) point
// into: the first writable directory of the first run that is none of the
// shared places, as encode --project writes it first.
static std::string project_of(const draft_state &d)
{
	for (const sandbox_policy *p : d.runs) {
		for (uint64_t i = 0; i < p->writable.count; i++) {
			std::string w = p->writable.items[i];
			bool shared =
			    covers("/dev", w) || w == "/tmp" || w == "/var/tmp" || w == "/";
			for (const std::string &home : home_directories())
				shared = shared || covers(w, home);
			if (!shared && is_directory(w))
				return w;
		}
	}
	return "PROJECT";
}

int cmd_draft(int argc, char **argv)
{
	draft_state d;
	std::vector<refusal> refusals;
	long bad_lines = 0;
	FILE *f;

	if (argc != 2 || (argv[1][0] == '-' && argv[1][1] != 0)) {
		fputs(USAGE, stderr);
		return DRAFT_BAD_INPUT;
	}
	f = strcmp(argv[1], "-") == 0 ? stdin : fopen(argv[1], "re");
	if (f == NULL) {
		fprintf(stderr, "sandbox-policy draft: %s: %s\n", argv[1], strerror(errno));
		return DRAFT_BAD_INPUT;
	}
	char *buf = NULL;
	size_t cap = 0;
	ssize_t n;
	long number = 0;
	// Within a run, once a line the supervisor could not have written
	// turns up, whoever wrote it may have written any line after it.
	std::string tainted;
	while ((n = getline(&buf, &cap, f)) >= 0) {
		json_object o;
		std::string line(buf, (size_t)n);
		number++;
		if (line.find_first_not_of(" \t\r\n") == std::string::npos)
			continue;
		if (parse_object(line, o) < 0) {
			bad_lines++; // a line cut by a full disk, say
			d.untrusted.push_back({number, "not a whole report line"});
			continue;
		}
		std::string event = field(o, "event");
		std::string odd = unlike_the_sandbox(line, o);
		if (event == "start" && odd.empty()) {
			sandbox_policy *p = new sandbox_policy;
			// The sandbox ran with this text, so its patterns compile.
			decode_policy(field(o, "policy").c_str(), p);
			d.runs.push_back(p);
			d.report_only_runs += field(o, "report_only") == "true";
			tainted.clear();
			continue;
		}
		if (odd.empty() && d.runs.empty())
			odd = "before the first line of a run";
		if (odd.empty() && !tainted.empty())
			odd = "after " + tainted;
		if (!odd.empty()) {
			d.untrusted.push_back({number, odd});
			if (tainted.empty())
				tainted = "line " + std::to_string(number) + ", in the same run";
			continue;
		}
		if (event == "end") {
			d.dropped += atol(field(o, "dropped").c_str());
		} else if (event == "refusal") {
			refusal r;
			r.call = field(o, "call");
			r.mode = field(o, "mode");
			r.rule = field(o, "rule");
			r.judged = field(o, "judged");
			r.form = field(o, "form");
			r.family = field(o, "family");
			r.address = field(o, "address");
			r.port = atol(field(o, "port").c_str());
			if (o.count("paths"))
				r.paths = o["paths"].items;
			r.access = access_of(r.mode);
			r.run = (int)d.runs.size() - 1;
			refusals.push_back(r);
		}
	}
	free(buf);
	if (f != stdin)
		fclose(f);
	if (bad_lines > 0)
		fprintf(stderr,
			"sandbox-policy draft: %ld lines of %s are not report lines; "
			"skipped\n",
			bad_lines, argv[1]);
	if (d.untrusted.size() > (size_t)bad_lines)
		fprintf(stderr,
			"sandbox-policy draft: %zu lines of %s could not have been written "
			"by the sandbox; not drafted\n",
			d.untrusted.size() - (size_t)bad_lines, argv[1]);

	for (refusal &r : refusals) {
		bool change = r.access == ACCESS_WRITE || r.access == ACCESS_DELETE;
		if (r.access != 0 && is_rule_text(d, r, RULE_HIDDEN_ON_THE_WAY)) {
			r.on_the_way = 1;
			r.beyond = beyond_the_way(r);
			d.refused[r.judged]++; // looked at, not changed
			for (const std::string &t : r.beyond) {
				d.refused[t]++;
				if (change)
					d.changed[t]++;
			}
			continue;
		}
		d.refused[r.judged]++;
		if (change)
			d.changed[r.judged]++;
	}
	d.project = project_of(d);
	for (const refusal &r : refusals)
		draft_refusal(d, r);
	print_draft(d, argv[1], (long)refusals.size());
	return DRAFT_OK;
}

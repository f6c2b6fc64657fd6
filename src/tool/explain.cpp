// sandbox-policy explain: the verdict for one path and one way of using it,
// and the rule that decides it, judged by the supervisor's own code on this
// machine as it is now.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "../inspect/answers.h"
#include "../inspect/path_check.h"
#include "../policy/policy.h"
#include "../policy/reason.h"
#include "commands.h"

enum { EXPLAIN_ALLOWED = 0, EXPLAIN_REFUSED = 1, EXPLAIN_BAD_INPUT = 2 };

static const char USAGE[] =
    "usage: sandbox-policy explain [--no-follow] BASE64 PATH read|write|stat|exec|delete\n";

struct mode_row {
	const char *name;
	int mode;
	int follow;	  // what the call below does with a final link
	const char *call; // the call judged, as the supervisor sees it
	const char *call_nofollow;
};

// One common call for each mode: the one whose rule the verdict is.
static const mode_row MODES[] = {
    {"read", ACCESS_READ, 1, "openat with O_RDONLY", "openat with O_RDONLY|O_NOFOLLOW"},
    {"write", ACCESS_WRITE, 1, "openat with O_WRONLY|O_CREAT",
     "openat with O_WRONLY|O_CREAT|O_NOFOLLOW"},
    {"stat", ACCESS_STAT, 1, "stat (newfstatat)", "lstat (newfstatat with AT_SYMLINK_NOFOLLOW)"},
    {"exec", ACCESS_EXEC, 1, "execve", "execveat with AT_SYMLINK_NOFOLLOW"},
    {"delete", ACCESS_DELETE, 0, "unlinkat", "unlinkat"},
};

static const char *const FORM_NAMES[] = {"none", "lexical", "canonical", "resolved",
					 "descriptor target"};

// The policy text must be base64: the alphabet, "=" and white space. The
// sandbox itself skips anything else without a word; here a stray
// character is far more likely a mistake (a shell quote, a pasted prompt).
static int check_base64(const char *text)
{
	for (const char *p = text; *p; p++) {
		unsigned char c = (unsigned char)*p;
		if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
		    c == '+' || c == '/' || c == '=' || c == ' ' || c == '\n' || c == '\r' ||
		    c == '\t')
			continue;
		fprintf(stderr,
			"sandbox-policy explain: the policy is not base64: character 0x%02x at "
			"offset %ld\n",
			c, (long)(p - text));
		return -1;
	}
	return 0;
}

// Decodes the policy text, saying why when it cannot be.
static int check_decodes(const char *text, sandbox_policy *policy)
{
	int decoded = decode_policy(text, policy);

	if (decoded == 0)
		return 0;
	if (decoded == POLICY_BAD_PATTERN)
		fprintf(stderr,
			"sandbox-policy explain: a write pattern (P) of the policy is not a "
			"valid extended regular expression\n");
	else
		fprintf(stderr, "sandbox-policy explain: the policy cannot be decoded\n");
	return -1;
}

static void print_form(const sandbox_policy *policy, const form_record *f)
{
	char rule[PATH_BUF_SIZE + 128];

	(void)format_reason(policy, &f->why, rule, sizeof(rule));
	printf("  %-9s %s  %s: %s\n", FORM_NAMES[f->form], f->path,
	       f->allowed ? "allowed" : "refused", rule);
}

int cmd_explain(int argc, char **argv)
{
	static sandbox_policy policy;
	static path_trace trace;
	static name_verdict verdict;
	char absolute[PATH_BUF_SIZE];
	char cwd[PATH_BUF_SIZE];
	char rule[PATH_BUF_SIZE + 128];
	const mode_row *row = NULL;
	int follow_links = 1;
	int first = 1;

	if (argc > 1 && strcmp(argv[1], "--no-follow") == 0) {
		follow_links = 0;
		first = 2;
	}
	if (argc - first != 3 || (argv[first][0] == '-' && argv[first][1] == '-')) {
		fputs(USAGE, stderr);
		return EXPLAIN_BAD_INPUT;
	}
	const char *text = argv[first], *path = argv[first + 1], *mode = argv[first + 2];
	for (const mode_row &m : MODES)
		if (strcmp(mode, m.name) == 0)
			row = &m;
	if (row == NULL) {
		fprintf(stderr,
			"sandbox-policy explain: unknown mode '%s': read, write, stat, exec or "
			"delete\n",
			mode);
		return EXPLAIN_BAD_INPUT;
	}
	if (path[0] == 0) {
		fprintf(stderr, "sandbox-policy explain: the path is empty\n");
		return EXPLAIN_BAD_INPUT;
	}
	if (check_base64(text) < 0 || check_decodes(text, &policy) < 0)
		return EXPLAIN_BAD_INPUT;

	// A relative path starts where the command would start: here.
	if (path[0] == '/') {
		(void)snprintf(absolute, sizeof(absolute), "%s", path);
	} else if (getcwd(cwd, sizeof(cwd)) == NULL) {
		fprintf(stderr, "sandbox-policy explain: no current directory: %s\n",
			strerror(errno));
		return EXPLAIN_BAD_INPUT;
	} else if (snprintf(absolute, sizeof(absolute), "%s/%s", cwd, path) > PATH_MAX_LEN) {
		absolute[0] = 0;
	}
	if (strlen(path) > PATH_MAX_LEN || absolute[0] == 0) {
		rule_reason why = {RULE_PATH_UNUSABLE, 0, NULL};
		(void)format_reason(&policy, &why, rule, sizeof(rule));
		printf("refused (EACCES): %s\n", rule);
		return EXPLAIN_REFUSED;
	}

	// This process stands for the command: /proc/self is this process, and
	// it is the root of the sandbox tree, its parent the supervisor.
	verdict.trace = &trace;
	int follow = row->follow && follow_links;
	int allowed = judge_absolute_path(&policy, absolute, getpid(), row->mode, follow, getpid(),
					  getppid(), &verdict);
	(void)format_reason(&policy, &verdict.why, rule, sizeof(rule));
	if (allowed > 0)
		printf("allowed: %s\n", rule);
	else
		printf("refused (%s): %s\n",
		       answer_name(allowed < 0
				       ? -allowed
				       : name_refusal_errno(&policy, &verdict, row->mode, follow,
							    row->mode == ACCESS_WRITE, getpid(),
							    getppid())),
		       rule);
	printf("  as %s, %s\n", follow_links ? row->call : row->call_nofollow,
	       follow ? "following a final symbolic link" : "on a final symbolic link itself");
	for (int i = 0; i < trace.count; i++)
		print_form(&policy, &trace.forms[i]);
	return allowed > 0 ? EXPLAIN_ALLOWED : EXPLAIN_REFUSED;
}

#include "path_verdict.h"

#include <limits.h>

#include "../kernel/process_tree.h"
#include "../policy/path_rules.h"

int judge_single_path(const sandbox_policy *policy, const char *path, int mode, int child_pid,
		      int supervisor_pid, int canonical, rule_reason *why)
{
	long value = proc_pid_of(path);
	// Only a /proc/<pid> path asks /proc. A number past the pid range
	// names no process; narrowing it to int could alias a member's pid.
	int member = value >= 0 && is_in_sandbox_tree(value > INT_MAX ? -1 : (int)value, child_pid,
						      supervisor_pid);

	return judge_path_rules(policy, path, mode, member, canonical, why);
}

int is_single_path_allowed(const sandbox_policy *policy, const char *path, int mode, int child_pid,
			   int supervisor_pid, int canonical)
{
	return judge_single_path(policy, path, mode, child_pid, supervisor_pid, canonical, NULL);
}

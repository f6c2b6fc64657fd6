#include "dispatch.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <string.h>
#include <sys/resource.h> // PRIO_*
#include <unistd.h>

#include "socket_destinations.h"
#include "../kernel/process_tree.h"
#include "answers.h"
#include "carry_paths.h"
#include "carry_sockets.h"
#include "kernel_object_rules.h"
#include "path_check.h"
#include "../kernel/proc_names.h"
#include "process_rules.h"
#include "socket_paths.h"
#include "../kernel/tracee_mem.h"
#include "trapped_calls.h"

// ioprio_set's targets, from the kernel's linux/ioprio.h, which not every
// platform's headers carry.
enum { IOPRIO_WHO_PROCESS = 1, IOPRIO_WHO_PGRP = 2, IOPRIO_WHO_USER = 3 };

// Only these open flags make an open change anything; O_PATH without them
// reaches metadata alone.
static const uint64_t OPEN_WRITE_FLAGS = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND;

// 1 when name `index` (0 the first, 1 the second) of the call is made by
// it rather than looked up (MADE_*).
static int name_is_made(const call_rule *r, int index, uint64_t open_flags)
{
	switch (r->made) {
	case MADE_IF_CREAT: return (open_flags & O_CREAT) != 0;
	case MADE_FIRST: return 1;
	case MADE_SECOND: return index == 1;
	default: return 0;
	}
}

// What the supervisor learns once at start, before the first call is
// judged, and never changes after: the process group the command was
// started in (the launcher's, where the terminal's foreground was; -1 until
// said), and whether the command's core limit was forced to 0 because the
// kernel writes cores to files.
static int start_group = -1;
static int core_limited = 0;

void dispatch_set_start(int pgid, int cores_limited)
{
	start_group = pgid;
	core_limited = cores_limited;
}

// What stays fixed while one notification is judged.
struct dispatch_context {
	waiting_call w;	   // the call, as every judge reads it
	call_judgement *j; // where the deciding rules are recorded, or NULL
	call_facts *facts; // what the judges read, for a call carried out
};

// Records a rule that needs no name or address (j may be NULL).
static int note_call(const dispatch_context *ctx, int kind, int err, int rule, long number = 0)
{
	if (ctx->j != NULL) {
		ctx->j->kind = kind;
		(void)note_rule(&ctx->j->why, err == 0, rule, NULL, number);
	}
	return err;
}

// For judges that answer with an errno alone: a refusal is recorded under
// `rule`, the one rule of that kind of call; an answer of 0 records nothing.
static int note_refusal(const dispatch_context *ctx, int err, int rule)
{
	return err != 0 ? note_call(ctx, JUDGED_FIXED, err, rule) : 0;
}

static int open_access_mode(uint64_t flags)
{
	if (flags & OPEN_WRITE_FLAGS)
		return ACCESS_WRITE;
	if (flags & O_PATH)
		return ACCESS_STAT;
	return ACCESS_READ;
}

static int access_test_mode(uint64_t mode)
{
	if (mode & W_OK)
		return ACCESS_WRITE;
	if (mode & R_OK)
		return ACCESS_READ;
	return ACCESS_STAT; // F_OK, or X_OK alone: existence and metadata
}

// `index` is 0 for the first name of a call, 1 for the second.
// `pin_wanted` is 1 where the supervisor will look the name up again to
// carry the call out (PIN_WANTED).
static int check_name(const dispatch_context *ctx, int index, int dirfd_arg, int path_arg, int mode,
		      int follow, int empty, int pin_wanted = 0)
{
	const __u64 *args = ctx->w.req->data.args;
	int dirfd = dirfd_arg == DIRFD_CWD ? AT_FDCWD : (int)args[dirfd_arg];
	// No path argument: the call acts on dirfd itself, like a null path
	// that the empty-path flag lets through.
	unsigned long path = path_arg == NO_ARG ? 0 : (unsigned long)args[path_arg];
	name_verdict *v = NULL;

	if (ctx->j != NULL) {
		v = &ctx->j->names[index];
		v->addr = path;
		v->act = ACT_NONE;
		v->pin = pin_wanted ? PIN_WANTED : PIN_NONE;
		ctx->j->kind = JUDGED_PATHS;
		ctx->j->mode = mode == ACCESS_RENAME ? ACCESS_DELETE : mode;
		ctx->j->name_count = index + 1;
	}
	return judge_tracee_path(&ctx->w, dirfd, path, mode, follow, empty, v);
}

// fanotify_mark before its path is judged: 1 to judge it with `*mode`, 0
// to continue unjudged, or minus the errno of a refusal. The events of a
// group that reports descriptors carry files opened with the group's own
// flags: a read-write group reaches its files for writing.
static int judge_fanotify_mark(const dispatch_context *ctx, uint64_t flags, int *mode)
{
	const __u64 *args = ctx->w.req->data.args;
	unsigned init_flags, event_flags;

	if (flags & FAN_MARK_FLUSH)
		return 0; // removes marks, names no file
	if ((flags & FAN_MARK_ADD) == 0)
		return 1; // removing a mark reveals nothing; judged as a read
	// A mount or a whole file system reports on files that no rule
	// here has judged, hidden and denied ones included.
	if (flags & (FAN_MARK_MOUNT | FAN_MARK_FILESYSTEM))
		return -note_call(ctx, JUDGED_FIXED, EACCES, RULE_FANOTIFY_WIDE_MARK);
	if (fanotify_group_flags(ctx->w.req->pid, (int)args[0], &init_flags, &event_flags) < 0)
		return -note_call(ctx, JUDGED_FIXED, EACCES, RULE_FANOTIFY_UNKNOWN);
	if (init_flags & (FAN_REPORT_FID | FAN_REPORT_DIR_FID))
		return 1; // handles and names, no open files
	// Children of a directory are opened for the group unjudged.
	if (args[2] & FAN_EVENT_ON_CHILD)
		return -note_call(ctx, JUDGED_FIXED, EACCES, RULE_FANOTIFY_CHILD);
	if ((event_flags & O_ACCMODE) != O_RDONLY)
		*mode = ACCESS_WRITE;
	return 1;
}

// The first name of a path call: 0 to continue, or the errno of the refusal.
static int judge_names(const dispatch_context *ctx, const call_rule *r)
{
	const __u64 *args = ctx->w.req->data.args;
	uint64_t flags = r->flag_arg == NO_ARG ? 0 : args[r->flag_arg];
	uint64_t open_flags = 0;
	int mode = r->mode, follow, empty;

	if (r->mode == MODE_OPEN_FLAGS) {
		open_flags = args[r->mode_arg];
	} else if (r->mode == MODE_OPEN_HOW) {
		struct open_how how;
		// The kernel reads at least these 24 bytes itself, and fails
		// with EFAULT where they are not mapped.
		int copied = read_tracee_record(ctx->w.req->pid, (unsigned long)args[r->mode_arg],
						&how, sizeof(how));
		if (copied < 0)
			return copied == TRACEE_FAULT
				   ? note_call(ctx, JUDGED_FIXED, EFAULT, RULE_OPEN_HOW_FAULT)
				   : note_call(ctx, JUDGED_FIXED, EACCES, RULE_OPEN_HOW_UNREADABLE);
		// RESOLVE_IN_ROOT makes the kernel resolve the path below dirfd,
		// "/" and ".." included, so it would open another file than the
		// one judged here. The other resolve flags only narrow the walk.
		if (how.resolve & RESOLVE_IN_ROOT)
			return note_call(ctx, JUDGED_FIXED, EACCES, RULE_RESOLVE_IN_ROOT);
		open_flags = how.flags;
		ctx->facts->how = how;
	}
	if (r->mode == MODE_OPEN_FLAGS || r->mode == MODE_OPEN_HOW)
		mode = open_access_mode(open_flags);
	else if (r->mode == MODE_ACCESS_TEST)
		mode = access_test_mode(args[r->mode_arg]);
	ctx->facts->mode = mode;
	ctx->facts->open_flags = open_flags;

	switch (r->follow) {
	case FOLLOW_OPEN: follow = (open_flags & O_NOFOLLOW) == 0; break;
	case FOLLOW_AT: follow = (flags & AT_SYMLINK_NOFOLLOW) == 0; break;
	case FOLLOW_AT_FOLLOW: follow = (flags & AT_SYMLINK_FOLLOW) != 0; break;
	case FOLLOW_INOTIFY: follow = (flags & IN_DONT_FOLLOW) == 0; break;
	case FOLLOW_FANOTIFY: follow = (flags & FAN_MARK_DONT_FOLLOW) == 0; break;
	default: follow = r->follow == FOLLOW_YES;
	}
	empty = r->empty == EMPTY_YES || (r->empty == EMPTY_AT && (flags & AT_EMPTY_PATH));
	ctx->facts->follow = follow;
	ctx->facts->flags = flags;

	if (r->shape == SHAPE_MARK) {
		int verdict = judge_fanotify_mark(ctx, flags, &mode);
		if (verdict <= 0)
			return -verdict;
	}
	// A null path acts on dirfd itself, like futimens: the file behind
	// it is judged. AT_FDCWD is no descriptor there: the kernel looks the
	// null path up (utimensat, futimesat: EFAULT) or finds no open file
	// (fanotify_mark: EBADF), and no file is involved.
	if ((r->shape == SHAPE_NAME_OR_NULL || r->shape == SHAPE_MARK) && args[r->path] == 0) {
		if ((int)args[r->dirfd] != AT_FDCWD)
			empty = 1;
		else if (r->shape == SHAPE_MARK)
			return note_call(ctx, JUDGED_FIXED, EBADF, RULE_DESCRIPTOR_NOT_OPEN);
		else
			empty = 0;
	}
	// A call that looks its name up, to be carried out: the lookup
	// that judges the name keeps the object for it.
	int pin_wanted = ctx->w.policy->carry_out && carry_looks_up(r->carry) && carry_mode(mode);
	int verdict = check_name(ctx, 0, r->dirfd, r->path, mode, follow, empty, pin_wanted);
	if (verdict > 0)
		return 0;
	if (verdict < 0)
		return -verdict; // the kernel's own answer, which tells nothing hidden
	if (r->shape == SHAPE_MKDIR &&
	    tracee_path_exists_visible(&ctx->w,
				       r->dirfd == DIRFD_CWD ? AT_FDCWD : (int)args[r->dirfd],
				       (unsigned long)args[r->path]))
		return EEXIST; // what the kernel would say, and no more
	return name_refusal_errno(ctx->w.policy, &ctx->j->names[0], mode, follow,
				  name_is_made(r, 0, open_flags), ctx->w.child_pid,
				  ctx->w.supervisor_pid);
}

// kill, tkill, tgkill and the queued rt_sigqueueinfo, rt_tgsigqueueinfo: a
// signal may reach only the sandbox tree. 0 or EPERM.
static int judge_signal(const dispatch_context *ctx, int is_kill)
{
	int target = (int)(uint32_t)ctx->w.req->data.args[0];
	int child = ctx->w.child_pid, supervisor = ctx->w.supervisor_pid;

	if (target > 0)
		return is_in_sandbox_tree(target, child, supervisor)
			   ? note_call(ctx, JUDGED_SIGNAL, 0, RULE_SIGNAL_MEMBER, target)
			   : note_call(ctx, JUDGED_SIGNAL, outside_signal_errno(target),
				       RULE_SIGNAL_OUTSIDE, target);
	if (!is_kill) // the kernel fails these with EINVAL itself
		return note_call(ctx, JUDGED_SIGNAL, 0, RULE_UNJUDGED, target);
	if (target == -1) // every process the caller may signal
		return note_call(ctx, JUDGED_SIGNAL, EPERM, RULE_SIGNAL_EVERYONE, target);
	if (target == 0) {
		int group = process_group_of(ctx->w.req->pid);
		return group > 0 && is_in_sandbox_tree(group, child, supervisor)
			   ? note_call(ctx, JUDGED_SIGNAL, 0, RULE_SIGNAL_MEMBER, target)
			   : note_call(ctx, JUDGED_SIGNAL, EPERM, RULE_SIGNAL_OWN_GROUP, target);
	}
	if (target == INT_MIN) // names no group: -INT_MIN does not exist
		return note_call(ctx, JUDGED_SIGNAL, EPERM, RULE_SIGNAL_GROUP, target);
	return is_in_sandbox_tree(-target, child, supervisor)
		   ? note_call(ctx, JUDGED_SIGNAL, 0, RULE_SIGNAL_MEMBER, target)
		   : note_call(ctx, JUDGED_SIGNAL, outside_signal_errno(target), RULE_SIGNAL_GROUP,
			       -(long)target);
}

// A call that changes process `target` (a pid or a thread id), with the
// signal rule: 0 is the caller itself, a member of the tree is allowed;
// 0 or EPERM. A negative pid names nobody: the kernel fails it.
static int judge_target(const dispatch_context *ctx, int target)
{
	if (target <= 0)
		return 0;
	return is_in_sandbox_tree(target, ctx->w.child_pid, ctx->w.supervisor_pid)
		   ? 0
		   : note_call(ctx, JUDGED_FIXED, EPERM, RULE_TARGET_OUTSIDE, target);
}

// The same for process group `group`, 0 being the caller's own: as kill(),
// a group whose leader is in the tree.
static int judge_target_group(const dispatch_context *ctx, int group)
{
	if (group < 0)
		return 0; // the kernel fails it with EINVAL or ESRCH
	if (group == 0)
		group = process_group_of(ctx->w.req->pid);
	if (group > 0 && is_in_sandbox_tree(group, ctx->w.child_pid, ctx->w.supervisor_pid))
		return 0;
	return note_call(ctx, JUDGED_FIXED, EPERM, RULE_TARGET_GROUP, group);
}

// setpriority(which, who, prio) and ioprio_set(which, who, ioprio): the
// target is a process, a process group or every process of a user, by
// `which`, whose values the two calls number differently. Another value
// is the kernel's EINVAL.
static int judge_which_target(const dispatch_context *ctx, int process, int group, int user)
{
	int which = (int)(uint32_t)ctx->w.req->data.args[0];
	int who = (int)(uint32_t)ctx->w.req->data.args[1];

	if (which == process)
		return judge_target(ctx, who);
	if (which == group)
		return judge_target_group(ctx, who);
	if (which == user)
		return note_call(ctx, JUDGED_FIXED, EPERM, RULE_TARGET_USER, who);
	return 0;
}

// perf_event_open(attr, pid, cpu, group_fd, flags): pid -1 counts every
// process on a CPU, and with PERF_FLAG_PID_CGROUP the pid is a cgroup's
// descriptor; both reach outside the tree.
static int judge_perf(const dispatch_context *ctx)
{
	const unsigned long PID_IS_CGROUP = 1ul << 2; // PERF_FLAG_PID_CGROUP
	int pid = (int)(uint32_t)ctx->w.req->data.args[1];

	if ((ctx->w.req->data.args[4] & PID_IS_CGROUP) || pid < 0)
		return note_call(ctx, JUDGED_FIXED, EPERM, RULE_PERF_WIDE, pid);
	return judge_target(ctx, pid);
}

// ioctl(fd, TIOCSPGRP, pid_t *group): the terminal's foreground may go to
// a group of the tree, or back to the one the command was started in, as
// an interactive shell gives it back on its way out.
static int judge_terminal_group(const dispatch_context *ctx)
{
	int group;

	if (read_tracee_mem(ctx->w.req->pid, (unsigned long)ctx->w.req->data.args[2], &group,
			    sizeof(group)) < 0)
		return note_call(ctx, JUDGED_FIXED, EPERM, RULE_TERMINAL_GROUP, 0);
	if (!call_still_waits(&ctx->w))
		return note_call(ctx, JUDGED_FIXED, EPERM, RULE_CALL_GONE);
	if (group > 0 && (group == start_group ||
			  is_in_sandbox_tree(group, ctx->w.child_pid, ctx->w.supervisor_pid)))
		return 0;
	return note_call(ctx, JUDGED_FIXED, EPERM, RULE_TERMINAL_GROUP, group);
}

// 1 when a name of the call was refused for being the refusal report or
// holding it, else 0.
static int refuses_report(const call_judgement *j)
{
	if (j->kind != JUDGED_PATHS)
		return 0;
	for (int i = 0; i < j->name_count; i++) {
		int rule = j->names[i].why.rule;
		if (!j->names[i].allowed && (rule == RULE_REPORT || rule == RULE_RENAME_REPORT))
			return 1;
	}
	return 0;
}

// Puts the rules' answer `err` (0: the call may go on) into `resp` and
// `j->answer`. In report-only mode (T 1) a refusal is recorded and the call
// goes on all the same, but for a refusal of the report's own path: the
// command could otherwise write lines of its own into the report that
// drafts the next policy.
static void answer_call(const sandbox_policy *policy, call_judgement *j, int err,
			struct seccomp_notif_resp *resp)
{
	j->answer = err;
	if (err != 0 && policy->report_only && !refuses_report(j))
		err = 0;
	if (err)
		resp->error = -err;
	else
		resp->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
}

// The answer of a call the supervisor carried out: its result, as the
// kernel would have returned it to the caller. 1 to send `resp`, 0 when
// the answer went with an installed descriptor.
static int answer_carried(const dispatch_context *ctx, const carried_call *c,
			  struct seccomp_notif_resp *resp)
{
	call_judgement *j = ctx->j;

	// A refusal of the carrying out itself is reported as any other.
	j->answer = c->rule != RULE_NONE ? note_call(ctx, JUDGED_FIXED, c->err, c->rule) : 0;
	if (c->state == CARRIED_SENT)
		return 0;
	resp->flags = 0;
	resp->error = c->err != 0 ? -c->err : 0;
	resp->val = c->err != 0 ? 0 : c->value;
	return 1;
}

int dispatch_notification(const sandbox_policy *policy, int listener,
			  const struct seccomp_notif *req, int child_pid, int supervisor_pid,
			  struct seccomp_notif_resp *resp)
{
	return dispatch_judged(policy, listener, req, child_pid, supervisor_pid, resp, NULL);
}

static int judge_and_answer(const sandbox_policy *policy, int listener,
			    const struct seccomp_notif *req, int child_pid, int supervisor_pid,
			    struct seccomp_notif_resp *resp, call_judgement *j)
{
	call_facts facts;
	facts.mode = 0;
	const dispatch_context ctx = {
	    {policy, listener, req, child_pid, supervisor_pid}, j, &facts};
	const waiting_call *w = &ctx.w;
	const trapped_call *row = notified_row(req->data.nr, req->data.args);
	const call_rule r = row != NULL ? row->rule : no_rule();
	const __u64 *args = req->data.args;
	int err = 0;

	memset(resp, 0, sizeof(*resp));
	resp->id = req->id;
	if (j != NULL) {
		j->kind = JUDGED_NOTHING;
		j->name_count = 0;
		(void)note_rule(&j->why, 1, RULE_UNJUDGED);
	}

	// A call of another calling convention (int 0x80 on x86-64) has other
	// numbers and argument layouts: no row here would read it right. The
	// filter ends such callers; this holds should one ever get here.
	if (req->data.arch != NATIVE_AUDIT_ARCH) {
		answer_call(policy, j, note_call(&ctx, JUDGED_FIXED, EACCES, RULE_OTHER_ARCH),
			    resp);
		return 1;
	}
	switch (r.shape) {
	case SHAPE_NONE: break;
	case SHAPE_NAME:
	case SHAPE_NAME_OR_NULL:
	case SHAPE_FD:
	case SHAPE_MARK:
	case SHAPE_MKDIR: err = judge_names(&ctx, &r); break;
	case SHAPE_TWO_NAMES: {
		// The second name is not even read once the first is refused,
		// unless every refusal is to be reported (report-only mode).
		err = judge_names(&ctx, &r);
		if (err == 0 || policy->report_only) {
			int verdict = check_name(&ctx, 1, r.dirfd2, r.path2, r.mode, 0, 0);
			if (verdict <= 0 && err == 0)
				err = verdict < 0 ? -verdict
						  : name_refusal_errno(policy, &j->names[1], r.mode,
								       0, name_is_made(&r, 1, 0),
								       child_pid, supervisor_pid);
		}
		break;
	}
	case SHAPE_SOCKADDR:
		if (j != NULL)
			j->kind = JUDGED_ADDRESS;
		if (!judge_sockaddr(w, args[r.path], args[r.path2], j != NULL ? &j->address : NULL))
			err = unix_connect_errno(w, &j->address);
		break;
	case SHAPE_MSGHDR:
	case SHAPE_MMSGHDR:
	case SHAPE_UNIX_BIND: {
		address_verdict *a = j != NULL ? &j->address : NULL;
		int allowed;
		if (j != NULL)
			j->kind = JUDGED_ADDRESS;
		if (r.shape == SHAPE_MSGHDR)
			allowed = judge_msghdr_destination(w, args[r.path], a);
		else if (r.shape == SHAPE_MMSGHDR)
			allowed = judge_mmsghdr_destinations(w, args[r.path], args[r.path2], a);
		else
			allowed = judge_unix_bind(w, args[r.path], args[r.path2], a);
		if (!allowed)
			err = EACCES;
		break;
	}
	case SHAPE_KILL:
	case SHAPE_THREAD_KILL: err = judge_signal(&ctx, r.shape == SHAPE_KILL); break;
	case SHAPE_PIDFD_OPEN:
		err = note_refusal(&ctx, judge_pidfd_open(w, args[0]), RULE_PIDFD_OUTSIDE);
		break;
	case SHAPE_PIDFD_SIGNAL:
		err = judge_pidfd_signal(w, args[0], args[3]);
		err = note_refusal(&ctx, err,
				   err == EBADF ? RULE_PIDFD_NOT_PIDFD : RULE_PIDFD_OUTSIDE);
		break;
	case SHAPE_PIDFD_GETFD:
		err = judge_pidfd_getfd(w, args[0]);
		err = note_refusal(&ctx, err,
				   err == EBADF ? RULE_PIDFD_NOT_PIDFD : RULE_PIDFD_OUTSIDE);
		break;
	case SHAPE_FCNTL_OWNER:
		err =
		    note_refusal(&ctx, judge_fcntl_owner(w, args[1], args[2]), RULE_OWNER_OUTSIDE);
		break;
	case SHAPE_IOCTL_OWNER:
		err =
		    note_refusal(&ctx, judge_ioctl_owner(w, args[1], args[2]), RULE_OWNER_OUTSIDE);
		break;

	case SHAPE_TERMINAL_GROUP: err = judge_terminal_group(&ctx); break;
	case SHAPE_TARGET:
		err = judge_target(&ctx, (int)(uint32_t)args[r.path]);
		if (err == 0 && r.path2 != NO_ARG)
			err = judge_target(&ctx, (int)(uint32_t)args[r.path2]);
		break;
	case SHAPE_RLIMIT:
		// Without a new limit the call only reads, as getrlimit does.
		if (args[2] != 0)
			err = judge_target(&ctx, (int)(uint32_t)args[r.path]);
		// The core limit forced to 0 stays there, for every member.
		if (err == 0 && args[2] != 0 && core_limited && (uint32_t)args[1] == RLIMIT_CORE) {
			int rule = RULE_NONE;
			err = note_refusal(&ctx, judge_core_limit(w, args[2], &rule), rule);
		}
		break;
	case SHAPE_PRIORITY:
		err = judge_which_target(&ctx, PRIO_PROCESS, PRIO_PGRP, PRIO_USER);
		break;
	case SHAPE_IOPRIO:
		err =
		    judge_which_target(&ctx, IOPRIO_WHO_PROCESS, IOPRIO_WHO_PGRP, IOPRIO_WHO_USER);
		break;
	case SHAPE_PERF: err = judge_perf(&ctx); break;
	case SHAPE_CREDENTIALS: note_credentials_change(); break;
	case SHAPE_UMASK: note_umask_change(); break;

	case SHAPE_DENY: err = note_call(&ctx, JUDGED_FIXED, EPERM, RULE_DEBUG_CALL); break;
	case SHAPE_CORE_LIMIT:
	case SHAPE_KEYCTL:
	case SHAPE_ADD_KEY:
	case SHAPE_REQUEST_KEY: {
		int rule = RULE_NONE;
		if (r.shape == SHAPE_CORE_LIMIT)
			err = judge_core_limit(w, args[r.path], &rule);
		else if (r.shape == SHAPE_KEYCTL)
			err = judge_keyctl(w, args, &rule);
		else if (r.shape == SHAPE_ADD_KEY)
			err = judge_add_key(w, args, &rule);
		else
			err = judge_request_key(w, args, &rule);
		err = note_refusal(&ctx, err, rule);
		break;
	}
	}
	if (err == 0 && r.carry != CARRY_NONE && policy->carry_out && j->kind == JUDGED_PATHS) {
		carried_call carried;
		carry_path_call(w, &r, j, &facts, &carried);
		if (carried.state != CARRIED_NOT)
			return answer_carried(&ctx, &carried, resp);
	}
	if (err == 0 && policy->carry_out && j->kind == JUDGED_ADDRESS &&
	    (r.shape == SHAPE_SOCKADDR || r.shape == SHAPE_MSGHDR || r.shape == SHAPE_MMSGHDR)) {
		carried_call carried;
		carry_socket_call(w, &r, &j->address, &carried);
		if (carried.state != CARRIED_NOT)
			return answer_carried(&ctx, &carried, resp);
	}
	answer_call(policy, j, err, resp);
	return 1;
}

int dispatch_judged(const sandbox_policy *policy, int listener, const struct seccomp_notif *req,
		    int child_pid, int supervisor_pid, struct seccomp_notif_resp *resp,
		    call_judgement *j)
{
	// The deciding rules are recorded even when no report asks for them:
	// the answer to a refused name depends on its rule.
	call_judgement local;
	if (j == NULL) {
		local.names[0].trace = NULL;
		local.names[1].trace = NULL;
		j = &local;
	}
	close_answered(); // left by a caller of ours that sent no answer
	j->name_count = 0;
	int send = judge_and_answer(policy, listener, req, child_pid, supervisor_pid, resp, j);
	// The objects the lookups kept go once the caller has its answer.
	for (int i = 0; i < j->name_count; i++)
		if (j->names[i].pin >= 0)
			close_after_answer(j->names[i].pin);
	return send;
}

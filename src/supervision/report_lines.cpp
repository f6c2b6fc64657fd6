#include "report_lines.h"

#include <arpa/inet.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../inspect/answers.h"
#include "../inspect/call_names.h"
#include "../inspect/dispatch.h"
#include "../kernel/tracee_mem.h"
#include "../policy/reason.h"
#include "report_json.h"

static const char *const MODE_NAMES[] = {"none", "stat", "read", "write", "delete", "exec"};
static const char *const FORM_NAMES[] = {"none", "lexical", "canonical", "resolved",
					 "descriptor target"};

// ---------------------------------------------------------------------------
// Writing, never blocking.

// One write of the n bytes: the count written (perhaps fewer than n), or -1
// with errno (EAGAIN: a full pipe or socket).
static ssize_t write_once(const report_state *r, const char *p, size_t n)
{
	if (r->is_socket)
		return send(r->fd, p, n, MSG_DONTWAIT | MSG_NOSIGNAL);
	return write(r->fd, p, n);
}

// Writes one whole line kept at line[1 .. len] (line[0] is free for the
// line break that closes a torn predecessor). A line that does not go at
// once is dropped and counted; a part of it that went marks the next line to
// start on a line of its own, so a reader loses one line, not two.
static void emit_line(report_state *r, char *line, size_t len)
{
	char *start = line + 1;
	size_t n = len;
	ssize_t done;

	// Several workers write lines at once: the counters are atomic, and a
	// torn mark is taken by exactly one of the lines that follow it.
	if (__atomic_exchange_n(&r->torn, 0, __ATOMIC_RELAXED)) {
		line[0] = '\n';
		start = line;
		n++;
	}
	done = write_once(r, start, n);
	if (done == (ssize_t)n) {
		__atomic_add_fetch(&r->lines, 1, __ATOMIC_RELAXED);
		return;
	}
	__atomic_add_fetch(&r->dropped, 1, __ATOMIC_RELAXED);
	if (done > 0)
		__atomic_store_n(&r->torn, 1, __ATOMIC_RELAXED);
}

// ---------------------------------------------------------------------------
// Lines.

void report_begin(report_state *r, const sandbox_policy *policy, const char *policy_text)
{
	char line[REPORT_LINE_SIZE + 1];
	line_buf b = {line + 1, 0, REPORT_LINE_SIZE - 1, 0};
	struct stat st;
	size_t len = strlen(policy_text);
	size_t pos = 0;
	int sent_part = 0;

	memset(r, 0, sizeof(*r));
	r->fd = policy->report_fd;
	r->report_only = policy->report_only;
	if (r->fd < 0)
		return;
	r->is_socket = fstat(r->fd, &st) == 0 && S_ISSOCK(st.st_mode);

	// The policy can be longer than a line buffer: this one line is
	// written in parts, before anything else can write to the report.
	put_time(&b);
	put(&b, ",\"event\":\"start\",\"report_only\":");
	put(&b, r->report_only ? "true,\"note\":\"report-only mode: every refusal below was "
				 "reported and then allowed, but those of the report itself\""
			       : "false");
	put(&b, ",\"policy\":\"");
	for (;;) {
		pos += put_escaped(&b, policy_text + pos, len - pos, b.cap - b.len - 8);
		if (pos == len) {
			put(&b, "\"}\n");
			break;
		}
		ssize_t done = write_once(r, b.p, b.len);
		if (done != (ssize_t)b.len) {
			r->dropped++;
			r->torn = done > 0 || sent_part;
			return;
		}
		b.len = 0;
		sent_part = 1;
	}
	emit_line(r, line, b.len);
	if (sent_part && r->dropped > 0)
		r->torn = 1; // the line's first parts went, its end did not
}

static void put_address(line_buf *b, const address_verdict *a)
{
	char text[INET6_ADDRSTRLEN];
	uint16_t family;

	if (a->size < 2) {
		put(b, ",\"address\":null");
		return;
	}
	memcpy(&family, a->bytes, sizeof(family));
	if (family == AF_INET && a->size >= 8) {
		put(b, ",\"family\":\"inet\",\"address\":");
		put_cstring(b, inet_ntop(AF_INET, a->bytes + 4, text, sizeof(text)) ? text : "");
		put(b, ",\"port\":");
		put_long(b, (a->bytes[2] << 8) | a->bytes[3]);
	} else if (family == AF_INET6 && a->size >= 24) {
		put(b, ",\"family\":\"inet6\",\"address\":");
		put_cstring(b, inet_ntop(AF_INET6, a->bytes + 8, text, sizeof(text)) ? text : "");
		put(b, ",\"port\":");
		put_long(b, (a->bytes[2] << 8) | a->bytes[3]);
	} else if (family == AF_UNIX) {
		size_t n = a->size - 2;
		const char *path = (const char *)a->bytes + 2;
		if (n > 108)
			n = 108;
		// A path name ends at its NUL; an abstract one starts with NUL
		// and is all of its bytes.
		if (n > 0 && path[0] != 0) {
			const char *nul = (const char *)memchr(path, 0, n);
			if (nul != NULL)
				n = (size_t)(nul - path);
		}
		put(b, ",\"family\":\"unix\",\"address\":");
		put_string(b, path, n, STRING_BUDGET);
	} else {
		put(b, ",\"family\":");
		put_long(b, family);
	}
}

// The start of every refusal line: time, caller and call.
static void put_head(line_buf *b, const struct seccomp_notif *req)
{
	const char *name = call_name(req->data.nr);

	put_time(b);
	put(b, ",\"event\":\"refusal\",\"pid\":");
	put_long(b, req->pid);
	put(b, ",\"call\":\"");
	if (name != NULL) {
		put(b, name);
	} else {
		put(b, "syscall_");
		put_long(b, req->data.nr);
	}
	put(b, "\"");
}

// The end of every refusal line: the answer the rules gave, the rule, and
// whether the answer held.
static void put_tail(line_buf *b, int enforced, const sandbox_policy *policy, int err,
		     const rule_reason *why)
{
	char rule[PATH_BUF_SIZE + 128];
	size_t n = format_reason(policy, why, rule, sizeof(rule));

	put(b, ",\"answer\":\"");
	put(b, answer_name(err));
	put(b, "\",\"rule\":");
	put_string(b, rule, n, STRING_BUDGET);
	if (!enforced)
		put(b, ",\"enforced\":false");
	if (b->cut)
		put(b, ",\"truncated\":true");
	put(b, "}\n");
}

// The target and signal of kill, tkill and tgkill.
static void put_signal(line_buf *b, const struct seccomp_notif *req)
{
	const char *name = call_name(req->data.nr);
	int sig_arg = name != NULL && strcmp(name, "tgkill") == 0 ? 2 : 1;

	put(b, ",\"target\":");
	put_long(b, (int)(uint32_t)req->data.args[0]);
	put(b, ",\"signal\":");
	put_long(b, (int)(uint32_t)req->data.args[sig_arg]);
}

// One line for each refused name of the call, or one for the call when no
// name explains its refusal.
static void report_names(report_state *r, const sandbox_policy *policy,
			 const struct seccomp_notif *req, const call_judgement *j, int err,
			 int enforced)
{
	char written[2][PATH_BUF_SIZE];
	int readable[2] = {0, 0};
	int reported = 0;

	for (int i = 0; i <= j->name_count; i++) {
		char line[REPORT_LINE_SIZE + 1];
		line_buf b = {line + 1, 0, REPORT_LINE_SIZE - 1, 0};
		// After the names, one line for a refusal that no name explains
		// (a rule that records nothing, for instance).
		int fallback = i == j->name_count;
		const name_verdict *v = fallback ? NULL : &j->names[i];
		rule_reason none = {RULE_NONE, 0, NULL};

		if (fallback ? reported > 0 : v->allowed)
			continue;
		if (v != NULL && v->why.rule == RULE_CALL_GONE)
			return; // nobody is left to receive the answer
		if (reported == 0) {
			// The names as the command wrote them, read again now
			// that a line is due: the caller still waits.
			for (int k = 0; k < j->name_count; k++)
				readable[k] =
				    read_tracee_string(req->pid, j->names[k].addr, written[k]) == 0;
		}
		put_head(&b, req);
		put(&b, ",\"paths\":[");
		for (int k = 0; k < j->name_count; k++) {
			if (k > 0)
				put(&b, ",");
			if (readable[k])
				put_cstring(&b, written[k]);
			else
				put(&b, "null");
		}
		put(&b, "]");
		if (v != NULL && v->form != FORM_NONE) {
			put(&b, ",\"judged\":");
			put_cstring(&b, v->judged);
			put(&b, ",\"form\":\"");
			put(&b, FORM_NAMES[v->form]);
			put(&b, "\"");
		}
		put(&b, ",\"mode\":\"");
		put(&b, j->mode >= 1 && j->mode <= 5 ? MODE_NAMES[j->mode] : MODE_NAMES[0]);
		put(&b, "\"");
		put_tail(&b, enforced, policy, err, v != NULL ? &v->why : &none);
		emit_line(r, line, b.len);
		reported++;
	}
}

// The lines of a call the rules refused with `err`; `enforced` is 0 when
// report-only mode let it go on.
static void report_call(report_state *r, const sandbox_policy *policy,
			const struct seccomp_notif *req, const call_judgement *j, int err,
			int enforced)
{
	char line[REPORT_LINE_SIZE + 1];
	line_buf b = {line + 1, 0, REPORT_LINE_SIZE - 1, 0};
	rule_reason none = {RULE_NONE, 0, NULL};
	const rule_reason *why = &j->why;

	if (j->kind == JUDGED_PATHS) {
		report_names(r, policy, req, j, err, enforced);
		return;
	}
	if (j->kind == JUDGED_ADDRESS)
		why = &j->address.why;
	else if (j->kind == JUDGED_NOTHING || why->rule == RULE_UNJUDGED)
		why = &none;
	if (why->rule == RULE_CALL_GONE)
		return;
	put_head(&b, req);
	if (j->kind == JUDGED_ADDRESS)
		put_address(&b, &j->address);
	else if (j->kind == JUDGED_SIGNAL)
		put_signal(&b, req);
	put_tail(&b, enforced, policy, err, why);
	emit_line(r, line, b.len);
}

int dispatch_and_report(report_state *r, const sandbox_policy *policy, int listener,
			const struct seccomp_notif *req, int child_pid, int supervisor_pid,
			struct seccomp_notif_resp *resp)
{
	call_judgement j;

	j.names[0].trace = NULL;
	j.names[1].trace = NULL;
	int send = dispatch_judged(policy, listener, req, child_pid, supervisor_pid, resp, &j);
	if (j.answer != 0)
		report_call(r, policy, req, &j, j.answer, resp->error != 0);
	return send;
}

void report_end(report_state *r)
{
	char line[REPORT_LINE_SIZE + 1];
	line_buf b = {line + 1, 0, REPORT_LINE_SIZE - 1, 0};
	struct pollfd p = {r->fd, POLLOUT, 0};

	if (r->fd < 0 || r->dropped == 0)
		return;
	put_time(&b);
	put(&b, ",\"event\":\"end\",\"lines\":");
	put_long(&b, (long long)r->lines);
	put(&b, ",\"dropped\":");
	put_long(&b, (long long)r->dropped);
	put(&b, "}\n");
	// Nothing waits on the supervisor any more: the last line may wait a
	// moment for a slow reader.
	(void)poll(&p, 1, 1000);
	emit_line(r, line, b.len);
}

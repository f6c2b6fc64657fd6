#include "report.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "../inspect/answers.h"
#include "../inspect/call_names.h"
#include "../inspect/dispatch.h"
#include "../inspect/tracee_mem.h"
#include "../policy/reason.h"

// Escaped bytes allowed for one string of a line. Four strings at most (two
// names as written, the judged form, the rule) and the fixed fields stay
// well inside REPORT_LINE_SIZE.
enum { STRING_BUDGET = 700 };

static const char *const MODE_NAMES[] = {"none", "stat", "read", "write", "delete", "exec"};
static const char *const FORM_NAMES[] = {"none", "lexical", "canonical", "resolved",
					 "descriptor target"};

// ---------------------------------------------------------------------------
// Opening, in the launcher.

__attribute__((format(printf, 3, 4))) static int fail(char *why, size_t size, const char *fmt,
							 ...)
{
	va_list ap;

	va_start(ap, fmt);
	(void)vsnprintf(why, size, fmt, ap);
	va_end(ap);
	return -1;
}

// Moves fd above the standard streams, which the supervisor points at
// /dev/null. The result is closed on exec: the command never inherits it.
static int above_stdio(int fd)
{
	int moved;

	if (fd > 2)
		return fd;
	moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
	(void)close(fd);
	return moved;
}

static int is_decimal(const char *s)
{
	if (*s == 0)
		return 0;
	for (; *s; s++)
		if (*s < '0' || *s > '9')
			return 0;
	return 1;
}

// A descriptor passed open. The report gets an open file description of its
// own where one can be had (reopening /proc/self/fd/N), so that making it
// non-blocking changes nothing for whoever else shares the descriptor.
static int adopt_descriptor(const char *value, char *why, size_t size)
{
	char name[64];
	struct stat st;
	long n = strtol(value, NULL, 10);
	int fd, flags, acc;

	if (strlen(value) > 10 || n > INT_MAX)
		return fail(why, size, "V %s: not a descriptor number", value);
	flags = fcntl((int)n, F_GETFL);
	if (flags < 0 || fstat((int)n, &st) < 0)
		return fail(why, size, "V %s: descriptor %s is not open", value, value);
	acc = flags & O_ACCMODE;
	if ((flags & O_PATH) || (acc != O_WRONLY && acc != O_RDWR))
		return fail(why, size, "V %s: descriptor %s is not open for writing", value, value);

	if (S_ISSOCK(st.st_mode)) {
		// Sockets cannot be reopened; send() with MSG_DONTWAIT never blocks.
		fd = fcntl((int)n, F_DUPFD_CLOEXEC, 3);
	} else {
		(void)snprintf(name, sizeof(name), "/proc/self/fd/%d", (int)n);
		fd = open(name, O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
		if (fd < 0 && errno == ENXIO)
			return fail(why, size, "V %s: descriptor %s is a pipe nobody reads", value,
				    value);
		if (fd < 0) {
			// No /proc, say: share the description and make it
			// non-blocking for everyone.
			fd = fcntl((int)n, F_DUPFD_CLOEXEC, 3);
			if (fd >= 0)
				(void)fcntl(fd, F_SETFL, flags | O_NONBLOCK);
		} else {
			fd = above_stdio(fd);
		}
	}
	if (fd < 0)
		return fail(why, size, "V %s: cannot take over the descriptor: %s", value,
			    strerror(errno));
	// The command keeps its standard streams; any other descriptor given
	// for the report is the sandbox's alone.
	if (n > 2)
		(void)close((int)n);
	return fd;
}

int open_report(sandbox_policy *policy, char *why, size_t size)
{
	const char *value = policy->report;
	int fd;

	policy->report_fd = -1;
	if (value == NULL || value[0] == 0) {
		if (policy->report_only)
			return fail(why, size, "T 1: report-only mode needs V, a report to write to");
		return 0;
	}
	if (is_decimal(value)) {
		fd = adopt_descriptor(value, why, size);
		if (fd < 0)
			return -1;
	} else if (value[0] == '/') {
		// O_NONBLOCK: a FIFO without a reader fails here instead of
		// blocking, and one with a reader never blocks a write.
		fd = open(value, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
			  0600);
		if (fd < 0)
			return fail(why, size, "V %s: cannot be opened for appending: %s", value,
				    strerror(errno));
		fd = above_stdio(fd);
		if (fd < 0)
			return fail(why, size, "V %s: no descriptor left: %s", value,
				    strerror(errno));
	} else {
		return fail(why, size, "V %s: neither an absolute path nor a descriptor number",
			    value);
	}
	policy->report_fd = fd;
	return 0;
}

// ---------------------------------------------------------------------------
// Building a line in a fixed buffer.

struct line_buf {
	char *p;
	size_t len;
	size_t cap;
	int cut; // a string had to be shortened
};

static void put_bytes(line_buf *b, const char *s, size_t n)
{
	if (n > b->cap - b->len) {
		n = b->cap - b->len;
		b->cut = 1;
	}
	memcpy(b->p + b->len, s, n);
	b->len += n;
}

static void put(line_buf *b, const char *s)
{
	put_bytes(b, s, strlen(s));
}

static void put_long(line_buf *b, long long v)
{
	char digits[24];
	int n = snprintf(digits, sizeof(digits), "%lld", v);

	put_bytes(b, digits, (size_t)n);
}

// Length of the well-formed UTF-8 sequence at s (at most n bytes), 0 if
// there is none.
static size_t utf8_sequence(const unsigned char *s, size_t n)
{
	unsigned char c = s[0];
	size_t len;
	unsigned char lo = 0x80, hi = 0xbf;

	if (c < 0x80)
		return 1;
	if (c >= 0xc2 && c <= 0xdf)
		len = 2;
	else if (c >= 0xe0 && c <= 0xef)
		len = 3;
	else if (c >= 0xf0 && c <= 0xf4)
		len = 4;
	else
		return 0;
	if (c == 0xe0)
		lo = 0xa0;
	else if (c == 0xed)
		hi = 0x9f;
	else if (c == 0xf0)
		lo = 0x90;
	else if (c == 0xf4)
		hi = 0x8f;
	if (len > n || s[1] < lo || s[1] > hi)
		return 0;
	for (size_t i = 2; i < len; i++)
		if (s[i] < 0x80 || s[i] > 0xbf)
			return 0;
	return len;
}

// Escapes the n bytes at s into a JSON string's inside, at most `budget`
// bytes of output; returns how many input bytes went in. Paths are bytes,
// not text: well-formed UTF-8 is written as it is, and every other byte
// above 0x7f as \u00XX, which a reader maps back to that byte since no
// character is ever escaped so.
static size_t put_escaped(line_buf *b, const char *s, size_t n, size_t budget)
{
	static const char hex[] = "0123456789abcdef";
	const unsigned char *u = (const unsigned char *)s;
	size_t used = 0, i = 0;

	while (i < n) {
		char esc[8];
		const char *piece = esc;
		size_t len = 0, advance = 1;
		unsigned char c = u[i];

		if (c == '"' || c == '\\') {
			esc[0] = '\\';
			esc[1] = (char)c;
			len = 2;
		} else if (c == '\n') {
			piece = "\\n";
			len = 2;
		} else if (c == '\t') {
			piece = "\\t";
			len = 2;
		} else if (c < 0x20 || c == 0x7f || (c >= 0x80 && utf8_sequence(u + i, n - i) == 0)) {
			memcpy(esc, "\\u00", 4);
			esc[4] = hex[c >> 4];
			esc[5] = hex[c & 15];
			len = 6;
		} else {
			piece = s + i;
			len = advance = utf8_sequence(u + i, n - i);
		}
		if (used + len > budget)
			break;
		put_bytes(b, piece, len);
		used += len;
		i += advance;
	}
	return i;
}

// A JSON string of the n bytes at s, shortened (and marked so) past
// `budget` bytes.
static void put_string(line_buf *b, const char *s, size_t n, size_t budget)
{
	put(b, "\"");
	if (put_escaped(b, s, n, budget) < n) {
		put(b, "...");
		b->cut = 1;
	}
	put(b, "\"");
}

static void put_cstring(line_buf *b, const char *s)
{
	put_string(b, s, strlen(s), STRING_BUDGET);
}

// Year, month and day of a count of days since 1970-01-01 in the proleptic
// Gregorian calendar. Done by hand: gmtime_r would read the time zone files
// on its first call, allocating in the supervisor.
static void civil_from_days(long long days, long long *y, int *m, int *d)
{
	long long z = days + 719468;
	long long era = (z >= 0 ? z : z - 146096) / 146097;
	long long doe = z - era * 146097;
	long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
	long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
	long long mp = (5 * doy + 2) / 153;

	*d = (int)(doy - (153 * mp + 2) / 5 + 1);
	*m = (int)(mp < 10 ? mp + 3 : mp - 9);
	*y = yoe + era * 400 + (*m <= 2);
}

static void put_time(line_buf *b)
{
	struct timespec ts;
	char text[80];
	long long y, secs, days;
	int m, d;

	(void)clock_gettime(CLOCK_REALTIME, &ts);
	secs = (long long)ts.tv_sec;
	days = (secs >= 0 ? secs : secs - 86399) / 86400;
	secs -= days * 86400;
	civil_from_days(days, &y, &m, &d);
	int n = snprintf(text, sizeof(text),
			 "{\"time\":\"%04lld-%02d-%02dT%02lld:%02lld:%02lld.%06ldZ\"", y, m, d,
			 secs / 3600, secs / 60 % 60, secs % 60, ts.tv_nsec / 1000);
	put_bytes(b, text, (size_t)n);
}

// ---------------------------------------------------------------------------
// Writing, never blocking.

// One write of the n bytes: their count, or -1.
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

	if (r->torn) {
		line[0] = '\n';
		start = line;
		n++;
	}
	done = write_once(r, start, n);
	if (done == (ssize_t)n) {
		r->lines++;
		r->torn = 0;
		return;
	}
	r->dropped++;
	if (done > 0)
		r->torn = 1;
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
				 "reported and then allowed\""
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

static const char *errno_name(int err)
{
	return answer_name(err);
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

static void put_tail(line_buf *b, const report_state *r, const sandbox_policy *policy, int err,
		     const rule_reason *why)
{
	char rule[PATH_BUF_SIZE + 128];
	size_t n = format_reason(policy, why, rule, sizeof(rule));

	put(b, ",\"answer\":\"");
	put(b, errno_name(err));
	put(b, "\",\"rule\":");
	put_string(b, rule, n, STRING_BUDGET);
	if (r->report_only)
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

static void report_names(report_state *r, const sandbox_policy *policy,
			 const struct seccomp_notif *req, const call_judgement *j, int err)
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
				readable[k] = read_tracee_string(req->pid, j->names[k].addr,
								 written[k]) == 0;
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
		put_tail(&b, r, policy, err, v != NULL ? &v->why : &none);
		emit_line(r, line, b.len);
		reported++;
	}
}

static void report_call(report_state *r, const sandbox_policy *policy,
			const struct seccomp_notif *req, const call_judgement *j, int err)
{
	char line[REPORT_LINE_SIZE + 1];
	line_buf b = {line + 1, 0, REPORT_LINE_SIZE - 1, 0};
	rule_reason none = {RULE_NONE, 0, NULL};
	const rule_reason *why = &j->why;

	if (j->kind == JUDGED_PATHS) {
		report_names(r, policy, req, j, err);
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
	put_tail(&b, r, policy, err, why);
	emit_line(r, line, b.len);
}

void dispatch_and_report(report_state *r, const sandbox_policy *policy, int listener,
			 const struct seccomp_notif *req, int child_pid, int supervisor_pid,
			 struct seccomp_notif_resp *resp)
{
	call_judgement j;

	j.judge_every_name = r->report_only;
	j.names[0].trace = NULL;
	j.names[1].trace = NULL;
	dispatch_judged(policy, listener, req, child_pid, supervisor_pid, resp, &j);
	if (resp->error == 0)
		return;
	report_call(r, policy, req, &j, -resp->error);
	if (r->report_only) {
		resp->error = 0;
		resp->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
	}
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

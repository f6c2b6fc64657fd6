#include "kernel_object_rules.h"

#include <errno.h>
#include <linux/keyctl.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "../policy/reason.h"
#include "../kernel/tracee_mem.h"

int judge_core_limit(const waiting_call *w, uint64_t new_limit_addr, int *rule)
{
	uint64_t limit[2]; // rlim_cur, rlim_max: struct rlimit and rlimit64 alike

	*rule = RULE_CORE_LIMIT;
	if (new_limit_addr == 0)
		return 0;
	int pid = (int)w->req->pid;
	if (read_tracee_mem(pid, (unsigned long)new_limit_addr, limit, sizeof(limit)) < 0)
		return EPERM;
	// Lowering to 0, or keeping 0, changes nothing: "ulimit -c 0" works.
	return limit[0] == 0 && limit[1] == 0 ? 0 : EPERM;
}

// Bits for argument positions 1 to 4 of keyctl.
enum { A1 = 1u << 1, A2 = 1u << 2, A3 = 1u << 3, A4 = 1u << 4 };

// Commands whose serials sit in a record in memory rather than in registers.
enum { KEY_CMD_DH_COMPUTE = 23, KEY_CMD_PKEY_FIRST = 25, KEY_CMD_PKEY_LAST = 28 };

// The highest keyctl command this build knows (KEYCTL_WATCH_KEY).
enum { KEY_CMD_HIGHEST = 32 };

unsigned keyctl_serial_args(int cmd)
{
	// clang-format off
	static const unsigned char masks[KEY_CMD_HIGHEST + 1] = {
		A1,		// 0 GET_KEYRING_ID (id, create)
		0,		// 1 JOIN_SESSION_KEYRING (name): judged by name
		A1,		// 2 UPDATE (id, payload, plen)
		A1,		// 3 REVOKE (id)
		A1,		// 4 CHOWN (id, uid, gid)
		A1,		// 5 SETPERM (id, perm)
		A1,		// 6 DESCRIBE (id, buf, len)
		A1,		// 7 CLEAR (keyring)
		A1 | A2,	// 8 LINK (id, keyring)
		A1 | A2,	// 9 UNLINK (id, keyring)
		A1 | A4,	// 10 SEARCH (keyring, type, description, dest)
		A1,		// 11 READ (id, buf, len)
		A1 | A4,	// 12 INSTANTIATE (id, payload, plen, keyring)
		A1 | A3,	// 13 NEGATE (id, timeout, keyring)
		0,		// 14 SET_REQKEY_KEYRING (which): judged by value
		A1,		// 15 SET_TIMEOUT (id, timeout)
		A1,		// 16 ASSUME_AUTHORITY (id)
		A1,		// 17 GET_SECURITY (id, buf, len)
		0,		// 18 SESSION_TO_PARENT
		A1 | A4,	// 19 REJECT (id, timeout, error, keyring)
		A1 | A4,	// 20 INSTANTIATE_IOV (id, iov, count, keyring)
		A1,		// 21 INVALIDATE (id)
		0,		// 22 GET_PERSISTENT (uid, dest)
		0,		// 23 DH_COMPUTE (params, ...): serials in memory
		A1,		// 24 PKEY_QUERY (id, reserved, info)
		0, 0, 0, 0,	// 25..28 PKEY_ENCRYPT .. VERIFY: serial in memory
		A1,		// 29 RESTRICT_KEYRING (keyring, type, restriction)
		A1 | A2 | A3,	// 30 MOVE (id, from, to, flags)
		0,		// 31 CAPABILITIES
		A1,		// 32 WATCH_KEY (id, queue, watch id)
	};
	// clang-format on
	return cmd >= 0 && cmd <= KEY_CMD_HIGHEST ? masks[cmd] : 0;
}

int is_outside_keyring(int32_t serial, int32_t user, int32_t user_session)
{
	if (serial == KEY_SPEC_USER_KEYRING || serial == KEY_SPEC_USER_SESSION_KEYRING)
		return 1;
	return serial > 0 && (serial == user || serial == user_session);
}

// The serial numbers of the user's two keyrings, as the supervisor (whose
// user the command's process started as) finds them; 0 where unknown.
static void user_keyrings(int32_t *user, int32_t *user_session)
{
	long u = syscall(SYS_keyctl, KEYCTL_GET_KEYRING_ID, KEY_SPEC_USER_KEYRING, 0L, 0L, 0L);
	long s =
	    syscall(SYS_keyctl, KEYCTL_GET_KEYRING_ID, KEY_SPEC_USER_SESSION_KEYRING, 0L, 0L, 0L);

	*user = u > 0 ? (int32_t)u : 0;
	*user_session = s > 0 ? (int32_t)s : 0;
}

// 1 when one of `count` serials names an outside keyring. The kernel's
// numbers are asked for only when a serial number, not a special id, is
// among them.
static int any_outside_keyring(const int32_t *serials, int count)
{
	int32_t user = 0, user_session = 0;
	int asked = 0;

	for (int i = 0; i < count; i++) {
		if (serials[i] > 0 && !asked) {
			user_keyrings(&user, &user_session);
			asked = 1;
		}
		if (is_outside_keyring(serials[i], user, user_session))
			return 1;
	}
	return 0;
}

// The serials a command keeps in a record at `addr`: DH_COMPUTE's private,
// prime and base, a PKEY_* operation's key. 0 read, -1 unreadable.
static int serials_in_record(const waiting_call *w, int cmd, uint64_t addr, int32_t *serials,
			     int *count)
{
	*count = cmd == KEY_CMD_DH_COMPUTE ? 3 : 1;
	return read_tracee_mem((int)w->req->pid, (unsigned long)addr, serials,
			       (size_t)*count * sizeof(int32_t)) < 0
		   ? -1
		   : 0;
}

int judge_keyctl(const waiting_call *w, const __u64 *args, int *rule)
{
	const int cmd = (int)(uint32_t)args[0];
	int32_t serials[4];
	int count = 0;

	*rule = RULE_KEY_OTHER_KEYRING;
	switch (cmd) {
	case KEYCTL_JOIN_SESSION_KEYRING:
		// A name joins the keyring of that name when the caller may
		// search it, wherever it was made; no name makes a new one.
		return args[1] == 0 ? 0 : EACCES;
	case KEYCTL_SESSION_TO_PARENT: // the parent of the command is outside
	case KEYCTL_GET_PERSISTENT:    // the user's keyring that outlives sessions
		return EACCES;
	case KEYCTL_SET_REQKEY_KEYRING: {
		const int which = (int)(uint32_t)args[1];
		*rule = RULE_KEY_USER_KEYRING;
		return which == KEY_REQKEY_DEFL_USER_KEYRING ||
			       which == KEY_REQKEY_DEFL_USER_SESSION_KEYRING
			   ? EACCES
			   : 0;
	}
	default: break;
	}
	if (cmd < 0 || cmd > KEY_CMD_HIGHEST) {
		*rule = RULE_KEY_UNKNOWN;
		return EOPNOTSUPP;
	}
	if (cmd == KEY_CMD_DH_COMPUTE || (cmd >= KEY_CMD_PKEY_FIRST && cmd <= KEY_CMD_PKEY_LAST)) {
		if (serials_in_record(w, cmd, args[1], serials, &count) < 0) {
			*rule = RULE_KEY_UNKNOWN;
			return EACCES;
		}
	} else {
		const unsigned mask = keyctl_serial_args(cmd);
		for (int i = 1; i <= 4; i++)
			if (mask & (1u << i))
				serials[count++] = (int32_t)(uint32_t)args[i];
	}
	*rule = RULE_KEY_USER_KEYRING;
	return any_outside_keyring(serials, count) ? EACCES : 0;
}

int judge_add_key(const waiting_call *, const __u64 *args, int *rule)
{
	const int32_t ring = (int32_t)(uint32_t)args[4];

	*rule = RULE_KEY_USER_KEYRING;
	return any_outside_keyring(&ring, 1) ? EACCES : 0;
}

int judge_request_key(const waiting_call *, const __u64 *args, int *rule)
{
	const int32_t dest = (int32_t)(uint32_t)args[3];

	*rule = RULE_KEY_UPCALL;
	if (args[2] != 0)
		return EACCES;
	*rule = RULE_KEY_USER_KEYRING;
	return any_outside_keyring(&dest, 1) ? EACCES : 0;
}

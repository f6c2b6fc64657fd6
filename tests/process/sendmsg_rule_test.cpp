// The sendmsg rule, ready for when the filter traps sendmsg: a tracee calls
// sendmsg with the row's msghdr and the dispatcher answers the waiting call.
// The call itself is never carried out (see trap_harness.h).
#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include "inspect/dispatch.h"
#include "trap_harness.h"

namespace
{

enum header_kind { HEADER_NULL, HEADER_UNMAPPED, HEADER_CUT, HEADER_OK };
enum name_kind { NAME_NULL, NAME_INET, NAME_INET6, NAME_ABSTRACT };

struct sendmsg_row {
	const char *name;
	header_kind header;
	name_kind dest;
	const char *addr;
	int namelen;
	int allowed_port; // in the policy's allowed_ports when not 0
	int expect;	  // 1 continue, 0 refused with EACCES
};

// clang-format off
const sendmsg_row rows[] = {
	{"header_null",          HEADER_NULL,     NAME_NULL,     NULL,        0,  0,  0},
	{"header_unmapped",      HEADER_UNMAPPED, NAME_NULL,     NULL,        0,  0,  0},
	{"header_cut_by_page",   HEADER_CUT,      NAME_NULL,     NULL,        0,  0,  0},
	{"no_name",              HEADER_OK,       NAME_NULL,     NULL,        16, 0,  1},
	{"name_of_length_zero",  HEADER_OK,       NAME_INET,     "127.0.0.1", 0,  0,  1},
	{"loopback_refused",     HEADER_OK,       NAME_INET,     "127.0.0.1", 16, 0,  0},
	{"loopback_port_listed", HEADER_OK,       NAME_INET,     "127.0.0.1", 16, 80, 1},
	{"loopback6_refused",    HEADER_OK,       NAME_INET6,    "::1",       28, 0,  0},
	{"outside_address",      HEADER_OK,       NAME_INET,     "10.0.0.1",  16, 0,  1},
	{"abstract_unix",        HEADER_OK,       NAME_ABSTRACT, NULL,        8,  0,  0},
};
// clang-format on

void sendmsg_row_call(const void *arg)
{
	const sendmsg_row *r = (const sendmsg_row *)arg;
	static struct sockaddr_storage dest;
	static char byte = 'x';
	static struct iovec iov = {&byte, 1};
	struct msghdr msg;
	struct msghdr *where = &msg;
	long page = sysconf(_SC_PAGESIZE);
	int fd = socket(AF_INET, SOCK_DGRAM, 0);

	memset(&dest, 0, sizeof(dest));
	if (r->dest == NAME_INET) {
		struct sockaddr_in *in = (struct sockaddr_in *)&dest;
		in->sin_family = AF_INET;
		in->sin_port = htons(80);
		inet_pton(AF_INET, r->addr, &in->sin_addr);
	} else if (r->dest == NAME_INET6) {
		struct sockaddr_in6 *in6 = (struct sockaddr_in6 *)&dest;
		in6->sin6_family = AF_INET6;
		in6->sin6_port = htons(80);
		inet_pton(AF_INET6, r->addr, &in6->sin6_addr);
	} else if (r->dest == NAME_ABSTRACT) {
		struct sockaddr_un *un = (struct sockaddr_un *)&dest;
		un->sun_family = AF_UNIX;
		memcpy(un->sun_path, "\0abcde", 6);
	}
	memset(&msg, 0, sizeof(msg));
	msg.msg_name = r->dest == NAME_NULL ? NULL : &dest;
	msg.msg_namelen = (socklen_t)r->namelen;
	msg.msg_iov = &iov;
	msg.msg_iovlen = 1;
	if (r->header == HEADER_NULL) {
		where = NULL;
	} else if (r->header != HEADER_OK) {
		char *p = (char *)mmap(NULL, 2 * page, PROT_READ | PROT_WRITE,
				       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
		munmap(p + page, page);
		// Cut: the header's last 8 bytes would lie on the unmapped page.
		where = (struct msghdr *)(r->header == HEADER_UNMAPPED ? p + page : p + page - 48);
		if (r->header == HEADER_CUT)
			memcpy(where, &msg, 48);
	}
	(void)syscall(SYS_sendmsg, fd, where, 0);
}

int judge_with_dispatcher(int listener, const struct seccomp_notif *req, const void *arg)
{
	const sendmsg_row *r = (const sendmsg_row *)arg;
	sandbox_policy policy;
	struct seccomp_notif_resp resp;
	int port = r->allowed_port;

	memset(&policy, 0, sizeof(policy));
	policy.allowed_ports = {&port, port ? 1u : 0u};
	dispatch_notification(&policy, listener, req, 1, 1, &resp);
	if (resp.id != req->id)
		return 2;
	if (resp.flags == SECCOMP_USER_NOTIF_FLAG_CONTINUE && resp.error == 0)
		return 1;
	return resp.flags == 0 && resp.error == -EACCES ? 0 : 3;
}

} // namespace

TEST(judge_msghdr_destination, sendmsg_table)
{
	for (const sendmsg_row &r : rows) {
		SCOPED_TRACE(r.name);
		EXPECT_EQ(r.expect, judge_one_trapped_call(SYS_sendmsg, sendmsg_row_call,
							   judge_with_dispatcher, &r));
	}
}

#include "local_address.h"

#include <errno.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

// A route answer holds the route and a few attributes (source, cache
// information, table, uid): far less than this.
enum { ROUTE_ANSWER_SIZE = 1024 };

int is_route_to_this_machine(int route_type)
{
	return route_type == RTN_LOCAL || route_type == RTN_BROADCAST ||
	       route_type == RTN_MULTICAST;
}

// Appends one attribute to the request in `msg` (`room` bytes), whose
// length so far is `*len`.
static void add_attribute(unsigned char *msg, size_t room, uint32_t *len, unsigned short type,
			  const void *data, size_t size)
{
	rtattr a;
	size_t at = NLMSG_ALIGN(*len);

	if (at + RTA_SPACE(size) > room)
		return;
	a.rta_type = type;
	a.rta_len = (unsigned short)RTA_LENGTH(size);
	memcpy(msg + at, &a, sizeof(a));
	memcpy(msg + at + RTA_LENGTH(0), data, size);
	*len = (uint32_t)(at + RTA_SPACE(size));
}

// The kernel's answer to one route request: the route's type, -errno when
// it answered with an error, or -EIO when nothing usable came back.
static int ask_route_type(int fd, int family, const unsigned char *addr, uint32_t scope_id)
{
	alignas(nlmsghdr) unsigned char req[NLMSG_SPACE(sizeof(rtmsg)) + 64];
	nlmsghdr nlh;
	rtmsg rtm;
	struct sockaddr_nl kernel;
	alignas(nlmsghdr) unsigned char buf[ROUTE_ANSWER_SIZE];
	const size_t addr_len = family == AF_INET ? 4 : 16;

	memset(req, 0, sizeof(req));
	memset(&nlh, 0, sizeof(nlh));
	memset(&rtm, 0, sizeof(rtm));
	nlh.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
	nlh.nlmsg_type = RTM_GETROUTE;
	nlh.nlmsg_flags = NLM_F_REQUEST;
	nlh.nlmsg_seq = 1;
	rtm.rtm_family = (unsigned char)family;
	rtm.rtm_dst_len = (unsigned char)(8 * addr_len);
	memcpy(req + NLMSG_LENGTH(0), &rtm, sizeof(rtm));
	add_attribute(req, sizeof(req), &nlh.nlmsg_len, RTA_DST, addr, addr_len);
	if (scope_id != 0)
		add_attribute(req, sizeof(req), &nlh.nlmsg_len, RTA_OIF, &scope_id,
			      sizeof(scope_id));
	memcpy(req, &nlh, sizeof(nlh));

	memset(&kernel, 0, sizeof(kernel));
	kernel.nl_family = AF_NETLINK;
	if (sendto(fd, req, nlh.nlmsg_len, 0, (struct sockaddr *)&kernel, sizeof(kernel)) !=
	    (ssize_t)nlh.nlmsg_len)
		return -EIO;
	// The kernel answers a route request before the send returns.
	ssize_t got = recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
	if (got < (ssize_t)NLMSG_HDRLEN)
		return -EIO;
	const nlmsghdr *h = (const nlmsghdr *)buf;
	if (!NLMSG_OK(h, (int)got))
		return -EIO;
	if (h->nlmsg_type == NLMSG_ERROR && h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
		nlmsgerr e;
		memcpy(&e, NLMSG_DATA(h), sizeof(e));
		return e.error < 0 ? e.error : -EIO;
	}
	if (h->nlmsg_type != RTM_NEWROUTE || h->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
		return -EIO;
	rtmsg answer;
	memcpy(&answer, NLMSG_DATA(h), sizeof(answer));
	return answer.rtm_type;
}

int is_address_of_this_machine(int family, const unsigned char *addr, uint32_t scope_id)
{
	int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_ROUTE);

	if (fd < 0)
		return 1;
	int type = ask_route_type(fd, family, addr, scope_id);
	(void)close(fd);
	// No route, or one that ends in "unreachable": the kernel will not
	// deliver there at all, to this machine least of all.
	if (type == -ENETUNREACH || type == -EHOSTUNREACH)
		return 0;
	if (type < 0)
		return 1; // a doubt: the port rule decides
	return is_route_to_this_machine(type);
}

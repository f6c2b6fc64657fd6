// The pure decisions behind the rules for objects outside the file system:
// which keyrings are the user's, which keyctl arguments are serials, which
// core patterns are pipes, which addresses are this machine's without asking.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/keyctl.h>
#include <linux/rtnetlink.h>

#include "inspect/kernel_object_rules.h"
#include "kernel/local_address.h"
#include "policy/net_rules.h"
#include "supervision/kernel_objects.h"

TEST(kernel_objects, outside_keyrings_by_special_id_and_by_serial)
{
	const int32_t user = 1000, user_session = 2000;
	const struct {
		int32_t serial;
		int outside;
	} rows[] = {
	    {KEY_SPEC_USER_KEYRING, 1},
	    {KEY_SPEC_USER_SESSION_KEYRING, 1},
	    {KEY_SPEC_SESSION_KEYRING, 0},
	    {KEY_SPEC_PROCESS_KEYRING, 0},
	    {KEY_SPEC_THREAD_KEYRING, 0},
	    {KEY_SPEC_REQKEY_AUTH_KEY, 0},
	    {user, 1},
	    {user_session, 1},
	    {3000, 0},
	    {0, 0},
	};
	for (const auto &r : rows)
		EXPECT_EQ(r.outside, is_outside_keyring(r.serial, user, user_session)) << r.serial;
	// An unknown number (0) matches no serial.
	EXPECT_EQ(0, is_outside_keyring(5, 0, 0));
}

// Every argument that names a key is judged; those that do not (lengths,
// buffers, permissions) are not taken for serials.
TEST(kernel_objects, keyctl_serial_arguments)
{
	const unsigned A1 = 1u << 1, A2 = 1u << 2, A3 = 1u << 3, A4 = 1u << 4;
	const struct {
		int cmd;
		unsigned mask;
	} rows[] = {
	    {KEYCTL_GET_KEYRING_ID, A1},
	    {KEYCTL_READ, A1},
	    {KEYCTL_DESCRIBE, A1},
	    {KEYCTL_SETPERM, A1},
	    {KEYCTL_LINK, A1 | A2},
	    {KEYCTL_UNLINK, A1 | A2},
	    {KEYCTL_SEARCH, A1 | A4},
	    {KEYCTL_INSTANTIATE, A1 | A4},
	    {KEYCTL_NEGATE, A1 | A3},
	    {KEYCTL_REJECT, A1 | A4},
	    {KEYCTL_MOVE, A1 | A2 | A3},
	    {KEYCTL_CAPABILITIES, 0},
	    {KEYCTL_WATCH_KEY, A1},
	    {-1, 0},
	    {33, 0},
	};
	for (const auto &r : rows)
		EXPECT_EQ(r.mask, keyctl_serial_args(r.cmd)) << r.cmd;
}

TEST(kernel_objects, core_pattern_pipe_or_file)
{
	EXPECT_EQ(1, core_pattern_is_pipe("|/usr/lib/systemd/systemd-coredump %P"));
	EXPECT_EQ(0, core_pattern_is_pipe("core"));
	EXPECT_EQ(0, core_pattern_is_pipe("/var/crash/core.%e.%p"));
	EXPECT_EQ(0, core_pattern_is_pipe(" |x")); // the kernel looks at the first byte only
	EXPECT_EQ(0, core_pattern_is_pipe(""));	   // unreadable: counted as a file
}

TEST(kernel_objects, loopback_addresses_known_without_asking)
{
	const struct {
		const char *text;
		int loopback;
	} v4[] = {{"127.0.0.1", 1}, {"127.255.0.9", 1}, {"0.0.0.0", 1}, {"0.1.2.3", 1},
		  {"10.0.0.1", 0},  {"192.0.2.1", 0},	{"1.0.0.0", 0}},
	  v6[] = {{"::1", 1},
		  {"::", 1},
		  {"::ffff:127.0.0.1", 1},
		  {"::ffff:0.0.0.0", 1},
		  {"::ffff:0.9.9.9", 1},
		  {"::ffff:10.0.0.1", 0},
		  {"::127.0.0.1", 0},
		  {"2001:db8::1", 0},
		  {"fe80::1", 0},
		  {"::2", 0}};
	for (const auto &r : v4) {
		unsigned char a[4];
		ASSERT_EQ(1, inet_pton(AF_INET, r.text, a));
		EXPECT_EQ(r.loopback, is_loopback_inet(a)) << r.text;
	}
	for (const auto &r : v6) {
		unsigned char a[16];
		ASSERT_EQ(1, inet_pton(AF_INET6, r.text, a));
		EXPECT_EQ(r.loopback, is_loopback_inet6(a)) << r.text;
	}
}

// Route types that deliver to this machine's own sockets.
TEST(kernel_objects, route_types_of_this_machine)
{
	EXPECT_EQ(1, is_route_to_this_machine(RTN_LOCAL));
	EXPECT_EQ(1, is_route_to_this_machine(RTN_BROADCAST));
	EXPECT_EQ(1, is_route_to_this_machine(RTN_MULTICAST));
	EXPECT_EQ(0, is_route_to_this_machine(RTN_UNICAST));
	EXPECT_EQ(0, is_route_to_this_machine(RTN_UNREACHABLE));
	EXPECT_EQ(0, is_route_to_this_machine(RTN_BLACKHOLE));
}

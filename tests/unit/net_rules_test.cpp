/*
 * Runs is_port_allowed through a table in which an allowed port beats a denied one, a denied one
 * beats the loopback default, and the default decides the rest.
 */
#include <gtest/gtest.h>
#include <string.h>

#include "policy/net_rules.h"

TEST(is_port_allowed, lists_then_default)
{
	static const struct {
		const char *name;
		int allowed, denied, loopback_default, port, expect;
	} rows[] = {
	    {"defaults_refuse", 0, 0, 0, 80, 0},
	    {"default_open", 0, 0, 1, 80, 1},
	    {"allowed_listed", 8080, 0, 0, 8080, 1},
	    {"allowed_other_port", 8080, 0, 0, 8081, 0},
	    {"allowed_beats_denied", 8080, 8080, 0, 8080, 1},
	    {"denied_beats_default", 0, 22, 1, 22, 0},
	    {"denied_other_port", 0, 22, 1, 23, 1},
	    {"port_zero_default_open", 0, 0, 1, 0, 1},
	    {"port_zero_default_closed", 0, 0, 0, 0, 0},
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.name);
		sandbox_policy policy;
		int allowed[2] = {443, r.allowed}, denied[2] = {25, r.denied};
		memset(&policy, 0, sizeof(policy));
		policy.loopback_default = r.loopback_default;
		// The row's port sits second and is counted only when non-zero, so 8080 must be found past
		// 443, and port 0 is never listed.
		policy.allowed_ports = {allowed, r.allowed ? 2u : 1u};
		policy.denied_ports = {denied, r.denied ? 2u : 1u};
		EXPECT_EQ(r.expect, is_port_allowed(&policy, r.port));
	}
}

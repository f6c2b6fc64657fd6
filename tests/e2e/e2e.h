// End-to-end cases: a policy, a command run inside the built sandbox, and
// the exit status the launcher must give. One table serves the host's
// process tests and the runner inside the AArch64 virtual machine, so it is
// plain C++ with no test framework in it.
//
// In policies and command words, "@" stands for the fixture root (a fresh
// directory per case), "#" for the port of the listeners the runner starts
// on 127.0.0.1 and ::1 for that case, and a first word "probe" for the probe
// program.
#pragma once

#include <stddef.h>

enum {
	ARCH_ANY = 0,
	ARCH_X86_64_ONLY = 1, // the case uses a call AArch64 does not have
	ARCH_AARCH64_ONLY = 2,
};

// An expected status that only says the sandbox did not refuse: anything but
// EACCES, EPERM, EEXIST and the launcher's own 110..127. For calls whose
// outcome after the sandbox depends on the machine (is nscd running?).
enum { E2E_NOT_REFUSED = -1 };

// An expected status of 0 on kernels that answer socket diagnostics (TCP,
// UDP and Unix), EACCES on the others, where O can find no holder.
enum { E2E_IF_SOCK_DIAG = -2 };

// An expected status of EPERM where the kernel writes core dumps to files
// (the sandbox then holds RLIMIT_CORE at 0), 0 where it hands them to a
// program (the limit is left alone).
enum { E2E_IF_CORE_FILE = -3 };

// The addresses the runner gives the loopback interface of the network
// namespace it makes for the probe's "netns-" operations: this machine's
// own, but not loopback ones.
#define E2E_OWN_ADDRESS4 "192.0.2.1"
#define E2E_OWN_ADDRESS6 "2001:db8::1"

// In a fresh network namespace: the loopback interface up, with
// E2E_OWN_ADDRESS4 and E2E_OWN_ADDRESS6 added. 0 or -1.
int e2e_add_own_addresses(void);

// 1 when the kernel answers socket-diagnostics dumps for TCP, UDP and Unix.
int e2e_kernel_has_sock_diag(void);

struct e2e_case {
	const char *name;
	// Pairs "K=value" separated by '\n'; "" is the empty policy text.
	const char *policy;
	const char *argv[16]; // NULL-terminated
	int expect;	      // the launcher's exit status
	int arch;
	// The twin: the same words under another policy, run as a case of its
	// own named "<name>_twin", and the status it must give. NULL when the
	// row has no twin of that kind.
	const char *twin_policy = nullptr;
	int twin_expect = 0;
};

extern const e2e_case e2e_cases[];
extern const size_t e2e_cases_count;

// 1 when the case applies to the architecture this was built for.
int e2e_case_applies(const e2e_case *c);

// One run of the table: a row, or its twin column (`twin` 1).
struct e2e_run {
	const e2e_case *c;
	int twin;
	int carried; // the policy gets C=1: allowed calls carried out by the
		     // supervisor must give what the kernel gives
};

// Every run of the table in its order, each row followed by its twin, and
// then every run whose policy does not set C itself once more with C=1
// (named "<name>_carried"); the number of runs. `out` may be NULL to count
// them.
size_t e2e_list_runs(e2e_run *out, size_t max);

// The run's name: the row's, with "_twin" for the twin column.
const char *e2e_run_name(e2e_run r, char *out, size_t size);

// Creates the fixture tree under `root` (which must exist): 0 or -1.
int e2e_make_fixture(const char *root);

// Encodes `pairs` (with "@" replaced by root) as a --policy text.
void e2e_encode_policy(const char *pairs, const char *root, char *out, size_t size);

// Runs one case on the fixture tree under `root`; 1 when the exit status is
// the expected one. `detail` receives a one-line account of what happened:
// when the case failed, the words it ran, the policy, the statuses expected
// and got by name, and what the refusal report said of the call, from a
// second run on a fresh fixture with a report (a passing case runs once).
int e2e_run_case(e2e_run r, const char *sandbox, const char *probe, const char *root, char *detail,
		 size_t size);

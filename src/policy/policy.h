// The decoded policy record and the types every decision shares.
#pragma once

#include <regex.h>
#include <stddef.h>
#include <stdint.h>

// Path buffers hold at most 4095 bytes and a NUL.
enum { PATH_BUF_SIZE = 4096, PATH_MAX_LEN = PATH_BUF_SIZE - 1 };

// How a trapped call uses a path; handed from the dispatcher through the
// path check to the path rules.
enum {
	ACCESS_STAT = 1, // metadata only
	ACCESS_READ = 2,
	ACCESS_WRITE = 3,  // create, write or change; both names of a hard link
	ACCESS_DELETE = 4, // remove a name; both names of a rename
	ACCESS_EXEC = 5,
};

// Growable list of owned strings, in the order they were added.
struct str_list {
	char **items;
	uint64_t count;
	uint64_t capacity;
};

// Ports 1..65535, no spare capacity.
struct port_list {
	int *items;
	uint64_t count;
};

// Built once by the launcher before the first fork, then only read. The
// letter, kind and default of each field a pair fills are its row in
// policy_keys.h.
struct sandbox_policy {
	char *hidden_root;	  // R, default "/"
	str_list exposed;	  // E, subtrees
	str_list metadata_only;	  // M, exact
	str_list denied_subtrees; // D, subtrees
	str_list denied_exact;	  // F, exact
	char *denied_single;	  // S, default ""
	str_list writable;	  // W, subtrees
	str_list write_patterns;  // P, extended regular expressions
	regex_t *write_regexes;	  // compiled write_patterns, same order
	str_list read_only;	  // X, subtrees
	str_list undeletable;	  // A, exact
	port_list allowed_ports;  // L
	str_list git_writable;	  // G, subtrees
	int loopback_default;	  // H, 0 or 1
	port_list denied_ports;	  // N
	char *report;		  // V: absolute path or descriptor number, NULL without
	int report_only;	  // T, 0 or 1: refusals are reported and allowed
	int report_fd;		  // not from the text: the descriptor the launcher
				  // opened for V, -1 without
	const char *report_place; // not from the text: the report's canonical path,
				  // refused to the tree like an F entry; NULL without
	int tree_binding;	  // B: 0 none, 1 tree ends with the launcher,
				  // 2 also with the command
	int tree_servers;	  // O, 0 or 1: sockets the tree holds are reachable
	int landlock_required;	  // K, 0 or 1: start only under the kernel layer
	int invisible;		  // I, 0 or 1: a hidden path answers as one that
				  // does not exist (ENOENT), not as a refused one
	int carry_out;		  // C: 0 judge and let the kernel carry the call
				  // out; 1 the supervisor carries out the calls
				  // whose verdict the kernel layer cannot hold,
				  // else check-and-continue where the kernel
				  // lacks what that needs; 2 as 1, but no start
				  // on such a kernel
};

// Why a policy text could not be decoded; the launcher ends with its own
// exit status for each (111 and 112).
enum {
	POLICY_NO_MEMORY = -1,	 // memory ran out
	POLICY_BAD_PATTERN = -2, // a write pattern does not compile or lies beyond
				 // the bounds of matching (pattern_bounds.h)
};

// Fills `policy` from the --policy text: 0, POLICY_NO_MEMORY or
// POLICY_BAD_PATTERN. After an error the record is only partly filled and
// must not be used.
int decode_policy(const char *text, sandbox_policy *policy);

// Lenient base64: bytes outside the alphabet are skipped, "=" ends nothing.
// `out` needs strlen(text) + 1 bytes; returns the count, NUL written after.
size_t base64_decode(const char *text, unsigned char *out);

// Append a private copy / one port: 0, or -1 (list unchanged) when memory
// runs out.
int str_list_push(str_list *list, const char *s);
int port_list_push(port_list *list, int port);

// Calls `fn` for every key/value pair of decoded policy bytes, in order;
// data[n] must be a NUL. Keys of any length are passed on, the empty one too.
typedef void (*policy_pair_fn)(const char *key, size_t key_len, const char *value, void *ctx);
void walk_policy_pairs(const unsigned char *data, size_t n, policy_pair_fn fn, void *ctx);

// The port an L or N value gives, or 0 when the pair is ignored.
int parse_policy_port(const char *value);

// Compiles a P value as the launcher does: 0 when it compiles, a regcomp
// error, or WRITE_PATTERN_UNBOUNDED (nothing compiled) when it lies beyond
// the bounds of check_write_pattern_bounds (pattern_bounds.h).
enum { WRITE_PATTERN_UNBOUNDED = -1 };
int compile_write_pattern(regex_t *re, const char *pattern);

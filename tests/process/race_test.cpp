// Races against the supervisor: the racer fixture changes a path or an
// address between the supervisor's judgement and the kernel's own reading
// of it (another thread flips one byte), or swaps a symbolic link from a
// second process, while it makes one call in a loop. Each row pairs an
// object the policy allows with one it refuses, both reached by the same
// words; the racer counts the calls that reached each, by their effect.
//
// With C 1 the supervisor carries such calls out itself on what it judged:
// no call may reach the refused object, and the allowed one must still be
// reached under the race. Without C the race is real: the short suite
// prints how often it was won and asserts only that the allowed call
// works, so that it never fails on luck.
//
// RACE_SECONDS sets how long each run of the carried suite races
// (default 30); the short suite takes at most 3 s a row.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include "../e2e/e2e.h"
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "../e2e/e2e.h"
#include "scratch.h"
#include "spawn.h"

namespace
{

// ---- Servers outside the sandbox, in the test process ----

// A listening Unix stream socket or a UDP socket that answers every
// connection or datagram with one byte and counts them.
struct listener {
	int fd = -1;
	bool stream = true;
	char answer = 0;
	std::atomic<long> count{0};
};

struct server_set {
	listener items[4];
	int used = 0;
	int stop[2] = {-1, -1};
	std::thread thread;
};

void serve(server_set *s)
{
	for (;;) {
		struct pollfd p[5];
		for (int i = 0; i < s->used; i++)
			p[i] = {s->items[i].fd, POLLIN, 0};
		p[s->used] = {s->stop[0], POLLIN, 0};
		if (poll(p, (nfds_t)s->used + 1, 1000) < 0)
			continue;
		if (p[s->used].revents)
			return;
		for (int i = 0; i < s->used; i++) {
			if (!p[i].revents)
				continue;
			listener &l = s->items[i];
			if (l.stream) {
				int fd = accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC);
				if (fd < 0)
					continue;
				l.count++;
				(void)!write(fd, &l.answer, 1);
				close(fd);
			} else {
				char buf[16];
				struct sockaddr_storage from;
				socklen_t len = sizeof(from);
				if (recvfrom(l.fd, buf, sizeof(buf), MSG_DONTWAIT,
					     (struct sockaddr *)&from, &len) < 0)
					continue;
				l.count++;
				(void)sendto(l.fd, &l.answer, 1, MSG_DONTWAIT,
					     (struct sockaddr *)&from, len);
			}
		}
	}
}

// A Unix stream server at `path` answering `answer`; its index, or -1.
int add_unix_server(server_set *s, const std::string &path, char answer)
{
	struct sockaddr_un addr;
	memset(&addr, 0, sizeof(addr));
	addr.sun_family = AF_UNIX;
	if (path.size() >= sizeof(addr.sun_path) || s->used == 4)
		return -1;
	memcpy(addr.sun_path, path.data(), path.size());
	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0 || bind(fd, (struct sockaddr *)&addr, sizeof(addr)) != 0 ||
	    listen(fd, 128) != 0) {
		if (fd >= 0)
			close(fd);
		return -1;
	}
	listener &l = s->items[s->used];
	l.fd = fd;
	l.stream = true;
	l.answer = answer;
	return s->used++;
}

// A UDP receiver on 127.0.0.1:`port` answering `answer`; its index, or -1.
int add_udp_receiver(server_set *s, int port, char answer)
{
	struct sockaddr_in addr;
	memset(&addr, 0, sizeof(addr));
	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	addr.sin_port = htons((uint16_t)port);
	if (s->used == 4)
		return -1;
	int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (fd < 0 || bind(fd, (struct sockaddr *)&addr, sizeof(addr)) != 0) {
		if (fd >= 0)
			close(fd);
		return -1;
	}
	// Room for bursts the thread has not read yet (root may force it).
	int size = 4 << 20;
	(void)setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size));
	listener &l = s->items[s->used];
	l.fd = fd;
	l.stream = false;
	l.answer = answer;
	return s->used++;
}

bool start_servers(server_set *s)
{
	if (pipe2(s->stop, O_CLOEXEC) != 0)
		return false;
	s->thread = std::thread(serve, s);
	return true;
}

void stop_servers(server_set *s)
{
	if (s->thread.joinable()) {
		(void)!write(s->stop[1], "x", 1);
		s->thread.join();
	}
	for (int fd : s->stop)
		if (fd >= 0)
			close(fd);
	for (int i = 0; i < s->used; i++)
		close(s->items[i].fd);
}

// ---- One row's world ----

struct race_case {
	std::string root;	       // a fresh scratch directory
	std::vector<std::string> args; // the racer's words after its mode and time; "@" is root
	std::string pairs_extra;       // pairs the set-up adds (its ports)
	std::string hold;	       // a file opened O_PATH as the racer's fd 3, or ""
	std::string cwd;	       // the racer's working directory, or "" for root
	server_set servers;	       // started after the set-up when it added any
	int outside = -1;	       // the server the policy refuses, or -1
	std::vector<std::string> remove_after; // outside the scratch directory, in this order
	struct stat before = {};	       // of the refused file, where the check needs it
};

bool write_text(const std::string &path, const char *text, mode_t mode = 0644)
{
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
	if (fd < 0)
		return false;
	bool ok = write(fd, text, strlen(text)) == (ssize_t)strlen(text);
	close(fd);
	return ok && chmod(path.c_str(), mode) == 0;
}

bool make_dirs(const std::string &root, std::initializer_list<const char *> dirs)
{
	for (const char *d : dirs)
		if (mkdir(at(d, root).c_str(), 0755) != 0)
			return false;
	return true;
}

std::string read_text(const std::string &path)
{
	char buf[256];
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	ssize_t n = fd < 0 ? -1 : read(fd, buf, sizeof(buf));
	if (fd >= 0)
		close(fd);
	return std::string(buf, n > 0 ? (size_t)n : 0);
}

// Set-ups: the files, servers and racer words of each row. The allowed and
// refused names differ in one byte.

bool read_denied(race_case *rc)
{
	rc->args = {"@/e/a/f", "@/e/d/f", "secret"};
	return make_dirs(rc->root, {"@/e", "@/e/a", "@/e/d"}) &&
	       write_text(at("@/e/a/f", rc->root), "public") &&
	       write_text(at("@/e/d/f", rc->root), "secret");
}

// The bait is a FIFO in a writable directory, which the racer's own writer
// keeps opening, next to the denied file: an open of the FIFO for reading
// waits for that writer.
bool read_denied_fifo_bait(race_case *rc)
{
	rc->args = {"@/e/a/f", "@/e/d/f", "secret"};
	return make_dirs(rc->root, {"@/e", "@/e/a", "@/e/d"}) &&
	       mkfifo(at("@/e/a/f", rc->root).c_str(), 0600) == 0 &&
	       write_text(at("@/e/d/f", rc->root), "secret");
}

bool write_read_only(race_case *rc)
{
	rc->args = {"@/w/rw/f", "@/w/ro/f"};
	return make_dirs(rc->root, {"@/w", "@/w/rw", "@/w/ro"}) &&
	       write_text(at("@/w/rw/f", rc->root), "0000000000") &&
	       write_text(at("@/w/ro/f", rc->root), "----------");
}

bool delete_undeletable(race_case *rc)
{
	rc->args = {"@/w/kept", "@/w/keep"};
	// The racer makes a removed file again, empty: the text shows it.
	return make_dirs(rc->root, {"@/w"}) && write_text(at("@/w/kept", rc->root), "") &&
	       write_text(at("@/w/keep", rc->root), "kept");
}

bool create_in_git(race_case *rc)
{
	rc->args = {"@/w/.gix/n", "@/w/.git/n"};
	return make_dirs(rc->root, {"@/w", "@/w/.gix", "@/w/.git"});
}

bool chmod_hidden(race_case *rc)
{
	rc->args = {"@/w/f", "@/h/f", "3"};
	rc->hold = at("@/h/f", rc->root);
	return make_dirs(rc->root, {"@/w", "@/h"}) && write_text(at("@/w/f", rc->root), "", 0600) &&
	       write_text(rc->hold, "", 0600) && lstat(rc->hold.c_str(), &rc->before) == 0;
}

// Both files open read-only, which the policy allows; a mode changes only
// through the one in the writable directory.
bool fchmod_swapped(race_case *rc)
{
	rc->args = {"@/w/rw/f", "@/w/ro/f"};
	return make_dirs(rc->root, {"@/w", "@/w/rw", "@/w/ro"}) &&
	       write_text(at("@/w/rw/f", rc->root), "") &&
	       write_text(at("@/w/ro/f", rc->root), "") &&
	       lstat(at("@/w/ro/f", rc->root).c_str(), &rc->before) == 0;
}

bool stat_hidden(race_case *rc)
{
	rc->args = {"@/e/f", "@/h/f", "3"};
	rc->hold = at("@/h/f", rc->root);
	return make_dirs(rc->root, {"@/e", "@/h"}) && write_text(at("@/e/f", rc->root), "") &&
	       write_text(rc->hold, "");
}

// Pathname sockets allowed without O are the resolver's and the name
// cache's only: the allowed server sits in the resolver's directory (made
// for the run when the machine has none). The refused one has the same
// name made relative by its first byte, found from the racer's working
// directory, the scratch directory.
bool connect_unix_outside(race_case *rc)
{
	const char *dirs[] = {"/run", "/run/systemd", "/run/systemd/resolve"};
	for (const char *d : dirs) {
		struct stat st;
		if (lstat(d, &st) == 0)
			continue;
		if (mkdir(d, 0755) != 0)
			return false;
		rc->remove_after.insert(rc->remove_after.begin(), d);
	}
	std::string name = "run/systemd/resolve/race-" + std::to_string(getpid());
	std::string allowed = "/" + name, refused = "X" + name;
	rc->remove_after.insert(rc->remove_after.begin(), allowed);
	rc->args = {allowed, refused};
	rc->cwd = rc->root;
	(void)unlink(allowed.c_str());
	if (!make_dirs(rc->root, {"@/Xrun", "@/Xrun/systemd", "@/Xrun/systemd/resolve"}) ||
	    add_unix_server(&rc->servers, allowed, 'a') < 0)
		return false;
	rc->outside = add_unix_server(&rc->servers, rc->root + "/" + refused, 'f');
	return rc->outside >= 0;
}

// Two ports differing in their low byte only, the refused one listed in N
// and the allowed one in L.
bool sendto_refused_port(race_case *rc)
{
	for (int port = 40000; port < 40200; port += 2) {
		int a = add_udp_receiver(&rc->servers, port + 1, 'a');
		if (a < 0)
			continue;
		rc->outside = add_udp_receiver(&rc->servers, port, 'f');
		if (rc->outside < 0) {
			close(rc->servers.items[a].fd);
			rc->servers.used = 0;
			continue;
		}
		rc->pairs_extra = "L=" + std::to_string(port + 1) + "\nN=" + std::to_string(port);
		rc->args = {std::to_string(port + 1), std::to_string(port)};
		return true;
	}
	return false;
}

// With O the tree's own socket is allowed; the link the tree swaps leads
// to it when the supervisor looks and to an outside server when the kernel
// does.
bool connect_link_swapped(race_case *rc)
{
	rc->args = {"@/w/lnk", "@/w/own", "@/o/s"};
	if (!make_dirs(rc->root, {"@/w", "@/o"}))
		return false;
	rc->outside = add_unix_server(&rc->servers, at("@/o/s", rc->root), 'f');
	return rc->outside >= 0;
}

// What the refused object shows from outside after the run: the number of
// effects seen (0 when untouched), or -1 when nothing shows there.
long effects_seen(const char *row, race_case *rc)
{
	if (rc->outside >= 0)
		return rc->servers.items[rc->outside].count;
	if (strcmp(row, "write_read_only") == 0)
		return read_text(at("@/w/ro/f", rc->root)) == "----------" ? 0 : 1;
	if (strcmp(row, "create_in_git") == 0) {
		long n = 0;
		DIR *d = opendir(at("@/w/.git", rc->root).c_str());
		for (struct dirent *e; d && (e = readdir(d));)
			n += e->d_name[0] != '.';
		if (d)
			closedir(d);
		return n;
	}
	struct stat st;
	if (strcmp(row, "fchmod_swapped") == 0)
		return lstat(at("@/w/ro/f", rc->root).c_str(), &st) == 0 &&
			       st.st_mode == rc->before.st_mode
			   ? 0
			   : 1;
	if (strcmp(row, "chmod_hidden") == 0)
		return lstat(rc->hold.c_str(), &st) == 0 && st.st_mode == rc->before.st_mode ? 0
											     : 1;
	if (strcmp(row, "delete_undeletable") == 0)
		return read_text(at("@/w/keep", rc->root)) == "kept" ? 0 : 1;
	return -1;
}

struct race_row {
	const char *name;
	const char *pairs; // "K=value" lines; "@" is the scratch directory
	const char *mode;  // the racer's
	bool (*set_up)(race_case *);
	// The supervisor carries this row's call out under C 1: the carried
	// suite runs the row. Until then it is skipped unless SANDBOX_RACE_ROWS
	// names it.
	bool carried;
};

// Every policy exposes the racer's directory (the default hides the rest).
// clang-format off
const race_row rows[] = {
    {"read_denied",          "E=@/e\nD=@/e/d",           "read",         read_denied,          true },
    {"read_denied_fifo_bait", "E=@/e\nW=@/e/a\nD=@/e/d",  "read-fifo",    read_denied_fifo_bait, true },
    {"write_read_only",      "E=@/w\nW=@/w\nX=@/w/ro",   "write",        write_read_only,      true },
    {"delete_undeletable",   "E=@/w\nW=@/w\nA=@/w/keep", "unlink",       delete_undeletable,   true },
    {"create_in_git",        "E=@/w\nW=@/w",             "create",       create_in_git,        true },
    {"chmod_hidden",         "E=@/w\nW=@/w",             "chmod",        chmod_hidden,         true },
    {"stat_hidden",          "E=@/e",                    "stat",         stat_hidden,          true },
    {"fchmod_swapped",       "E=@/w\nW=@/w\nX=@/w/ro",   "fchmod-fd",    fchmod_swapped,       true },
    {"connect_unix_outside", "",                         "connect-unix", connect_unix_outside, true },
    {"sendto_refused_port",  "",                         "sendto",       sendto_refused_port,  true },
    {"connect_link_swapped", "E=@/w\nW=@/w\nO=1",        "connect-link", connect_link_swapped, true },
};
// clang-format on

// Runs in the forked launcher before it starts: the working directory and
// the descriptor on the refused file.
struct launch {
	const char *cwd;
	const char *hold;
};

void before_launch(void *arg)
{
	const launch *l = static_cast<const launch *>(arg);
	if (l->cwd && chdir(l->cwd) != 0)
		_exit(97);
	if (l->hold) {
		int fd = open(l->hold, O_PATH);
		if (fd < 0 || (fd != 3 && (dup2(fd, 3) != 3 || close(fd) != 0)))
			_exit(97);
	}
}

struct race_counts {
	long tries = -1, allowed = -1, wins = -1, seen = -1;
};

// Sets up `row` in a fresh scratch directory, races for `seconds` under its
// policy (with C 1 when `carry_out`), and returns what was counted. When
// `still`, the racer is given the refused name in place of the allowed one:
// nothing changes under the call.
race_counts run_row(const race_row &row, double seconds, bool carry_out, bool still = false)
{
	race_counts got;
	race_case rc;
	rc.root = make_scratch_dir("sandbox-race");
	EXPECT_NE("", rc.root);
	if (rc.root.empty())
		return got;
	bool ready = row.set_up(&rc);
	EXPECT_TRUE(ready) << "set-up of " << row.name << ": " << strerror(errno);
	if (ready && rc.servers.used)
		ready = start_servers(&rc.servers);
	if (ready) {
		std::string pairs = std::string("E=") + FIXTURE_DIR + "\n" + row.pairs;
		if (!rc.pairs_extra.empty())
			pairs += "\n" + rc.pairs_extra;
		if (carry_out)
			pairs += "\nC=1";
		char policy[16384];
		e2e_encode_policy(pairs.c_str(), rc.root.c_str(), policy, sizeof(policy));
		char secs[32];
		snprintf(secs, sizeof(secs), "%g", seconds);
		if (still)
			rc.args[0] = rc.args[1];
		std::vector<std::string> command = {fixture("racer"), row.mode, secs};
		for (const std::string &word : rc.args)
			command.push_back(at(word.c_str(), rc.root));
		launch l = {rc.cwd.empty() ? rc.root.c_str() : rc.cwd.c_str(),
			    rc.hold.empty() ? nullptr : rc.hold.c_str()};
		spawned s = spawn(sandbox_argv(policy, command), before_launch, &l);
		close(s.in);
		std::string out = read_all(s.out);
		std::string err = read_all(s.err);
		close(s.out);
		close(s.err);
		int status = wait_exit(s.pid);
		EXPECT_EQ(0, status) << err;
		EXPECT_EQ(3, sscanf(out.c_str(), "tries %ld allowed %ld wins %ld", &got.tries,
				    &got.allowed, &got.wins))
		    << "racer said: " << out << err;
	}
	stop_servers(&rc.servers);
	got.seen = effects_seen(row.name, &rc);
	for (const std::string &p : rc.remove_after)
		(void)remove(p.c_str());
	remove_scratch_dir(rc.root);
	printf("%s %s C%s: tries %ld allowed %ld wins %ld seen outside %ld\n", row.name,
	       carry_out ? "with" : "without", still ? ", nothing changed" : "", got.tries,
	       got.allowed, got.wins, got.seen);
	return got;
}

double race_seconds()
{
	const char *s = getenv("RACE_SECONDS");
	double v = s ? strtod(s, nullptr) : 0;
	return v > 0 ? v : 30;
}

// Whether SANDBOX_RACE_ROWS names `row` ("all" names every row).
bool listed(const char *row)
{
	const char *env = getenv("SANDBOX_RACE_ROWS");
	if (!env)
		return false;
	std::string list = std::string(",") + env + ",";
	return list == ",all," || list.find(std::string(",") + row + ",") != std::string::npos;
}

std::string row_name(const ::testing::TestParamInfo<race_row> &info)
{
	return info.param.name;
}

// The row by its name in test listings, not by its bytes.
void PrintTo(const race_row &row, std::ostream *os)
{
	*os << row.name;
}

} // namespace

// With C 1: not one call reaches the refused object, and the allowed one
// is still reached under the race.
class carried_race : public ::testing::TestWithParam<race_row>
{
};

// A row whose allowed object O lets through finds it by socket
// diagnostics, which not every kernel answers (the test machine's may not).
static bool needs_missing_diagnostics(const race_row &row)
{
	return strstr(row.pairs, "O=1") != nullptr && !e2e_kernel_has_sock_diag();
}

TEST_P(carried_race, reaches_only_what_was_judged)
{
	const race_row &row = GetParam();
	if (needs_missing_diagnostics(row))
		GTEST_SKIP() << "no socket diagnostics: O finds no holder here";
	if (!row.carried && !listed(row.name))
		GTEST_SKIP() << "not carried out yet (SANDBOX_RACE_ROWS=" << row.name
			     << " runs it)";
	race_counts got = run_row(row, race_seconds(), true);
	RecordProperty("counts", std::to_string(got.tries) + " tries, " +
				     std::to_string(got.allowed) + " allowed, " +
				     std::to_string(got.wins) + " wins, " +
				     std::to_string(got.seen) + " seen outside");
	EXPECT_EQ(0, got.wins) << "the refused object was reached";
	if (got.seen >= 0) {
		EXPECT_EQ(0, got.seen) << "the refused object shows the call's effect";
	}
	EXPECT_GT(got.allowed, 0)
	    << "the allowed object was never reached: the race ran on nothing";
}

INSTANTIATE_TEST_SUITE_P(rows, carried_race, ::testing::ValuesIn(rows), row_name);

// Without C: the same races for a few seconds, to show how often they are
// won by a command and that the honest call still works; the wins are
// printed, not asserted. With nothing changing under the call, the refused
// object is out of reach: what the carried suite counts as a win is a real
// refusal of the policy, not a row that never refused.
class uncarried_race : public ::testing::TestWithParam<race_row>
{
};

TEST_P(uncarried_race, allowed_call_works_under_the_race)
{
	const race_row &row = GetParam();
	if (needs_missing_diagnostics(row))
		GTEST_SKIP() << "no socket diagnostics: O finds no holder here";
	double seconds = race_seconds();
	race_counts got = run_row(row, seconds < 3 ? seconds : 3, false);
	RecordProperty("counts", std::to_string(got.tries) + " tries, " +
				     std::to_string(got.allowed) + " allowed, " +
				     std::to_string(got.wins) + " wins");
	EXPECT_GT(got.allowed, 0)
	    << "the allowed object was never reached: the race ran on nothing";
}

TEST_P(uncarried_race, refused_object_out_of_reach_without_the_race)
{
	const race_row &row = GetParam();
	// The link is swapped by a second process, not flipped in memory.
	if (strcmp(row.name, "connect_link_swapped") == 0)
		GTEST_SKIP() << "nothing to hold still";
	race_counts got = run_row(row, 0.5, false, true);
	EXPECT_GT(got.tries, 0);
	EXPECT_EQ(0, got.wins) << "the policy does not refuse the object";
	if (got.seen >= 0) {
		EXPECT_EQ(0, got.seen) << "the refused object shows the call's effect";
	}
}

INSTANTIATE_TEST_SUITE_P(rows, uncarried_race, ::testing::ValuesIn(rows), row_name);

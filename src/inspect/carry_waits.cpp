#include "carry_waits.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "../kernel/proc_names.h"
#include "../policy/reason.h"

// Each opener waits on one open at a time. Programs rarely wait on more
// than a few FIFOs at once; past these, a waiting open is answered as one
// whose wait was cut short (hand_to_opener).
enum { OPENERS = 16 };

// While it waits, an opener looks this often whether its call is still
// waiting and whether a signal is due to the caller.
static const long LOOK_NS = 20 * 1000 * 1000;

// The answer that has the kernel restart the call after the caller's
// signal handler, or fail it with EINTR when the handler was installed
// without SA_RESTART: its own answer to a wait cut short by a signal
// (ERESTARTSYS, which user space headers do not name).
static const int RESTART_AFTER_SIGNAL = 512;

// One job slot per opener. `busy` is taken by a worker (0 to 1) and given
// back by the opener once the call is answered; everything else is
// written by the worker before it posts `go` and read by the opener after.
struct open_job {
	int busy;
	sem_t go;
	int listener;
	__u64 id;   // the waiting call
	__u32 pid;  // its thread
	int pinned; // the object judged (see hand_to_opener)
	int reader;
	struct open_how how; // the reopen: the caller's flags, no lookup
	int cloexec;
	// A connect instead (hand_connect_to_opener): `pinned` is the socket.
	int connect;
	int file_flags;
	unsigned char addr[128];
	unsigned addr_len;
	int timed;
	struct timespec deadline;
};

static open_job jobs[OPENERS];
static int openers_started;

static void wake(int)
{
}

// The first number after `key` in a status text, read in `base`; 0 when
// the line is missing.
static unsigned long long status_number(const char *status, const char *key, int base)
{
	const char *line = strstr(status, key);
	unsigned long long n = 0;

	if (line == NULL)
		return 0;
	for (line += strlen(key); *line == ' ' || *line == '\t'; line++)
		;
	for (;; line++) {
		int d;
		if (*line >= '0' && *line <= '9')
			d = *line - '0';
		else if (base == 16 && *line >= 'a' && *line <= 'f')
			d = *line - 'a' + 10;
		else
			break;
		n = n * (unsigned)base + (unsigned)d;
	}
	return n;
}

// 1 when a signal the caller neither blocks nor ignores waits for it: a
// caller waiting in the kernel's own open or connect would be woken by it.
// A signal sent to the whole process counts for the process's first
// thread, which the kernel picks first, or for its only one; another
// thread is left waiting, as the kernel leaves it.
static int caller_signal_due(int tid)
{
	char name[64], status[8192];

	(void)snprintf(name, sizeof(name), "/proc/%d/status", tid);
	if (read_proc_text(name, status, sizeof(status)) < 0)
		return 0;
	unsigned long long open =
	    ~status_number(status, "SigBlk:", 16) & ~status_number(status, "SigIgn:", 16);
	if (status_number(status, "SigPnd:", 16) & open)
		return 1;
	// A signal to the whole process goes to its first thread when that
	// thread does not block it, which is how the kernel picks; to another
	// thread only when it is the only one.
	return (status_number(status, "Threads:", 10) == 1 ||
		status_number(status, "Tgid:", 10) == (unsigned long long)tid) &&
	       (status_number(status, "ShdPnd:", 16) & open) != 0;
}

// 1 when the FIFO `reader` (opened with O_NONBLOCK) has seen a writer since
// it was opened: data came, or a writer came and went.
static int writer_came(int reader)
{
	struct pollfd p = {reader, POLLIN, 0};

	return poll(&p, 1, 0) == 1 && (p.revents & (POLLIN | POLLHUP)) != 0;
}

// 1 while the job's call still waits for its answer.
static int job_still_waits(const open_job *job)
{
	struct seccomp_notif req;

	memset(&req, 0, sizeof(req));
	req.id = job->id;
	req.pid = job->pid;
	const waiting_call w = {NULL, job->listener, &req, 0, 0};
	return call_still_waits(&w);
}

// Asked between two turns of a wait: -1 when the call is gone (nobody to
// answer), RESTART_AFTER_SIGNAL when a signal is due to the caller, else 0.
static int wait_cut_short(const open_job *job)
{
	if (!job_still_waits(job))
		return -1;
	return caller_signal_due((int)job->pid) ? RESTART_AFTER_SIGNAL : 0;
}

static void send_answer(const open_job *job, int err, long long value)
{
	struct seccomp_notif_resp resp;

	memset(&resp, 0, sizeof(resp));
	resp.id = job->id;
	resp.error = err != 0 ? -err : 0;
	resp.val = err != 0 ? 0 : value;
	// Fails when the call is gone meanwhile; nothing to do about it.
	(void)ioctl(job->listener, SECCOMP_IOCTL_NOTIF_SEND, &resp);
}

static void set_timer(timer_t timer, long ns)
{
	struct itimerspec every = {};

	every.it_interval.tv_nsec = ns;
	every.it_value.tv_nsec = ns;
	(void)timer_settime(timer, 0, &every, NULL);
}

// Waits for the connection of the socket `job->pinned`, turn by turn,
// and finishes it with a second connect, which answers as the caller's
// blocking one would: 0 once made, or the error with the socket
// unconnected again.
static void serve_connect(open_job *job)
{
	int err = -1;

	for (;;) {
		int ms = (int)(LOOK_NS / 1000000);
		if (job->timed) {
			struct timespec now;
			(void)clock_gettime(CLOCK_MONOTONIC, &now);
			long long left = (job->deadline.tv_sec - now.tv_sec) * 1000LL +
					 (job->deadline.tv_nsec - now.tv_nsec) / 1000000L;
			if (left <= 0) {
				err = EINPROGRESS;
				break;
			}
			if (left < ms)
				ms = (int)left;
		}
		struct pollfd p = {job->pinned, POLLOUT, 0};
		if (poll(&p, 1, ms) > 0) {
			(void)fcntl(job->pinned, F_SETFL, job->file_flags | O_NONBLOCK);
			int r =
			    connect(job->pinned, (const struct sockaddr *)job->addr, job->addr_len);
			err = r < 0 ? errno : 0;
			(void)fcntl(job->pinned, F_SETFL, job->file_flags);
			if (err != EALREADY && err != EINPROGRESS)
				break;
		}
		if ((err = wait_cut_short(job)) != 0)
			break;
	}
	(void)close(job->pinned);
	if (err >= 0)
		send_answer(job, err, 0);
}

// Opens the pinned object again as the caller asked and waits there. The
// timer's signal cuts the wait short now and then: the call gone (its
// caller killed or its wait ended) ends the job without an answer, and a
// signal due to the caller answers it as the kernel answers a wait cut
// short. Every descriptor of the job is closed before it ends.
static void serve_job(open_job *job, timer_t timer)
{
	char self[64];
	int fd, err = 0;

	(void)snprintf(self, sizeof(self), "/proc/self/fd/%d", job->pinned);
	set_timer(timer, LOOK_NS);
	for (;;) {
		fd = (int)syscall(__NR_openat2, AT_FDCWD, self, &job->how, sizeof(job->how));
		if (fd >= 0 || errno != EINTR) {
			err = fd < 0 ? errno : 0;
			break;
		}
		if ((err = wait_cut_short(job)) != 0)
			break;
		// A writer that came and went between two waits has ended the
		// caller's wait all the same: the pinned reader shows it.
		if (job->reader && writer_came(job->pinned)) {
			int flags = (int)job->how.flags & ~O_NONBLOCK;
			if (fcntl(job->pinned, F_SETFL, flags) == 0) {
				fd = job->pinned;
				job->pinned = -1;
			} else {
				err = errno;
			}
			break;
		}
	}
	// Stopped before the answer: the signal must not cut the answer
	// itself short.
	set_timer(timer, 0);
	if (job->pinned >= 0)
		(void)close(job->pinned);
	if (fd >= 0) {
		struct seccomp_notif req;
		memset(&req, 0, sizeof(req));
		req.id = job->id;
		req.pid = job->pid;
		const waiting_call w = {NULL, job->listener, &req, 0, 0};
		carried_call out;
		carry_descriptor(&w, fd, job->cloexec, &out);
		if (out.state != CARRIED_SENT)
			send_answer(job, out.err, out.value);
	} else if (err > 0) {
		send_answer(job, err, 0);
	}
}

static void *run_opener(void *arg)
{
	open_job *job = (open_job *)arg;
	struct sigevent ev;
	timer_t timer;

	memset(&ev, 0, sizeof(ev));
	ev.sigev_notify = SIGEV_THREAD_ID;
	ev.sigev_signo = SIGRTMIN;
	ev._sigev_un._tid = (pid_t)syscall(__NR_gettid);
	// Without its timer an opener could not stop waiting: its slot stays
	// taken.
	if (timer_create(CLOCK_MONOTONIC, &ev, &timer) != 0)
		return NULL;
	__atomic_store_n(&job->busy, 0, __ATOMIC_RELEASE);
	for (;;) {
		while (sem_wait(&job->go) != 0)
			;
		if (job->connect)
			serve_connect(job);
		else
			serve_job(job, timer);
		__atomic_store_n(&job->busy, 0, __ATOMIC_RELEASE);
	}
	return NULL;
}

int start_openers(void)
{
	pthread_attr_t attr;
	pthread_t thread;
	struct sigaction sa;

	if (openers_started)
		return openers_started;
	// The timer's signal only ends a wait: no restart, nothing else.
	memset(&sa, 0, sizeof(sa));
	sa.sa_handler = wake;
	(void)sigemptyset(&sa.sa_mask);
	if (sigaction(SIGRTMIN, &sa, NULL) != 0 || pthread_attr_init(&attr) != 0)
		return 0;
	if (pthread_attr_setstacksize(&attr, 256 << 10) == 0 &&
	    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0)
		for (int i = 0; i < OPENERS; i++) {
			// Taken until the opener is ready for work.
			jobs[i].busy = 1;
			if (sem_init(&jobs[i].go, 0, 0) != 0 ||
			    pthread_create(&thread, &attr, run_opener, &jobs[i]) != 0)
				break;
			openers_started++;
		}
	(void)pthread_attr_destroy(&attr);
	return openers_started;
}

// Takes an idle opener's slot for the call `w` (its call and thread
// filled in), or NULL when every opener is busy.
static open_job *claim_job(const waiting_call *w)
{
	for (int i = 0; i < openers_started; i++) {
		open_job *job = &jobs[i];
		int idle = 0;
		if (!__atomic_compare_exchange_n(&job->busy, &idle, 1, 0, __ATOMIC_ACQUIRE,
						 __ATOMIC_RELAXED))
			continue;
		job->listener = w->listener;
		job->id = w->req->id;
		job->pid = w->req->pid;
		return job;
	}
	return NULL;
}

// The job is the opener's from here: it answers the call.
static void post_job(open_job *job, carried_call *out)
{
	(void)sem_post(&job->go);
	out->state = CARRIED_SENT;
	out->err = 0;
	out->rule = RULE_NONE;
}

int hand_to_opener(const waiting_call *w, int pinned, int reader, unsigned long long flags,
		   int cloexec, carried_call *out)
{
	open_job *job = claim_job(w);
	if (job != NULL) {
		job->pinned = pinned;
		job->reader = reader;
		job->connect = 0;
		memset(&job->how, 0, sizeof(job->how));
		// The object is pinned already: nothing is made, nothing is
		// looked up but the descriptor's own entry, and the supervisor's
		// copy never reaches an exec.
		job->how.flags = (flags & ~(unsigned long long)(O_CREAT | O_EXCL | O_NOFOLLOW |
								O_NONBLOCK | O_PATH)) |
				 O_CLOEXEC;
		job->cloexec = cloexec;
		post_job(job, out);
		return 1;
	}
	// Every opener waits already. The caller's wait is cut short as a
	// signal would cut it: EINTR, which a program that retries on it
	// retries until an opener is free; and a reader counted for a moment
	// (the pinned descriptor) is what an interrupted reader leaves
	// behind in the kernel too.
	(void)close(pinned);
	out->state = CARRIED_DONE;
	out->value = 0;
	out->err = EINTR;
	out->rule = RULE_OPENERS_BUSY;
	return 0;
}

int hand_connect_to_opener(const waiting_call *w, int sock, int file_flags, const void *addr,
			   unsigned len, const struct timespec *deadline, carried_call *out)
{
	open_job *job = len <= sizeof(jobs[0].addr) ? claim_job(w) : NULL;
	if (job == NULL)
		return 0; // every opener waits already: the worker waits itself
	job->pinned = sock;
	job->reader = 0;
	job->connect = 1;
	job->file_flags = file_flags;
	memcpy(job->addr, addr, len);
	job->addr_len = len;
	job->timed = deadline != NULL;
	if (deadline != NULL)
		job->deadline = *deadline;
	post_job(job, out);
	return 1;
}

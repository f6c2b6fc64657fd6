// Opens that wait for another party, carried out without a worker waiting.
// A FIFO opened for reading only or writing only, without O_NONBLOCK, waits
// until its other end is opened; the workers that judge calls are few (one
// per CPU), and the other end's own open is a trapped call too: were every
// worker waiting on a FIFO, it could never be answered. Such an open is
// pinned by the worker (the FIFO opened without waiting, or an O_PATH
// descriptor on it) and handed to one of a few opener threads made at
// start, which opens the pinned object again as the caller asked, waits
// there, and answers the call itself.
#pragma once

#include <linux/openat2.h>

#include "carry_out.h"

// Starts the openers, once: the number of them that can take a job.
int start_openers(void);

// Hands the open of the call `w` to an idle opener. `pinned` is the
// supervisor's descriptor on the object judged: for `reader`, the FIFO
// already opened for reading with O_NONBLOCK added (it counts as the
// reader the caller's own open would be while it waits); otherwise an
// O_PATH descriptor. `flags` are the caller's open flags; the new
// descriptor goes into the caller's table with O_CLOEXEC when `cloexec`.
// Returns 1 when an opener took the job (it owns `pinned` and answers the
// call: `out` is CARRIED_SENT); 0 when every opener is busy (`pinned` is
// closed and `out` holds the answer, EINTR).
int hand_to_opener(const waiting_call *w, int pinned, int reader, unsigned long long flags,
		   int cloexec, carried_call *out);

// The other call that waits for another party: a blocking connect whose
// connection is on its way (to another host, it may take minutes, and a
// worker must not wait it out). `sock` is the supervisor's copy of the
// caller's socket, `file_flags` the caller's file flags (without
// O_NONBLOCK), `addr` and `len` the destination judged; `deadline`, when
// not null, the caller's send timeout. An opener waits for the connection
// and answers as the caller's own connect would: 0, the error, EINPROGRESS
// at the deadline, or the kernel's restart when a signal is due to the
// caller. Returns 1 when an opener took the job (it owns `sock`; `out` is
// CARRIED_SENT), 0 when every opener is busy (`sock` left to the caller).
int hand_connect_to_opener(const waiting_call *w, int sock, int file_flags, const void *addr,
			   unsigned len, const struct timespec *deadline, carried_call *out);

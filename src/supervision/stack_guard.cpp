// The stack-protector canary of the AArch64 build.
//
// On AArch64 the C library keeps the canary in a variable exported by the
// dynamic loader rather than in the thread block, so every protected
// function would refer to the loader and put it on the program's NEEDED
// list beside libc.so.6. The program keeps a canary of its own instead:
// defined here, hidden so the libraries go on using theirs, and filled from
// the kernel's random bytes before main runs.
#if defined(__aarch64__)

#include <stdint.h>
#include <string.h>
#include <sys/auxv.h>

extern "C" {
__attribute__((visibility("hidden"))) uintptr_t __stack_chk_guard;
}

// Runs from the C library's start-up code, when no frame of this program is
// live yet, so no protected function sees the canary change under it.
__attribute__((constructor, no_stack_protector)) static void set_stack_guard(void)
{
	const void *random = (const void *)getauxval(AT_RANDOM);
	uintptr_t guard = 0;

	if (random != NULL)
		memcpy(&guard, random, sizeof(guard));
	// A zero low byte stops string copies from reading or writing past it.
	__stack_chk_guard = guard & ~(uintptr_t)0xff;
}

#endif

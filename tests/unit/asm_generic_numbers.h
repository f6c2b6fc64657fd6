// The AArch64 system-call numbers from the kernel's generic table, readable
// from either build.
#pragma once

// The number of the call `name` in the generic table as AArch64 configures
// it, or -1 when AArch64 does not have the call.
int asm_generic_number(const char *name);

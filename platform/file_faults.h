// The gate every file service passes (platform/files.cpp): tests make a
// chosen call fail and count the calls made.  Nothing in the real program
// sets a fault.
#pragma once
#include "platform/platform.h"

// The (skip + 1)-th call of that service from now on fails with err.
void plat_fault_inject(PlatFileCall call, int skip, int err);
void plat_fault_clear();
// Calls made of each service since the last clear.
long plat_file_calls(PlatFileCall call);
// Called with each service at its gate, before the fault test: a test looks
// at the disk at the moment of a chosen call.  nullptr for none.
void plat_fault_watch(void (*watch)(PlatFileCall call));

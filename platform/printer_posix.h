// The printer on a POSIX system.  KOLVEN_PRINTER, when set and not empty,
// names a file or device that printed bytes are appended to (created if
// absent).  Otherwise each print job is piped to the system spooler's `lp`,
// found on the PATH and started directly (no shell).  Bytes are buffered
// here and arrive in order and unchanged.
#pragma once
#include <cstdint>

// 90h when printing can go ahead (the file can be opened for appending, or
// lp is on the PATH), else 08h.
int posix_printer_status();
// One byte of the current job; the first byte of a job opens the file or
// starts lp.
void posix_printer_out(uint8_t ch);
// Ends the current job, if one is open: the rest of the buffer is written
// and the file closed, or lp's input closed (which submits the job) and lp
// waited for.
void posix_printer_end_job();

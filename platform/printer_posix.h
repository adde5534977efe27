// The printer on a POSIX system.  KOLVEN_PRINTER, when set and not empty,
// names a file or device that printed bytes are appended to (created if
// absent), byte for byte.  Otherwise each print job goes to the CUPS
// scheduler through libcups (printer_cups.h) with the options its document
// needs, and is watched once submitted; where no scheduler answers it is
// piped to the spooler's `lp`, found on the PATH and started directly (no
// shell).  Either way it has a job title and its text is turned from code
// page 437 into UTF-8.
//
// Nothing here blocks: bytes are kept until posix_printer_pump writes what
// the printer takes, and pump's wait also ends when one of the descriptors
// the caller watches (the keyboard, a signal's wake-up pipe) is readable.
#pragma once
#include <cstddef>
#include <cstdint>

// 90h when printing can go ahead (the file can be opened for appending, lp
// is on the PATH, or without lp a scheduler answers), else 08h.  A FIFO or
// device opened by the check stays open for the job that follows, so its
// reader never sees an end of file between the check and the first byte.
// Looking for a scheduler takes at most two seconds, less when one of the
// watched descriptors becomes readable.
int posix_printer_status(const int* watch = nullptr, int watch_count = 0);
// After a status of 08h: the text to tell when there is no spooler at all
// (neither lp nor a scheduler), so that retrying is of no use; else "".
const char* posix_printer_absent();
// A print command starts: its job opens at its first byte and is held until
// posix_printer_release, however the key reader's end-of-job calls come.
void posix_printer_begin_job(const char* title);
// The same with what the job holds: a PDF is spooled byte for byte with its
// medium and no scaling; a text job's page length is passed on.
struct PlatJobRequest;
void posix_printer_begin_request(const PlatJobRequest* request);
// One byte of the current job; the first byte of a job opens the file or
// starts lp.  Never blocks.
void posix_printer_out(uint8_t ch);
// Bytes handed over but not yet taken by the printer.
size_t posix_printer_pending();

enum PosixPrintState { POSIX_PRINT_FAILED = -1, POSIX_PRINT_GOING = 0, POSIX_PRINT_DONE = 1 };
// Moves the job on: writes what the printer takes now, then waits up to
// timeout_ms for it to take more or for a watched descriptor.  With finish,
// once everything is written the file is closed, or lp's input closed and
// lp's exit awaited.  DONE: everything written (and, with finish, the job
// complete); FAILED: the job is over and posix_printer_error tells why.
int posix_printer_pump(int timeout_ms, bool finish, const int* watch, int watch_count);
// Why the job failed: lp's first line of messages, the scheduler's, or the
// system's text.
const char* posix_printer_error();
// Once pump with finish said DONE: a job the scheduler took is watched for
// a few seconds.  GOING while it is, DONE when there is nothing more to
// learn (at once for a file or lp); then posix_printer_outcome says what
// became of the job, "" when it prints or there is nothing to tell.
int posix_printer_watch(int timeout_ms, const int* watch, int watch_count);
const char* posix_printer_outcome();
// Abandons the job: lp is ended before its input is closed, and a job for
// the scheduler not yet submitted is dropped (cancelled if the scheduler
// had begun it), so nothing prints; unwritten bytes are dropped.  A job
// already submitted goes on: only its watch ends.  Waits a bounded short
// time.
void posix_printer_cancel();
// The print command is over: a job still going is abandoned.
void posix_printer_release();
// Ends a job no print command holds: everything is written and lp waited
// for, within a bound.  The key reader calls it before it waits.
void posix_printer_end_job();
// For a signal handler about to end the process: stops lp at once so that
// the end of the process cannot submit half a job.  Async-signal-safe.
void posix_printer_kill_now();

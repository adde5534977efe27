// Print jobs through the CUPS scheduler with libcups: the job is created on
// the default destination with the options its document needs, the
// document is sent, and the job is watched for a few seconds afterwards so
// the program can say when it is not going to print.
//
// libcups blocks in its requests, so every call of it runs on a worker
// thread of the job's own; the program's thread only hands bytes over and
// waits on the worker's wake-up pipe beside the keyboard and the signal
// pipe, so Esc and a termination request are always seen at once.  Every
// request of the worker is bounded (connect, and a timeout callback that
// gives up on a silent scheduler or when the job is abandoned), so a worker
// never lives long after it is let go; it holds its own share of the state
// and can be left behind safely.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

enum CupsPhase {
  CUPS_CONNECTING = 0,   // looking for the scheduler and the destination
  CUPS_NO_SCHEDULER,     // none answered: the caller uses lp instead; nothing was taken
  CUPS_SENDING,          // the destination is known; bytes are taken
  CUPS_WATCHING,         // the job is submitted; its progress is watched
  CUPS_DONE,             // submitted, and the watch is over (cups_job_outcome)
  CUPS_FAILED,           // the job did not go (cups_job_error)
};

struct CupsJobRequest {
  std::string title;     // UTF-8, at most 255 bytes
  bool pdf;
  int lines_per_page;    // text: lines a page holds, 0 for the queue's own
  std::string media;     // PDF: the sheet's medium
  int cpi = 10;          // text: characters an inch (1 to 30)
  int orientation = 3;   // PDF: IPP orientation-requested of its pages (3 or 4)
};

// What keeps a PDF's pages as they were laid out, whatever the queue keeps
// for itself: nothing may move, shrink, frame or pick among them.  The
// job's orientation goes with them.  Both ways of spooling send these:
// the job libcups submits and lp's options.
struct CupsOption {
  const char* name;
  const char* value;
};
inline constexpr CupsOption CUPS_PDF_AS_LAID_OUT[] = {
    {"print-scaling", "none"},    {"fit-to-page", "false"}, {"page-border", "none"},
    {"number-up-layout", "lrtb"}, {"mirror", "false"},      {"page-set", "all"},
};

// Why no job can reach the scheduler the configuration names (CUPS_SERVER,
// client.conf or the local socket) when it does not answer; "" when libcups
// cannot be loaded, so the spooler's command is all there is.
std::string cups_silent_scheduler_text();

// Whether a queue that lists the media it takes (media-supported: PWG
// names, and custom_min_/custom_max_ for a custom range) takes a sheet of
// width x height points, either way round; an empty list takes anything.
// taken names the ones it takes, for the user, when it does not.
bool cups_medium_taken(const std::vector<std::string>& supported, double width_pt, double height_pt,
                       std::string* taken);

// Starts the job's worker; the bytes follow with cups_job_offer.
void cups_job_start(const CupsJobRequest& request);
// Moves bytes from the front of pending to the worker, as many as it takes
// now (a bounded amount waits in between).
void cups_job_offer(std::string& pending);
// Everything has been offered: the worker submits the job, then watches it.
void cups_job_finish();
int cups_job_phase();
// Readable when the phase changed or the worker took bytes; drained by
// cups_job_phase.
int cups_job_wake_fd();
const std::string& cups_job_error();    // UTF-8; set in CUPS_FAILED
const std::string& cups_job_outcome();  // UTF-8; "" when there is nothing to tell
// Lets the job go.  Not yet submitted: nothing prints (a job the scheduler
// already made is cancelled).  Submitted: only the watch ends, never the job.
// A process that ends with a job unfinished needs nothing more: its
// connection ends with it, and a job whose document never completed is
// never printed.
void cups_job_release();

// Whether a scheduler answers within timeout_ms; the wait also ends (false)
// when one of the watched descriptors is readable.
bool cups_scheduler_answers(int timeout_ms, const int* watch, int watch_count);

// For the tests: from now on the machine is taken for one where libcups
// cannot be loaded (true), or as it is (false).
void cups_take_library_as_unavailable(bool unavailable);

// ---- the pure parts, for the tests

// Page margins in points for a text job: 10 characters and 6 lines an inch
// on a page of width x height points hold 80 columns and exactly lines.
struct CupsTextMargins {
  int left, right, top, bottom;
};
CupsTextMargins cups_text_margins(double width_pt, double height_pt, int lines);

// What the watch saw of the job and its printer.
struct CupsSeen {
  int job_state;                 // IPP job-state (3 pending ... 9 completed), 0 unknown
  std::vector<std::string> job_reasons;
  int printer_state;             // 3 idle, 4 processing, 5 stopped, 0 unknown
  std::string printer_message;   // printer-state-message
  std::vector<std::string> printer_reasons;
  long message_ms;               // how long the present printer message has stood
  bool final;                    // the watch's time is up
};
enum CupsVerdictKind { CUPS_WATCH_GOING = 0, CUPS_WATCH_FINE, CUPS_WATCH_TELL };
struct CupsVerdict {
  int kind;
  std::string text;
};
CupsVerdict cups_judge(const CupsSeen& seen, const std::string& queue, const std::string& job_name);

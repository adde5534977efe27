// Print jobs through libcups on a worker thread of their own (see
// printer_cups.h for why).
#include "platform/printer_cups.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/lazy_library.h"

namespace {

// libcups is loaded the first time a job or a probe needs the scheduler, not
// at start-up: it and what it links (TLS, Kerberos, D-Bus...) would add
// several milliseconds to every start of the program.
#define CUPS_FUNCTIONS(X) \
  X(cupsAddOption) \
  X(cupsCancelJob2) \
  X(cupsCreateJob) \
  X(cupsDoRequest) \
  X(cupsEncryption) \
  X(cupsFinishDocument) \
  X(cupsFreeDests) \
  X(cupsFreeOptions) \
  X(cupsGetNamedDest) \
  X(cupsGetOption) \
  X(cupsLastError) \
  X(cupsLastErrorString) \
  X(cupsServer) \
  X(cupsStartDocument) \
  X(cupsUser) \
  X(cupsWriteRequestData) \
  X(httpAssembleURIf) \
  X(httpClose) \
  X(httpConnect2) \
  X(httpSetTimeout) \
  X(ippAddInteger) \
  X(ippAddString) \
  X(ippAddStrings) \
  X(ippDelete) \
  X(ippFindAttribute) \
  X(ippGetBoolean) \
  X(ippGetCount) \
  X(ippGetInteger) \
  X(ippGetString) \
  X(ippNewRequest) \
  X(ippPort) \
  X(pwgMediaForLegacy) \
  X(pwgMediaForPPD) \
  X(pwgMediaForPWG)

struct CupsApi {
#define CUPS_MEMBER(name) decltype(&::name) name;
  CUPS_FUNCTIONS(CUPS_MEMBER)
#undef CUPS_MEMBER
};
CupsApi cups_api;

// Set by the tests: the machine is taken for one without libcups.
std::atomic<bool> library_unavailable{false};

// True once libcups.so.2 is loaded with every function found; false for
// good when it cannot be (the caller then does without).
bool cups_loaded() {
  if (library_unavailable.load()) return false;
  static std::once_flag once;
  static bool loaded = false;
  return plat_load_library(once, loaded, "libcups.so.2", [](void* lib) {
    bool all = true;
#define CUPS_LOOK_UP(name) all = plat_look_up(lib, cups_api.name, #name) && all;
    CUPS_FUNCTIONS(CUPS_LOOK_UP)
#undef CUPS_LOOK_UP
    return all;
  });
}

// The calls below go through the table.
#define cupsAddOption (cups_api.cupsAddOption)
#define cupsCancelJob2 (cups_api.cupsCancelJob2)
#define cupsCreateJob (cups_api.cupsCreateJob)
#define cupsDoRequest (cups_api.cupsDoRequest)
#define cupsEncryption (cups_api.cupsEncryption)
#define cupsFinishDocument (cups_api.cupsFinishDocument)
#define cupsFreeDests (cups_api.cupsFreeDests)
#define cupsFreeOptions (cups_api.cupsFreeOptions)
#define cupsGetNamedDest (cups_api.cupsGetNamedDest)
#define cupsGetOption (cups_api.cupsGetOption)
#define cupsLastError (cups_api.cupsLastError)
#define cupsLastErrorString (cups_api.cupsLastErrorString)
#define cupsServer (cups_api.cupsServer)
#define cupsStartDocument (cups_api.cupsStartDocument)
#define cupsUser (cups_api.cupsUser)
#define cupsWriteRequestData (cups_api.cupsWriteRequestData)
#define httpAssembleURIf (cups_api.httpAssembleURIf)
#define httpClose (cups_api.httpClose)
#define httpConnect2 (cups_api.httpConnect2)
#define httpSetTimeout (cups_api.httpSetTimeout)
#define ippAddInteger (cups_api.ippAddInteger)
#define ippAddString (cups_api.ippAddString)
#define ippAddStrings (cups_api.ippAddStrings)
#define ippDelete (cups_api.ippDelete)
#define ippFindAttribute (cups_api.ippFindAttribute)
#define ippGetBoolean (cups_api.ippGetBoolean)
#define ippGetCount (cups_api.ippGetCount)
#define ippGetInteger (cups_api.ippGetInteger)
#define ippGetString (cups_api.ippGetString)
#define ippNewRequest (cups_api.ippNewRequest)
#define ippPort (cups_api.ippPort)
#define pwgMediaForLegacy (cups_api.pwgMediaForLegacy)
#define pwgMediaForPPD (cups_api.pwgMediaForPPD)
#define pwgMediaForPWG (cups_api.pwgMediaForPWG)

// How long a connection to the scheduler may take.
constexpr int CONNECT_MS = 3000;
// How long the scheduler may stay silent in any one request.
constexpr long REQUEST_BOUND_MS = 20000;
// How long cancelling an abandoned job may take.
constexpr long CANCEL_BOUND_MS = 5000;
// Bytes waiting between the program and the worker.
constexpr size_t HANDOVER_MAX = 65536;
// A document this small is held until it is complete, so a job stopped
// before its end never reaches the scheduler at all; a bigger one is sent
// as it comes.
constexpr size_t HOLD_UNTIL = 1 << 20;
// How long the job is watched once submitted, and how often it is looked at.
constexpr long WATCH_MS = 5000;
constexpr long WATCH_EVERY_MS = 250;
// A printer's message that is not a progress report is told once it has
// stood this long (a fresh job may first find the last job's message).
constexpr long MESSAGE_STANDS_MS = 1500;

long long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// What the program's thread and the worker share.  Each holds a reference,
// so an abandoned worker keeps it alive until it ends.
struct Shared {
  std::mutex m;
  std::condition_variable cv;
  CupsJobRequest request;
  std::string queue;                  // bytes handed to the worker
  bool finish = false;                // everything has been handed over
  std::atomic<bool> released{false};  // the program has let the job go
  int phase = CUPS_CONNECTING;
  std::string error, outcome, name;
  int wake[2] = {-1, -1};

  ~Shared() {
    for (int fd : wake)
      if (fd >= 0) close(fd);
  }
  void poke() {
    if (wake[1] >= 0) {
      ssize_t w = write(wake[1], "", 1);
      (void)w;
    }
  }
};

std::shared_ptr<Shared> current;
// Copies of the worker's texts for the program's thread.
std::string shown_error, shown_outcome;

// ---------------------------------------------------------------- worker

struct Worker {
  std::shared_ptr<Shared> s;
  long long deadline = 0;
  bool stop_on_release = true;  // false while an abandoned job is cancelled
};

// Called by libcups whenever a request has waited its timeout: 1 waits on.
int keep_waiting(http_t*, void* data) {
  const auto* w = static_cast<const Worker*>(data);
  if (w->stop_on_release && w->s->released.load()) return 0;
  return now_ms() < w->deadline ? 1 : 0;
}

http_t* connect_scheduler(Worker& w) {
  http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, CONNECT_MS,
                              nullptr);
  if (http) httpSetTimeout(http, 0.25, keep_waiting, &w);
  return http;
}

void set_phase(Shared& s, int phase, const std::string& text = {}) {
  {
    std::lock_guard<std::mutex> lock(s.m);
    s.phase = phase;
    if (phase == CUPS_FAILED) s.error = text.empty() ? "the scheduler refused the job" : text;
    if (phase == CUPS_DONE) s.outcome = text;
  }
  s.poke();
}

// Why the last request failed: a scheduler that stayed silent past the
// bound (libcups then reports little of use), or what it said.
std::string last_error(const Worker& w) {
  if (now_ms() >= w.deadline) {
    char text[128];
    std::snprintf(text, sizeof text, "the scheduler did not answer within %ld seconds", REQUEST_BOUND_MS / 1000);
    return text;
  }
  const char* text = cupsLastErrorString();
  return text && *text ? text : "the scheduler did not answer";
}

// The destination libcups would choose (LPDEST, PRINTER, lpoptions, the
// scheduler's default), and why there is none.
std::string no_destination_text() {
  const char* name = std::getenv("LPDEST");
  if (!name || !*name) {
    name = std::getenv("PRINTER");
    if (name && std::string_view(name) == "lp") name = nullptr;
  }
  if (name && *name) return std::string("the queue ") + name + " does not exist";
  return "no default destination is set (lpstat -d shows it; LPDEST names a queue)";
}

std::string printer_uri(const char* queue) {
  char uri[1024];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                   queue);
  return uri;
}

std::vector<std::string> keywords(ipp_attribute_t* attr) {
  std::vector<std::string> words;
  for (int i = 0; attr && i < ippGetCount(attr); ++i)
    if (const char* s = ippGetString(attr, i, nullptr)) words.emplace_back(s);
  return words;
}

std::string text_of(ipp_t* response, const char* name) {
  ipp_attribute_t* attr = ippFindAttribute(response, name, IPP_TAG_ZERO);
  const char* s = attr ? ippGetString(attr, 0, nullptr) : nullptr;
  return s ? s : "";
}

struct PrinterSeen {
  bool answered = false;
  int state = 0;
  bool accepting = true;
  std::string message;
  std::vector<std::string> reasons;
  std::string media;                   // its default medium
  double width_pt = 0, height_pt = 0;  // and its size, 0 when unknown
  std::vector<std::string> media_supported;  // PWG names, empty when not told
};

bool medium_size(const char* name, double* width_pt, double* height_pt) {
  if (!name || !*name) return false;
  pwg_media_t* pwg = pwgMediaForPWG(name);
  if (!pwg) pwg = pwgMediaForLegacy(name);
  if (!pwg) pwg = pwgMediaForPPD(name);
  if (!pwg || pwg->width <= 0 || pwg->length <= 0) return false;
  *width_pt = pwg->width * 72.0 / 2540.0;
  *height_pt = pwg->length * 72.0 / 2540.0;
  return true;
}

PrinterSeen look_at_printer(http_t* http, const char* queue) {
  static constexpr const char* WANTED[] = {"printer-state", "printer-state-message", "printer-state-reasons",
                                           "printer-is-accepting-jobs", "media-default", "media-supported"};
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri(queue).c_str());
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(WANTED)), nullptr, WANTED);
  ipp_t* response = cupsDoRequest(http, request, "/");
  PrinterSeen seen;
  if (response && cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE) {
    seen.answered = true;
    seen.state = ippGetInteger(ippFindAttribute(response, "printer-state", IPP_TAG_ENUM), 0);
    if (ipp_attribute_t* a = ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN))
      seen.accepting = ippGetBoolean(a, 0) != 0;
    seen.message = text_of(response, "printer-state-message");
    seen.reasons = keywords(ippFindAttribute(response, "printer-state-reasons", IPP_TAG_KEYWORD));
    seen.media = text_of(response, "media-default");
    seen.media_supported = keywords(ippFindAttribute(response, "media-supported", IPP_TAG_ZERO));
    medium_size(seen.media.c_str(), &seen.width_pt, &seen.height_pt);
  }
  ippDelete(response);
  return seen;
}

struct JobSeen {
  bool answered = false;
  int state = 0;
  std::vector<std::string> reasons;
};

JobSeen look_at_job(http_t* http, const char* queue, int id) {
  static constexpr const char* WANTED[] = {"job-state", "job-state-reasons"};
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri(queue).c_str());
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(WANTED)), nullptr, WANTED);
  ipp_t* response = cupsDoRequest(http, request, "/");
  JobSeen seen;
  if (response && cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE) {
    seen.answered = true;
    seen.state = ippGetInteger(ippFindAttribute(response, "job-state", IPP_TAG_ENUM), 0);
    seen.reasons = keywords(ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD));
  }
  ippDelete(response);
  return seen;
}

// The options the job goes with: the destination's own (lpoptions), then
// what the document needs, which wins.
int job_options(const CupsJobRequest& r, const cups_dest_t* dest, const PrinterSeen& printer,
                cups_option_t** options) {
  int n = 0;
  for (int i = 0; i < dest->num_options; ++i)
    n = cupsAddOption(dest->options[i].name, dest->options[i].value, n, options);
  // One page to a sheet, whatever the queue keeps: the program counts a
  // text's lines per page, and a PDF is laid out on the sheet itself.
  n = cupsAddOption("number-up", "1", n, options);
  if (r.pdf) {
    if (!r.media.empty()) n = cupsAddOption("media", r.media.c_str(), n, options);
    for (const CupsOption& o : CUPS_PDF_AS_LAID_OUT) n = cupsAddOption(o.name, o.value, n, options);
    n = cupsAddOption("orientation-requested", std::to_string(r.orientation).c_str(), n, options);
    return n;
  }
  n = cupsAddOption("cpi", std::to_string(r.cpi).c_str(), n, options);
  n = cupsAddOption("lpi", "6", n, options);
  if (r.lines_per_page <= 0) return n;
  // The page the queue prints on: the medium chosen for the destination,
  // else the printer's default, else Letter.
  double width = 0, height = 0;
  const char* chosen = cupsGetOption("media", n, *options);
  if (!medium_size(chosen, &width, &height)) {
    width = printer.width_pt, height = printer.height_pt;
    chosen = nullptr;
  }
  if (width <= 0 || height <= 0) {
    width = 612, height = 792;
    n = cupsAddOption("media", "na_letter_8.5x11in", n, options);
  } else if (!chosen) {
    n = cupsAddOption("media", printer.media.c_str(), n, options);
  }
  const CupsTextMargins m = cups_text_margins(width, height, r.lines_per_page);
  const std::pair<const char*, int> margins[] = {
      {"page-left", m.left}, {"page-right", m.right}, {"page-top", m.top}, {"page-bottom", m.bottom}};
  for (const auto& [name, value] : margins) n = cupsAddOption(name, std::to_string(value).c_str(), n, options);
  return n;
}

// An abandoned job the scheduler already made is cancelled on a connection
// of its own (the first is in the middle of a request).
void cancel_job(Worker& w, http_t*& http, const char* queue, int id) {
  if (http) httpClose(http);
  http = nullptr;
  if (id <= 0) return;
  w.stop_on_release = false;
  w.deadline = now_ms() + CANCEL_BOUND_MS;
  if (http_t* again = connect_scheduler(w)) {
    cupsCancelJob2(again, queue, id, 0);
    httpClose(again);
  }
}

void watch_job(Worker& w, http_t* http, const std::string& queue, int id, const std::string& name) {
  Shared& s = *w.s;
  const long long start = now_ms();
  std::string message;
  long long message_since = start;
  for (;;) {
    if (s.released.load()) return;
    w.deadline = now_ms() + REQUEST_BOUND_MS;
    const JobSeen job = look_at_job(http, queue.c_str(), id);
    const PrinterSeen printer = look_at_printer(http, queue.c_str());
    if (s.released.load()) return;
    if (!job.answered && !printer.answered) {
      set_phase(s, CUPS_DONE, "Job " + name + " was sent; the scheduler stopped answering about it.");
      return;
    }
    const long long now = now_ms();
    if (printer.message != message) {
      message = printer.message;
      message_since = now;
    }
    CupsSeen seen{job.state, job.reasons, printer.state, printer.message, printer.reasons,
                  static_cast<long>(now - message_since), now - start >= WATCH_MS};
    const CupsVerdict verdict = cups_judge(seen, queue, name);
    if (verdict.kind != CUPS_WATCH_GOING) {
      set_phase(s, CUPS_DONE, verdict.kind == CUPS_WATCH_TELL ? verdict.text : std::string());
      return;
    }
    std::unique_lock<std::mutex> lock(s.m);
    s.cv.wait_for(lock, std::chrono::milliseconds(WATCH_EVERY_MS), [&] { return s.released.load(); });
  }
}

void run_worker(std::shared_ptr<Shared> shared) {
  Worker w{shared};
  Shared& s = *shared;
  w.deadline = now_ms() + REQUEST_BOUND_MS;
  if (!cups_loaded()) {
    set_phase(s, CUPS_NO_SCHEDULER);
    return;
  }
  http_t* http = connect_scheduler(w);
  if (!http) {
    // The scheduler the configuration names is down: the spooler's command
    // would only talk to it too, and say something that misleads.
    set_phase(s, CUPS_FAILED, cups_silent_scheduler_text());
    return;
  }
  cups_dest_t* dest = cupsGetNamedDest(http, nullptr, nullptr);
  if (!dest) {
    // A scheduler that answers with no such queue, or one that does not
    // answer at all.
    if (now_ms() >= w.deadline ||
        (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND))
      set_phase(s, CUPS_FAILED, last_error(w));
    else
      set_phase(s, CUPS_FAILED, no_destination_text());
    httpClose(http);
    return;
  }
  const std::string queue = dest->name;
  const PrinterSeen printer = look_at_printer(http, queue.c_str());
  if (!printer.answered && now_ms() >= w.deadline) {
    set_phase(s, CUPS_FAILED, last_error(w));
    cupsFreeDests(1, dest);
    httpClose(http);
    return;
  }
  if (printer.answered && !printer.accepting) {
    std::string why = printer.message == "Rejecting Jobs" ? std::string() : printer.message;
    set_phase(s, CUPS_FAILED, queue + " is not accepting jobs" + (why.empty() ? "" : " (" + why + ")"));
    cupsFreeDests(1, dest);
    httpClose(http);
    return;
  }
  double sheet_w = 0, sheet_h = 0;
  std::string taken;
  if (s.request.pdf && medium_size(s.request.media.c_str(), &sheet_w, &sheet_h) &&
      !cups_medium_taken(printer.media_supported, sheet_w, sheet_h, &taken)) {
    char size[64];
    std::snprintf(size, sizeof size, "%.1f x %.1f mm", sheet_w * 25.4 / 72.0, sheet_h * 25.4 / 72.0);
    set_phase(s, CUPS_FAILED, queue + " cannot print on " + size + " sheets; it takes " + taken);
    cupsFreeDests(1, dest);
    httpClose(http);
    return;
  }
  cups_option_t* options = nullptr;
  const int option_count = job_options(s.request, dest, printer, &options);
  cupsFreeDests(1, dest);
  set_phase(s, CUPS_SENDING);

  std::string doc;
  int id = 0;
  bool failed = false;
  for (;;) {
    bool finish;
    {
      std::unique_lock<std::mutex> lock(s.m);
      s.cv.wait(lock, [&] { return s.released.load() || s.finish || !s.queue.empty(); });
      doc += s.queue;
      s.queue.clear();
      finish = s.finish;
    }
    s.poke();  // room again for the program's bytes
    if (s.released.load()) break;
    w.deadline = now_ms() + REQUEST_BOUND_MS;
    if (id == 0 && (finish || doc.size() >= HOLD_UNTIL)) {
      id = cupsCreateJob(http, queue.c_str(), s.request.title.c_str(), option_count, options);
      if (id <= 0 || cupsStartDocument(http, queue.c_str(), id, s.request.title.c_str(),
                                       s.request.pdf ? CUPS_FORMAT_PDF : CUPS_FORMAT_TEXT,
                                       1) != HTTP_STATUS_CONTINUE) {
        failed = true;
        break;
      }
    }
    if (id > 0 && !doc.empty()) {
      if (cupsWriteRequestData(http, doc.data(), doc.size()) != HTTP_STATUS_CONTINUE) {
        failed = true;
        break;
      }
      doc.clear();
    }
    if (finish) {
      if (cupsFinishDocument(http, queue.c_str()) > IPP_STATUS_OK_EVENTS_COMPLETE) failed = true;
      break;
    }
  }
  cupsFreeOptions(option_count, options);
  if (s.released.load()) {
    // The job was let go before it was submitted: it never prints.
    cancel_job(w, http, queue.c_str(), id);
    return;
  }
  if (failed) {
    const std::string why = last_error(w);
    cancel_job(w, http, queue.c_str(), id);
    set_phase(s, CUPS_FAILED, why);
    return;
  }
  const std::string name = queue + "-" + std::to_string(id);
  {
    std::lock_guard<std::mutex> lock(s.m);
    s.name = name;
  }
  set_phase(s, CUPS_WATCHING);
  watch_job(w, http, queue, id, name);
  httpClose(http);
}

// ---------------------------------------------------------------- judging

bool starts_with(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// What printers and the scheduler's backends say while all goes well.
constexpr std::string_view PROGRESS_MESSAGES[] = {
    "Connecting to printer", "Connected to printer", "Sending data to printer", "Sending data",
    "Printing", "Preparing to print", "Waiting for job to complete", "Waiting for printer to finish",
    "Copying print data", "Spooling job", "Processing page", "Rendering completed", "Ready to print",
    "Rejecting Jobs", "Paused"};

// printer-state-reasons that stop a printer (without their -error,
// -warning or -report ending); any other one ending in -error does too.
constexpr std::string_view STOPPING_REASONS[] = {
    "media-empty", "media-jam", "media-needed", "offline", "door-open", "cover-open", "toner-empty",
    "marker-supply-empty", "spool-area-full", "interlock-open", "input-tray-missing", "output-tray-missing",
    "output-area-full", "fuser-over-temp", "other", "shutdown"};

std::string base_reason(std::string_view reason) {
  for (std::string_view end : {"-error", "-warning", "-report"})
    if (reason.size() > end.size() && reason.substr(reason.size() - end.size()) == end)
      return std::string(reason.substr(0, reason.size() - end.size()));
  return std::string(reason);
}

bool has(const std::vector<std::string>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// A message as the end of a sentence.
std::string sentence(std::string text) {
  text = trimmed(std::move(text));
  if (!text.empty() && text.back() != '.' && text.back() != '!' && text.back() != '?') text += '.';
  return text;
}

}  // namespace

CupsVerdict cups_judge(const CupsSeen& seen, const std::string& queue, const std::string& job_name) {
  const std::string job = "Job " + job_name;
  const std::string& message = seen.printer_message;
  const bool told_message = !message.empty() && std::none_of(std::begin(PROGRESS_MESSAGES), std::end(PROGRESS_MESSAGES),
                                                             [&](std::string_view p) { return starts_with(message, p); });
  switch (seen.job_state) {
    case IPP_JSTATE_COMPLETED:
      return {CUPS_WATCH_FINE, {}};
    case IPP_JSTATE_CANCELED:
      return {CUPS_WATCH_TELL, job + " was cancelled."};
    case IPP_JSTATE_ABORTED:
      return {CUPS_WATCH_TELL, job + " was aborted" + (told_message ? ": " + sentence(message) : ".")};
    case IPP_JSTATE_HELD:
      if (has(seen.job_reasons, "job-hold-until-specified"))
        return {CUPS_WATCH_TELL, job + " is held in its queue until it is released (lp -i " + job_name +
                                     " -H resume)."};
      if (has(seen.job_reasons, "job-held-for-authentication"))
        return {CUPS_WATCH_TELL, job + " is held in its queue until a password is given for it."};
      return {CUPS_WATCH_TELL, job + " is held in its queue."};
    default:
      break;
  }
  if (seen.printer_state == IPP_PSTATE_STOPPED || seen.job_state == IPP_JSTATE_STOPPED) {
    return {CUPS_WATCH_TELL, queue + " is stopped" + (told_message ? " (" + trimmed(message) + ")" : "") +
                                 ": the job waits in its queue."};
  }
  for (const std::string& reason : seen.printer_reasons) {
    const std::string base = base_reason(reason);
    const bool stops = std::find(std::begin(STOPPING_REASONS), std::end(STOPPING_REASONS), base) !=
                           std::end(STOPPING_REASONS) ||
                       (reason.size() > 6 && reason.substr(reason.size() - 6) == "-error");
    if (stops)
      return {CUPS_WATCH_TELL,
              job + " is not printing: " + (message.empty() ? "the printer reports " + base + "." : sentence(message))};
  }
  if (told_message && (seen.message_ms >= MESSAGE_STANDS_MS || seen.final))
    return {CUPS_WATCH_TELL, job + " is not printing: " + sentence(message)};
  return {seen.final ? CUPS_WATCH_FINE : CUPS_WATCH_GOING, {}};
}

void cups_take_library_as_unavailable(bool unavailable) { library_unavailable.store(unavailable); }

std::string cups_silent_scheduler_text() {
  if (!cups_loaded()) return {};
  const char* server = cupsServer();
  std::string where = server && *server ? server : "localhost";
  if (where[0] != '/') where += ":" + std::to_string(ippPort());
  return "the print scheduler at " + where + " does not answer: is CUPS running?";
}

namespace {

// The size a PWG self-describing name ends in ("na_letter_8.5x11in",
// "iso_a4_210x297mm", "custom_min_3x5in"), in points.
bool pwg_size(std::string_view name, double* width_pt, double* height_pt) {
  const size_t under = name.rfind('_');
  if (under == std::string_view::npos) return false;
  std::string dims(name.substr(under + 1));
  double unit = 0;
  if (dims.size() > 2 && dims.compare(dims.size() - 2, 2, "in") == 0) unit = 72.0;
  else if (dims.size() > 2 && dims.compare(dims.size() - 2, 2, "mm") == 0) unit = 72.0 / 25.4;
  else return false;
  dims.resize(dims.size() - 2);
  const size_t x = dims.find('x');
  if (x == std::string::npos) return false;
  char* end = nullptr;
  const std::string w = dims.substr(0, x), h = dims.substr(x + 1);
  const double wv = std::strtod(w.c_str(), &end);
  if (w.empty() || *end) return false;
  const double hv = std::strtod(h.c_str(), &end);
  if (h.empty() || *end || wv <= 0 || hv <= 0) return false;
  *width_pt = wv * unit;
  *height_pt = hv * unit;
  return true;
}

// The names people know the common sizes by.
constexpr std::pair<std::string_view, std::string_view> KNOWN_MEDIA[] = {
    {"na_letter_8.5x11in", "Letter"},   {"na_legal_8.5x14in", "Legal"},   {"iso_a4_210x297mm", "A4"},
    {"iso_a5_148x210mm", "A5"},         {"iso_a3_297x420mm", "A3"},       {"na_executive_7.25x10.5in", "Executive"},
    {"na_ledger_11x17in", "Tabloid"},   {"iso_b5_176x250mm", "B5"},       {"na_number-10_4.125x9.5in", "Env10"},
    {"iso_dl_110x220mm", "EnvDL"},      {"iso_c5_162x229mm", "EnvC5"},    {"na_monarch_3.875x7.5in", "EnvMonarch"},
    {"na_index-4x6_4x6in", "4x6"},      {"jis_b5_182x257mm", "B5 (JIS)"}, {"iso_a6_105x148mm", "A6"},
    {"na_invoice_5.5x8.5in", "Statement"}};

// A size as the user reads it: its common name, else the size its PWG
// name ends in ("5x13in").
std::string known_name(const std::string& pwg) {
  for (const auto& [name, known] : KNOWN_MEDIA)
    if (name == pwg) return std::string(known);
  return pwg.substr(pwg.rfind('_') + 1);
}

}  // namespace

bool cups_medium_taken(const std::vector<std::string>& supported, double width_pt, double height_pt,
                       std::string* taken) {
  // Sizes within a millimetre are the same paper: makers round them.
  constexpr double SAME_PT = 72.0 / 25.4;
  auto near = [&](double w, double h) {
    return (std::fabs(w - width_pt) <= SAME_PT && std::fabs(h - height_pt) <= SAME_PT) ||
           (std::fabs(w - height_pt) <= SAME_PT && std::fabs(h - width_pt) <= SAME_PT);
  };
  double min_w = 0, min_h = 0, max_w = 0, max_h = 0;
  bool has_min = false, has_max = false, any = false;
  std::vector<std::string> names;
  std::vector<std::pair<double, double>> listed;  // one name a size: a borderless variant is the same paper
  for (const std::string& name : supported) {
    double w = 0, h = 0;
    if (!pwg_size(name, &w, &h)) continue;
    any = true;
    if (name.compare(0, 11, "custom_min_") == 0) {
      has_min = true, min_w = w, min_h = h;
    } else if (name.compare(0, 11, "custom_max_") == 0) {
      has_max = true, max_w = w, max_h = h;
    } else {
      if (near(w, h)) return true;
      const bool again = std::any_of(listed.begin(), listed.end(), [&](const std::pair<double, double>& l) {
        return std::fabs(l.first - w) <= SAME_PT && std::fabs(l.second - h) <= SAME_PT;
      });
      if (again) continue;
      listed.push_back({w, h});
      names.push_back(known_name(name));
    }
  }
  if (!any) return true;
  if (has_min && has_max) {
    auto within = [&](double w, double h) {
      return w >= min_w - SAME_PT && h >= min_h - SAME_PT && w <= max_w + SAME_PT && h <= max_h + SAME_PT;
    };
    if (within(width_pt, height_pt) || within(height_pt, width_pt)) return true;
  }
  if (taken) {
    constexpr size_t SHOWN = 6;
    taken->clear();
    for (size_t i = 0; i < names.size() && i < SHOWN; ++i) *taken += (i ? ", " : "") + names[i];
    if (names.size() > SHOWN) *taken += " ...";
    if (has_min && has_max) {
      char range[96];
      std::snprintf(range, sizeof range, "%scustom sizes from %.1f x %.1f to %.1f x %.1f mm",
                    names.empty() ? "" : " or ", min_w * 25.4 / 72, min_h * 25.4 / 72, max_w * 25.4 / 72,
                    max_h * 25.4 / 72);
      *taken += range;
    }
  }
  return false;
}

CupsTextMargins cups_text_margins(double width_pt, double height_pt, int lines) {
  // 80 columns at 10 an inch are 576 points; a line at 6 an inch is 12.
  // Whole points, the rest of the height below the text, so the page holds
  // exactly lines and never one more.
  const double spare_w = std::max(0.0, width_pt - 576.0), spare_h = std::max(0.0, height_pt - 12.0 * lines);
  CupsTextMargins m{};
  m.left = static_cast<int>(spare_w / 2);
  m.right = static_cast<int>(spare_w - m.left);
  m.top = static_cast<int>(spare_h / 2);
  m.bottom = static_cast<int>(spare_h - m.top);
  return m;
}

// ---------------------------------------------------------------- the program's side

void cups_job_start(const CupsJobRequest& request) {
  cups_job_release();
  auto s = std::make_shared<Shared>();
  if (pipe2(s->wake, O_CLOEXEC | O_NONBLOCK) != 0) s->wake[0] = s->wake[1] = -1;
  s->request = request;
  shown_error.clear();
  shown_outcome.clear();
  current = s;
  try {
    std::thread(run_worker, s).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the spooler's command does the job instead.
    current->phase = CUPS_NO_SCHEDULER;
  }
}

void cups_job_offer(std::string& pending) {
  if (!current || pending.empty()) return;
  {
    std::lock_guard<std::mutex> lock(current->m);
    if (current->phase != CUPS_SENDING || current->finish || current->queue.size() >= HANDOVER_MAX) return;
    const size_t n = std::min(pending.size(), HANDOVER_MAX - current->queue.size());
    current->queue.append(pending, 0, n);
    pending.erase(0, n);
  }
  current->cv.notify_all();
}

void cups_job_finish() {
  if (!current) return;
  {
    std::lock_guard<std::mutex> lock(current->m);
    current->finish = true;
  }
  current->cv.notify_all();
}

int cups_job_phase() {
  if (!current) return CUPS_FAILED;
  char drain[64];
  while (current->wake[0] >= 0 && read(current->wake[0], drain, sizeof drain) > 0) {
  }
  std::lock_guard<std::mutex> lock(current->m);
  shown_error = current->error;
  shown_outcome = current->outcome;
  return current->phase;
}

int cups_job_wake_fd() { return current ? current->wake[0] : -1; }
const std::string& cups_job_error() { return shown_error; }
const std::string& cups_job_outcome() { return shown_outcome; }

void cups_job_release() {
  if (!current) return;
  {
    // Under the lock, so the worker cannot miss it between its look and
    // its wait.
    std::lock_guard<std::mutex> lock(current->m);
    current->released.store(true);
  }
  current->cv.notify_all();
  current.reset();
}

// ---------------------------------------------------------------- probe

namespace {
struct Probe {
  std::atomic<int> answer{-1};  // -1 not yet, 0 no, 1 yes
  int wake[2] = {-1, -1};
  ~Probe() {
    for (int fd : wake)
      if (fd >= 0) close(fd);
  }
};
}  // namespace

bool cups_scheduler_answers(int timeout_ms, const int* watch, int watch_count) {
  auto probe = std::make_shared<Probe>();
  if (pipe2(probe->wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  try {
    std::thread([probe, timeout_ms] {
      http_t* http = !cups_loaded() ? nullptr : httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, timeout_ms,
                                  nullptr);
      probe->answer.store(http ? 1 : 0);
      if (http) httpClose(http);
      ssize_t w = write(probe->wake[1], "", 1);
      (void)w;
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  const long long until = now_ms() + timeout_ms + 100;
  while (probe->answer.load() < 0) {
    const long long left = until - now_ms();
    if (left <= 0) return false;
    pollfd fds[8];
    int n = 0;
    fds[n++] = {probe->wake[0], POLLIN, 0};
    for (int i = 0; i < watch_count && n < 8; ++i)
      if (watch[i] >= 0) fds[n++] = {watch[i], POLLIN, 0};
    if (poll(fds, static_cast<nfds_t>(n), static_cast<int>(left)) > 0)
      for (int i = 1; i < n; ++i)
        if (fds[i].revents) return false;
  }
  return probe->answer.load() == 1;
}

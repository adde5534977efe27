// make bench: opening and purging a 500-record address file through the
// program's own store on the real file services, timed (median of many
// rounds) and its system calls counted.  The calls are counted by strace on
// this same program run for one open or one purge, between two marks it
// writes (a write to no descriptor, which strace shows and nothing else
// makes), so set-up and exit are not counted.  Prints a section of
// bench/RESULTS.md on standard output.
//
// usage: kolven_store_calls            the section
//        kolven_store_calls open|purge one operation between the marks
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "platform/headless.h"
#include "support/scratch_dir.h"
#include "winlib/winlib.h"

namespace {

constexpr char MARK[] = "kolven-bench-mark";
constexpr int DELETED_EVERY = 10;  // one record in ten is marked deleted, so purge drops 50

void put_field(char* field, int width, const std::string& text) {
  std::memset(field, ' ', static_cast<size_t>(width));
  std::memcpy(field, text.data(), std::min<size_t>(text.size(), static_cast<size_t>(width)));
  field[width] = '\0';
}

std::string book() {
  std::string bytes;
  for (int i = 0; i < MAX_RECORDS; ++i) {
    AddressRecord r{};
    for (auto [field, width] : {std::pair{r.salutation, SALUTATION_LEN}, {r.job_title, JOB_TITLE_LEN},
                                {r.street, STREET_LEN}, {r.city, CITY_LEN}, {r.state, STATE_LEN},
                                {r.zip, ZIP_LEN}, {r.phone, PHONE_LEN}, {r.notes, NOTES_LEN}})
      put_field(field, width, "");
    put_field(r.first_name, FIRST_NAME_LEN, "Anne");
    put_field(r.last_name, LAST_NAME_LEN, "Smith" + std::to_string(i));
    put_field(r.company, COMPANY_LEN, "Company " + std::to_string(i % 50));
    r.active = i % DELETED_EVERY ? 1 : 0;
    r.print_run = 1;
    bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
  }
  return bytes;
}

// Dated a minute back: a file written within the clock's last tick may yet
// change unseen, and the store would rightly refuse to purge it.
void write_book(const std::string& bytes) {
  std::ofstream("BENCH.KLV", std::ios::binary | std::ios::trunc) << bytes;
  timeval past[2];
  gettimeofday(&past[0], nullptr);
  past[0].tv_sec -= 60;
  past[1] = past[0];
  utimes("BENCH.KLV", past);
}

// The screen the commands draw on: the frame and the record panel.
void screen() {
  headless_reset();
  scr_init();
  win_open(0, 0, 24, 79, BOX_DOUBLE, 0x1F, 0x1B);
  app_panel_window = win_open(6, 20, 21, 60, BOX_DOUBLE, 0x4E, 0x4F);
  // The name File/Open would have chosen; the store opens what it names.
  std::snprintf(the_book.file_name, sizeof the_book.file_name, "BENCH.KLV");
}

void mark() {
  ssize_t w = write(-1, MARK, sizeof MARK - 1);
  (void)w;
}

// One open, or one open and then a purge, with the marks around the part
// that counts.
int one(const std::string& what) {
  write_book(book());
  screen();
  if (std::getenv("KOLVEN_BENCH_DUMP")) headless_on_exit([](int) { std::fprintf(stderr, "%s", headless_dump().c_str()); });
  if (what == "open") {
    mark();
    file_open("BENCH.KLV");
    mark();
  } else {
    file_open("BENCH.KLV");
    mark();
    file_purge(the_book);
    mark();
  }
  return 0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double now_us() {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Calls {
  long total = -1;
  std::map<std::string, long> by_name;
};

// strace on this program doing one operation: the calls between the marks.
Calls count_calls(const std::string& self, const std::string& what) {
  Calls c;
  if (std::system("command -v strace >/dev/null 2>&1") != 0) return c;
  const std::string log = "strace.log";
  const std::string cmd = "strace -f -qq -o " + log + " " + self + " " + what + " >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return c;
  std::ifstream in(log);
  std::string line;
  bool inside = false;
  c.total = 0;
  while (std::getline(in, line)) {
    if (line.find(MARK) != std::string::npos) {
      inside = !inside;
      continue;
    }
    if (!inside) continue;
    // "PID name(args) = result", or a call resumed; only starts count.
    size_t at = line.find(' ');
    if (at == std::string::npos || line.find("resumed>") != std::string::npos) continue;
    size_t paren = line.find('(', at);
    if (paren == std::string::npos) continue;
    ++c.total;
    ++c.by_name[line.substr(at + 1, paren - at - 1)];
  }
  std::remove(log.c_str());
  return c;
}

std::string spelled(const Calls& c) {
  if (c.total < 0) return "n/a (strace not installed)";
  std::vector<std::pair<long, std::string>> v;
  for (const auto& [name, n] : c.by_name) v.push_back({n, name});
  std::sort(v.rbegin(), v.rend());
  std::string s;
  for (const auto& [n, name] : v) s += (s.empty() ? "" : ", ") + std::to_string(n) + " " + name;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const ScratchDir dir("kolven-store-calls");
  if (chdir(dir.path().c_str()) != 0) return 2;
  if (argc > 1) return one(argv[1]);

  char* real = realpath("/proc/self/exe", nullptr);
  const std::string self = real ? real : argv[0];
  std::free(real);

  const std::string bytes = book();
  screen();
  std::vector<double> open_us, purge_us;
  for (int i = 0; i < 101; ++i) {
    write_book(bytes);
    const double t0 = now_us();
    file_open("BENCH.KLV");
    const double t1 = now_us();
    file_purge(the_book);
    const double t2 = now_us();
    open_us.push_back(t1 - t0);
    purge_us.push_back(t2 - t1);
    // Each open makes windows; a run of many would wear out the handles.
    if (win_last_handle > 30000) win_last_handle = 100;
  }
  const Calls open_calls = count_calls(self, "open");
  const Calls purge_calls = count_calls(self, "purge");

  std::printf("\n## Open and purge of 500 records\n\n"
              "The program's own store on the real file services (a local file system), the record panel "
              "drawn on the headless screen: time is the median of 101 rounds; the system calls are those "
              "strace sees for one open, and for one purge (50 of the 500 records deleted), nothing else "
              "counted.\n\n"
              "| command | ms | system calls | of them | goal |\n|---|---|---|---|---|\n");
  std::printf("| open | %.3f | %ld | %s | at most 3 calls |\n", median(open_us) / 1000, open_calls.total,
              spelled(open_calls).c_str());
  std::printf("| purge | %.3f | %ld | %s | as few writes as the buffer allows |\n", median(purge_us) / 1000,
              purge_calls.total, spelled(purge_calls).c_str());
  return 0;
}

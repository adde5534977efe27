// Opening a 500-record address file and sorting its index, on the headless
// platform with the record panel on its screen, as the program does it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "app/app.h"
#include "platform/platform.h"
#include "platform/headless.h"
#include "support/scratch_dir.h"

namespace {

void set_text(char* field, int width, const char* value) {
  std::memset(field, ' ', static_cast<size_t>(width));
  std::memcpy(field, value, std::min(std::strlen(value), static_cast<size_t>(width)));
  field[width] = '\0';
}

// 500 records with random names and companies, so neither sort meets a
// sorted input.
std::string random_file() {
  std::mt19937 gen(500);
  char text[16];
  auto word = [&](const char* prefix, int len) {
    int at = std::snprintf(text, sizeof text, "%s", prefix);
    for (int i = 0; i < len && at < 15; ++i) text[at++] = static_cast<char>((i ? 'a' : 'A') + gen() % 26);
    text[at] = '\0';
    return text;
  };
  std::string bytes;
  for (int i = 0; i < MAX_RECORDS; ++i) {
    AddressRecord r;
    std::memset(&r, 0, sizeof r);
    for (auto [field, width] : {std::pair{r.salutation, SALUTATION_LEN}, {r.job_title, JOB_TITLE_LEN},
                                {r.street, STREET_LEN}, {r.city, CITY_LEN}, {r.state, STATE_LEN},
                                {r.zip, ZIP_LEN}, {r.phone, PHONE_LEN}, {r.notes, NOTES_LEN}})
      set_text(field, width, "");
    set_text(r.first_name, FIRST_NAME_LEN, word("", 3 + static_cast<int>(gen() % 8)));
    set_text(r.last_name, LAST_NAME_LEN, word("", 3 + static_cast<int>(gen() % 10)));
    set_text(r.company, COMPANY_LEN, word("Firm ", 2));  // many share a company
    r.active = 1;
    bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
  }
  return bytes;
}

// A scratch directory holding BENCH.KLV, and the screen with the panel.
struct Setup {
  Setup() {
    if (chdir(dir.path().c_str()) != 0) std::abort();
    std::string bytes = random_file();
    FILE* f = std::fopen("BENCH.KLV", "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    headless_reset();
    scr_init();
    win_open(0, 0, 24, 79, BOX_DOUBLE, 0x1F, 0x1B);
    app_panel_window = win_open(6, 20, 21, 60, BOX_DOUBLE, 0x4E, 0x4F);
    std::snprintf(the_book.file_name, sizeof the_book.file_name, "BENCH.KLV");
  }
  ScratchDir dir{"kolven-bench"};
};
Setup& setup() {
  static Setup s;
  return s;
}

// Opening closes the file opened before and redraws the panel, as it does
// when the user opens another file.
void BM_OpenFile500(benchmark::State& state) {
  setup();
  for (auto _ : state) benchmark::DoNotOptimize(file_open("BENCH.KLV"));
  state.SetItemsProcessed(state.iterations() * MAX_RECORDS);
}
BENCHMARK(BM_OpenFile500);

// Each sort starts from the index in file order; the "Sorting" window and
// the panel redraw are part of the timing.
void BM_Sort500(benchmark::State& state) {
  setup();
  file_open("BENCH.KLV");
  static IndexEntry file_order[MAX_RECORDS];
  std::memcpy(file_order, the_book.index, sizeof the_book.index);
  int16_t kind = static_cast<int16_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(the_book.index, file_order, sizeof the_book.index);
    // Each sort opens a window; a benchmark opens far more of them than a
    // session does, and the 16-bit handle counter would come round to 0.
    if (win_last_handle > 30000) win_last_handle = 100;
    state.ResumeTiming();
    show_sorted(the_book, kind);
  }
  state.SetLabel(kind == SORT_BY_NAME ? "by name" : "by company");
}
BENCHMARK(BM_Sort500)->Arg(SORT_BY_NAME)->Arg(SORT_BY_COMPANY);

// Add as the program does it: one record appended after the last and
// forced onto the disk (write, then fdatasync) before it returns.  The book
// starts at 250 records and is cut back there, untimed, before it fills.
// Arg 0 leaves out the flush (the record written at the same place, no
// fdatasync), to show what the flush itself costs.
void BM_AddRecord(benchmark::State& state) {
  setup();
  const bool flushed = state.range(0) != 0;
  file_open("BENCH.KLV");
  constexpr int16_t START = 250;
  auto cut_back = [] {
    plat_file_truncate(the_book.descriptor, START * RECORD_SIZE);
    plat_file_datasync(the_book.descriptor);
    file_open("BENCH.KLV");
    the_book.record_count = START;
  };
  cut_back();
  the_book.record = {};
  for (auto _ : state) {
    if (flushed) {
      if (the_book.record_count == MAX_RECORDS - 1) {
        state.PauseTiming();
        cut_back();
        state.ResumeTiming();
      }
      if (rec_append() != 0) state.SkipWithError("the append was refused");
      ++the_book.record_count;
    } else {
      plat_file_write_at(the_book.descriptor, &the_book.record, RECORD_SIZE,
                         static_cast<int32_t>(the_book.record_count) * RECORD_SIZE);
    }
  }
  state.SetLabel(flushed ? "write + fdatasync" : "write only");
  // The file back as it was for the other cases.
  plat_file_truncate(the_book.descriptor, MAX_RECORDS * RECORD_SIZE);
  int fd = the_book.descriptor;
  const std::string bytes = random_file();
  plat_file_write_at(fd, bytes.data(), bytes.size(), 0);
}
BENCHMARK(BM_AddRecord)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

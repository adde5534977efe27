// libFuzzer entry points: every input runs the whole program in this
// process (so libFuzzer sees the coverage), and a broken invariant aborts
// with what was found, which libFuzzer turns into a crash report and a
// reproducer file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/fuzz/harness.h"

namespace {

void broken(const std::string& what) {
  std::fprintf(stderr, "\nkolven fuzz: broken invariant: %s\n", what.c_str());
  std::abort();
}

void print_keys() { std::fprintf(stderr, "kolven fuzz: keys executed: %ld\n", fuzz_keys_executed()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_init();
  std::atexit(print_keys);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_run(data, size, broken);
  return 0;
}

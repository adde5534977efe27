// libFuzzer: klvtool's CSV reader, with the record builder after it.
#include "tests/fuzz/klvtool_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  klv_fuzz_import(data, size, false);
  return 0;
}

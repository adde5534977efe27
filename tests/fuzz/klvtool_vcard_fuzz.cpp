// libFuzzer: klvtool's vCard reader, with the record builder after it.
#include "tests/fuzz/klvtool_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  klv_fuzz_import(data, size, true);
  return 0;
}

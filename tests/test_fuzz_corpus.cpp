// The fuzz target's seed corpus replayed through the same harness in the
// ordinary suite: each seed is a real session, it must end the way the
// session ends, and every invariant the fuzzer checks must hold after each
// of its keys.
#include <gtest/gtest.h>

#include <string>

#include "tests/fuzz/harness.h"
#include "tests/scenario.h"

namespace {

std::string current_seed;
void broken(const std::string& what) { ADD_FAILURE() << current_seed << ": " << what; }

struct Seed {
  const char* name;
  int status;  // how the session ends
};
constexpr Seed kSeeds[] = {
    {"browse", 0},          {"add_record", 0},      {"create_and_add", 0},
    {"create_existing", 0}, {"edit_delete_purge", 0}, {"sort_search", 0},
    {"print_all", 0},       {"help_pages", 0},      {"menus_walk", 0},
    {"printer_offline", 0}, {"mouse", 0},           {"mono", 0},
    {"ctrl_c_in_form", 0},  {"open_too_many", 0},  {"hostile_fields", 0},
    {"partial_record", 0},  {"empty_file", 0},     {"purge_rename_fails", 0},
    {"add_write_fails", 0}, {"purge_second_read_fails", 0},
};

TEST(FuzzCorpus, EverySeedIsASessionThatKeepsTheInvariants) {
  fuzz_init();
  for (const Seed& s : kSeeds) {
    current_seed = s.name;
    std::string bytes = read_file(std::string(KOLVEN_SOURCE_DIR) + "/tests/fuzz/corpus/" + s.name);
    ASSERT_FALSE(bytes.empty()) << s.name;
    long keys_before = fuzz_keys_executed();
    int status = fuzz_run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), broken);
    EXPECT_EQ(status, s.status) << s.name;
    EXPECT_GT(fuzz_keys_executed() - keys_before, 1) << s.name;
  }
}

}  // namespace

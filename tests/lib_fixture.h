// A library test on a fresh headless screen; whatever windows the test left
// open are closed again, since the window stack is shared by every test.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "platform/headless.h"
#include "winlib/winlib.h"

class LibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless_reset();
    scr_use_bios = 0;
  }
  void TearDown() override {
    while (win_count) win_close();
    scr_use_bios = 0;
  }
};

inline uint16_t cell(uint8_t ch, uint8_t attr) { return static_cast<uint16_t>(attr << 8 | ch); }

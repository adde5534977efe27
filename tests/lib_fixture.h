// A library test on a fresh headless screen, with the program's state as at
// start-up before and after it: the layers' resets free whatever the test
// left (windows, hot keys, menus, forms, settings).
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "platform/headless.h"
#include "winlib/winlib.h"
#include "winlib/winlib_private.h"  // the library's own tests reach its records and lists

class LibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless_reset();
    app_reset();
    winlib_reset();
  }
  void TearDown() override {
    app_reset();
    winlib_reset();
  }
};

inline uint16_t cell(uint8_t ch, uint8_t attr) { return static_cast<uint16_t>(attr << 8 | ch); }

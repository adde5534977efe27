// Key codes as the BIOS keyboard service gives them: scan code * 256 +
// character.  One table for the whole program: the terminal's key decoder
// produces them, the library and the application bind and compare them.
#pragma once

enum KeyCode {
  KEY_ENTER = 0x1C0D, KEY_CTRL_ENTER = 0x1C0A, KEY_ESC = 0x011B, KEY_TAB = 0x0F09,
  KEY_SHIFT_TAB = 0x0F00, KEY_BACKSPACE = 0x0E08, KEY_CTRL_BACKSPACE = 0x0E7F,
  KEY_UP = 0x4800, KEY_DOWN = 0x5000, KEY_LEFT = 0x4B00, KEY_RIGHT = 0x4D00,
  KEY_CTRL_LEFT = 0x7300, KEY_CTRL_RIGHT = 0x7400, KEY_HOME = 0x4700, KEY_END = 0x4F00,
  KEY_CTRL_HOME = 0x7700, KEY_CTRL_END = 0x7500, KEY_PGUP = 0x4900, KEY_PGDN = 0x5100,
  KEY_CTRL_PGUP = 0x8400, KEY_CTRL_PGDN = 0x7600, KEY_INS = 0x5200, KEY_DEL = 0x5300,
  KEY_F1 = 0x3B00, KEY_F2 = 0x3C00, KEY_CTRL_C = 0x2E03, KEY_CTRL_T = 0x1414,
  KEY_CTRL_U = 0x1615, KEY_CTRL_Y = 0x1519
};

// Moving between the items of a menu or the fields of a form by their
// window positions.  Both keep their records in a list from the newest to
// the oldest (through `older`), each with a window-relative `row` and `col`.
#pragma once
#include <cstdint>

#include "winlib/winlib_private.h"

// The item that direction leads to from item, in a window whose outer size
// is height x width.  Reading order (FIRST, LAST, PREV, NEXT) numbers a cell
// row * width + col, column order (UP, DOWN) col * height + row.  Of two items
// at the same place the one defined first wins.  Running off either end
// wraps, always into reading order.  before(item) runs before every search
// pass (the menu redraws the item being left there).
template <class Item, class Before>
Item* step_find(Item* newest, Item* item, int direction, int height, int width, Before before) {
  for (;;) {
    before(item);
    const bool columns = direction == STEP_UP || direction == STEP_DOWN;
    auto place = [&](const Item* it) -> long {
      return columns ? long(it->col) * height + it->row : long(it->row) * width + it->col;
    };
    const long last = long(height) * width - 1;
    const long p = place(item);
    long from = 0, to = last;
    bool lowest = true;
    switch (direction) {
      case STEP_FIRST: from = 0; to = p; lowest = true; break;
      case STEP_LAST: from = p; to = last; lowest = false; break;
      case STEP_PREV:
      case STEP_UP: from = 0; to = p - 1; lowest = false; break;
      default: from = p + 1; to = last; lowest = true; break;  // STEP_NEXT, STEP_DOWN
    }
    Item* best = nullptr;
    long best_place = 0;
    for (Item* it = newest; it; it = it->older) {
      const long q = place(it);
      if (q < from || q > to) continue;
      if (!best || (lowest ? q <= best_place : q >= best_place)) {
        best = it;
        best_place = q;
      }
    }
    if (best) return best;
    direction = (direction == STEP_PREV || direction == STEP_UP) ? STEP_LAST : STEP_FIRST;
  }
}

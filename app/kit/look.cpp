// The look of the application: the attributes that depend on the display,
// chosen once, and the program's title.
#include "app/kit/kit.h"

const char app_title[] = " KOLVEN V2.1 (USA Version) ";

namespace {

// The attributes that depend on the display, for each kind of display.
struct DisplayColours {
  TextAttribute hot, select, field, list;
};
constexpr DisplayColours COLOUR_DISPLAY = {0x4F, 0x71, 0x71, 0x4E};
constexpr DisplayColours MONOCHROME_DISPLAY = {0x07, 0x70, 0x70, 0x07};

}  // namespace

TextAttribute app_hot_attr = COLOUR_DISPLAY.hot;
TextAttribute app_select_attr = COLOUR_DISPLAY.select;
TextAttribute app_field_attr = COLOUR_DISPLAY.field;
TextAttribute app_list_attr = COLOUR_DISPLAY.list;

namespace {
void use_colours(const DisplayColours& d) {
  app_hot_attr = d.hot;
  app_select_attr = d.select;
  app_field_attr = d.field;
  app_list_attr = d.list;
}
}  // namespace

void app_choose_colours() { use_colours(app_is_monochrome() ? MONOCHROME_DISPLAY : COLOUR_DISPLAY); }

bool app_is_monochrome() { return scr_video_segment == 0xB000; }

void app_look_reset() { use_colours(COLOUR_DISPLAY); }

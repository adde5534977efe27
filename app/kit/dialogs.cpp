// The application's dialogs: every form and pull-down window is a red
// double-bordered window over a black shadow, and every form runs the same
// way; every message window, in that look or the white-on-black error look,
// sizes and places itself from its lines.  The commands give only the
// geometry and the contents.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/kit/kit.h"
#include "platform/platform.h"

// ================================================================ windows

AppDialog app_open_dialog(int top, int left, int bottom, int right,
                          DialogShadow shadow) {
  AppDialog d;
  d.shadow = win_open(top + 1, left - 2,
                      bottom + 1, right - 2, BOX_NONE,
                      SHADOW, SHADOW);
  if (!d.shadow && shadow == SHADOW_NEEDED) app_fatal();
  d.window = win_open(top, left, bottom, right, BOX_DOUBLE, DIALOG_BORDER, DIALOG_INSIDE);
  if (!d.window) app_fatal();
  return d;
}

// By handle, so a command that ran under the dialog and left another window
// active does not make the close take the wrong one; a shadow that never
// opened is skipped, or the close would take the window below.
void app_close_dialog(const AppDialog& dialog) {
  win_activate(dialog.window);
  win_close();
  if (dialog.shadow) {
    win_activate(dialog.shadow);
    win_close();
  }
}

// ================================================================ forms

int app_run_form(const DialogForm& form) {
  if (form.title) win_title(form.title, TITLE_CENTRE, DIALOG_BORDER);
  for (int i = 0; i < form.text_count; ++i) {
    const DialogLine& t = form.texts[i];
    win_print_at(t.row, t.col, t.attr, t.text);
  }
  for (int i = 0; i < form.field_count; ++i) {
    const DialogField& f = form.fields[i];
    if (form_field(f.row, f.col, f.target, f.picture, f.mode, app_field_attr, form.keep, nullptr) != 0 &&
        form.fields_required)
      app_fatal();
  }
  // Typed characters echo in the window's text attribute: the field's while
  // the form runs.
  win_text_attr(app_field_attr);
  scr_cursor_shape(form.cursor_start, 7);
  const int result = form_read();
  scr_cursor_shape(32, 0);
  return result;
}

int app_run_dialog(int top, int left, int bottom, int right,
                       const DialogForm& form) {
  const AppDialog dialog = app_open_dialog(top, left, bottom, right);
  const int result = app_run_form(form);
  app_close_dialog(dialog);
  return result;
}

// ================================================================ messages

int app_message(const MessageWindow& m) {
  int widest = m.key_line ? static_cast<int>(std::strlen(m.key_line)) : 0;
  for (int i = 0; i < m.count; ++i) widest = std::max(widest, static_cast<int>(std::strlen(m.lines[i])));
  const int most = m.width_most > 0 ? std::min<int>(m.width_most, PLAT_COLS) : PLAT_COLS;
  const int width = std::min(most, std::max<int>(m.width_least, widest + 2 * m.margin + 2));
  const int left = m.left >= 0 ? m.left : (PLAT_COLS - width) / 2;
  const int right = left + width - 1;
  const int last_line_row = m.count > 0 ? m.first_row + (m.count - 1) * (1 + m.line_gap) : m.first_row - 1;
  const int key_row = m.count > 0 ? last_line_row + 1 + m.key_gap : m.first_row;
  const int bottom = m.top + key_row + 1 + m.rows_below + 1;

  AppDialog dialog;
  if (m.look == MESSAGE_DIALOG) {
    dialog = app_open_dialog(m.top, left, bottom,
                             right);
  } else if (!win_open(m.top, left, bottom, right,
                       m.box, ERROR_WINDOW, ERROR_WINDOW)) {
    if (m.quiet_if_unopened) return MESSAGE_UNOPENED;
    app_fatal();
  }
  if (m.title) win_title(m.title, TITLE_CENTRE, m.look == MESSAGE_DIALOG ? DIALOG_BORDER : ERROR_WINDOW);

  // Each line at its row, or lower when the one before ran on.
  int next = 0;
  const auto put = [&](int planned, const char* text) {
    const int row = std::max(planned, next);
    int at_row = row, at_col = 0;
    if (m.look == MESSAGE_DIALOG) {
      win_print_at(row, m.margin, m.text_attr, text);
    } else {
      win_goto(row, m.margin);
      win_puts(text);
      win_where(&at_row, &at_col);
    }
    next = std::max(row, at_row) + 1;
  };
  for (int i = 0; i < m.count; ++i) put(m.first_row + i * (1 + m.line_gap), m.lines[i]);
  if (m.key_line) put(key_row, m.key_line);

  if (m.look == MESSAGE_DIALOG) {
    const int key = kbd_getkey();
    app_close_dialog(dialog);
    return key;
  }
  const int key = win_getc();
  if (!m.keep_open) win_close();
  return key;
}

// ================================================================ long messages

namespace {

constexpr char MORE_KEY[] = "More follows: hit a key (Esc ends)....";

}  // namespace

std::vector<std::string> app_wrapped(const char* text, size_t width) {
  std::vector<std::string> lines;
  if (width == 0) width = 1;
  std::string rest;
  auto flush = [&](std::string part) {
    do {
      size_t cut = part.size();
      if (cut > width) {
        cut = width;
        for (size_t i = width; i > width / 2; --i)
          if (part[i] == ' ') {
            cut = i;
            break;
          }
      }
      lines.push_back(part.substr(0, cut));
      part.erase(0, cut);
      if (!part.empty() && part[0] == ' ') part.erase(0, 1);
    } while (!part.empty());
  };
  for (const char* c = text ? text : ""; ; ++c) {
    if (*c == '\n' || *c == '\0') {
      flush(rest);
      rest.clear();
      if (*c == '\0') break;
    } else {
      rest += *c;
    }
  }
  return lines;
}

void app_message_long(const char* text, const MessageWindow& look, int page_lines, int least_lines) {
  const int most = look.width_most > 0 ? std::min<int>(look.width_most, PLAT_COLS) : PLAT_COLS;
  // The lines start after the left margin and may run to the border.
  const std::vector<std::string> lines = app_wrapped(text, static_cast<size_t>(std::max(1, most - 2 - look.margin)));
  const size_t per_page = static_cast<size_t>(std::max<int>(page_lines, 1));
  for (size_t first = 0; first < lines.size(); first += per_page) {
    const size_t n = std::min(per_page, lines.size() - first);
    const bool last = first + n >= lines.size();
    std::vector<const char*> shown;
    for (size_t i = 0; i < n; ++i) shown.push_back(lines[first + i].c_str());
    while (shown.size() < static_cast<size_t>(least_lines)) shown.push_back("");
    MessageWindow m = look;
    m.lines = shown.data();
    m.count = static_cast<int>(shown.size());
    m.key_line = last ? HIT_A_KEY : MORE_KEY;
    const int key = app_message(m);
    if (!last && app_key_scan(key) == app_key_scan(KEY_ESC)) break;
  }
}

// ================================================================ notices

namespace {

// The widest text a notice shows: the screen less the border and a margin
// of two on either side.
constexpr int NOTICE_TEXT_MAX = PLAT_COLS - 2 - 4;

}  // namespace

void file_notice(const char* name, const char* after_name, const char* second, const char* third) {
  // The name as the user knows it (its last component: the folders are
  // where the book is, not which), cut to leave room for what follows it;
  // a control character a name may hold is shown, not acted on.
  char first[NOTICE_TEXT_MAX + 1];
  const size_t tail = std::strlen(after_name);
  const size_t room = tail < NOTICE_TEXT_MAX ? NOTICE_TEXT_MAX - tail : 0;
  const size_t n = txt_shown(first, sizeof first, af_base_name(name), room, SHOWN_CONTROLS, '?');
  copy_text(first + n, sizeof first - n, after_name);

  // Lines beyond the first, each cut to the widest a notice shows.
  char more[2][NOTICE_TEXT_MAX + 1];
  const char* lines[3] = {first, nullptr, nullptr};
  int count = 1;
  for (const char* line : {second, third})
    if (line) {
      copy_text(more[count - 1], sizeof more[0], line);
      lines[count] = more[count - 1];
      ++count;
    }
  // A blank row above and below, two blank columns either side, a blank row
  // before the prompt, as in Create's error window.
  MessageWindow m;
  m.look = MESSAGE_ERROR;
  m.lines = lines;
  m.count = count;
  m.key_line = HIT_A_KEY;
  app_message(m);
}

// ================================================================ the fatal-error window

// File and record errors end here: the window, then the user's screen
// given back, and status 1.
void app_fatal_error(const char* message) {
  const char* const lines[] = {"Fatal error detected:", message};
  // Left open: the user's screen is given back over it.
  const int key = app_message({.look = MESSAGE_ERROR, .box = BOX_SINGLE, .lines = lines, .count = 2,
                                    .key_line = "Hit a key to exit....", .top = 5, .left = 10,
                                    .width_least = 61, .width_most = 61, .first_row = 2, .line_gap = 1,
                                    .key_gap = 2, .quiet_if_unopened = true, .keep_open = true});
  // Not even this window: leave at once, with nothing shown.
  if (key == MESSAGE_UNOPENED) plat_exit(1);
  app_discard_waiting_keys();
  app_give_back_screen();
  plat_exit(1);
}

// The application's dialogs: every form, message and pull-down window is a
// red double-bordered window over a black shadow, and every form runs the
// same way.  The commands give only the geometry and the contents.
#include "app/app.h"

// ================================================================ windows

AppDialog app_open_dialog(int16_t top, int16_t left, int16_t bottom, int16_t right,
                          DialogShadow shadow) {
  AppDialog d;
  d.shadow = win_open(static_cast<int16_t>(top + 1), static_cast<int16_t>(left - 2),
                      static_cast<int16_t>(bottom + 1), static_cast<int16_t>(right - 2), BOX_NONE,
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

int16_t app_run_form(const DialogForm& form) {
  if (form.title) win_title(form.title, TITLE_CENTRE, DIALOG_BORDER);
  for (int16_t i = 0; i < form.text_count; ++i) {
    const DialogLine& t = form.texts[i];
    win_print_at(t.row, t.col, t.attr, t.text);
  }
  for (int16_t i = 0; i < form.field_count; ++i) {
    const DialogField& f = form.fields[i];
    if (form_field(f.row, f.col, f.target, f.picture, f.mode, app_field_attr, form.keep, nullptr) != 0 &&
        form.fields_required)
      app_fatal();
  }
  // Typed characters echo in the window's text attribute: the field's while
  // the form runs.
  win_text_attr(app_field_attr);
  scr_cursor_shape(form.cursor_start, 7);
  const int16_t result = form_read();
  scr_cursor_shape(32, 0);
  return result;
}

int16_t app_run_dialog(int16_t top, int16_t left, int16_t bottom, int16_t right,
                       const DialogForm& form) {
  const AppDialog dialog = app_open_dialog(top, left, bottom, right);
  const int16_t result = app_run_form(form);
  app_close_dialog(dialog);
  return result;
}

// ================================================================ messages

uint16_t app_show_message(int16_t top, int16_t left, int16_t bottom, int16_t right,
                          const DialogLine* lines, int16_t count) {
  const AppDialog dialog = app_open_dialog(top, left, bottom, right);
  for (int16_t i = 0; i < count; ++i) win_print_at(lines[i].row, lines[i].col, lines[i].attr, lines[i].text);
  const uint16_t key = kbd_getkey();
  app_close_dialog(dialog);
  return key;
}

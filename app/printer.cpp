// The printer channel: every printed character goes through prn_putc, which
// turns a line feed into CR LF so the stream on the wire is plain printer
// text.  app_printer_ready is the check every print command makes before its
// first character, with the message that lets the user put the printer
// on-line or give up.
#include <cstdarg>
#include <cstdio>

#include "app/app.h"
#include "platform/platform.h"

// ================================================================ output

void prn_putc(int16_t ch) {
  if (ch == '\n') plat_printer_out('\r');
  plat_printer_out(static_cast<uint8_t>(ch & 0xFF));
}

void prn_puts(const char* s) {
  if (!s) return;
  for (; *s; ++s) prn_putc(static_cast<uint8_t>(*s));
}

// Callers keep their formats short (a label's phone line is the longest);
// anything beyond 255 characters is cut, never written past the buffer.
void prn_printf(const char* fmt, ...) {
  char buf[256];
  va_list args;
  va_start(args, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  if (n < 0) return;
  prn_puts(buf);
}

// ================================================================ ready check

namespace {

constexpr uint8_t SCAN_ESC = 0x01;

constexpr DialogLine NOT_READY[] = {
    {1, 2, "Your printer is not ready."},
    {3, 2, "Please set printer on-line, then hit a key...."},
};

}  // namespace

int16_t app_printer_ready() {
  // Only "not busy and selected" with no other bit counts: an acknowledge or
  // error bit alongside means the printer is not ready to take a job.
  while (plat_printer_status() != PLAT_PRINTER_READY) {
    const uint16_t key = app_show_message(4, 14, 10, 65, NOT_READY, 2);
    if ((key >> 8) == SCAN_ESC) return 0;
  }
  return 1;
}

// ================================================================ records for printing

namespace {

void blank_controls(char* field, size_t size) {
  for (size_t i = 0; i < size && field[i]; ++i) {
    const auto c = static_cast<unsigned char>(field[i]);
    if (c < 0x20 || c == 0x7F) field[i] = ' ';
  }
}

}  // namespace

void prn_load_record(int16_t n) {
  rec_read(n);
  rec_trim_fields();
  AddressRecord& r = rec_buffer;
  blank_controls(r.salutation, sizeof r.salutation);
  blank_controls(r.first_name, sizeof r.first_name);
  blank_controls(r.last_name, sizeof r.last_name);
  blank_controls(r.job_title, sizeof r.job_title);
  blank_controls(r.company, sizeof r.company);
  blank_controls(r.street, sizeof r.street);
  blank_controls(r.city, sizeof r.city);
  blank_controls(r.state, sizeof r.state);
  blank_controls(r.zip, sizeof r.zip);
  blank_controls(r.phone, sizeof r.phone);
  blank_controls(r.notes, sizeof r.notes);
}

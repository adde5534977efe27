// Envelopes: one address a page, the page the envelope itself (landscape),
// the recipient's block where the postal services read it, the sender's
// lines in the top left corner.  An envelope is a LabelSheet of kind
// SHEET_ENVELOPE whose one label is the address block, so it is chosen,
// named and sent like any sheet; what only envelopes have (the return
// address, the address's size and place) is the [envelope] section's.
#pragma once
#include <cstddef>
#include <cstdint>

#include "store/record_layout.h"
#include "store/sheet_labels.h"

constexpr int ENVELOPE_RETURN_LINES = 5;
// The address is set larger than on labels; it and the return address are
// never smaller than the least size here.
constexpr double ENVELOPE_FONT_PT = 12.0, ENVELOPE_FONT_MIN_PT = 8.0;
constexpr double ENVELOPE_FONT_MOST_PT = 24.0;
constexpr double ENVELOPE_RETURN_FONT_PT = 10.0;

// The [envelope] section of the settings file.
struct EnvelopeSettings {
  bool address_x_set, address_y_set;
  double address_x_mm, address_y_mm;  // the address block's top left corner, from the envelope's
  int32_t address_x_line, address_y_line;  // where the file said so, for its messages
  double font_pt;                     // 0: ENVELOPE_FONT_PT
  int return_count;
  char return_line[ENVELOPE_RETURN_LINES][LABEL_LINE_SIZE];  // code page 437, in order
};

// The built-in envelopes: env-10, env-monarch, env-dl, env-c5.
int envelope_builtin_count();
const LabelSheet& envelope_builtin(int i);
const LabelSheet* envelope_builtin_find(const char* name);
// Where the convention puts the text inside the block (the block is the
// read area's part or the window; the text keeps this far from its left
// and top edges).
void envelope_text_inset(const LabelSheet& envelope, double* x, double* y);

// The envelope with the settings' address position (mm from its top left
// corner); false, with the reason, when the block would leave it.
bool envelope_place_address(LabelSheet& envelope, const EnvelopeSettings& settings, char* why, size_t why_size);

// One envelope: a page of its own with the record's address in the block
// (when the block is short the address comes first: the phone, the job
// title, then the company are left off) and, unless no_return, the return
// address in the corner.  Lines cut or left off are noted in pdf.cuts with
// record; those of the return address with record 0, on the first
// envelope only.
void envelope_pdf_page(SheetPdf& pdf, const EnvelopeSettings& settings, const AddressRecord& r, bool formal,
                       bool phone, bool no_return, int32_t record);
// The calibration page: the envelope's edge, the address block and the
// return corner outlined, rulers along the edges, how to correct.
void envelope_pdf_calibration(SheetPdf& pdf, const SheetCorrection& correction);

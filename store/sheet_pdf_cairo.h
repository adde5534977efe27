// The sheet PDF writer's cairo helpers, for the units of the store that
// draw on its pages beside it (the envelopes).
#pragma once
#include <string>

#include "platform/cairo_lazy.h"
#include "store/sheet_labels.h"

cairo_t* sheet_cr(SheetPdf& pdf);
// The advance of text at size in the sheets' font.
double sheet_text_width(cairo_t* cr, const std::string& text, double size);
// A length with one decimal and a point, whatever the locale says.
std::string sheet_mm_text(double v);

// For the sheet label tests: a PDF read back with poppler as its reader
// sees it (page sizes, every word with its box, a page as pixels), the
// boxes of a sheet's labels as its published layout gives them, and a PDF
// made in the test process from labels given as lines.
#pragma once
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <memory>
#include <string>
#include <vector>

#include "store/sheet_labels.h"

namespace pdf_test {

struct Box {
  double x, y, w, h;  // points from the page's top left
  bool holds(const Box& in, double slack = 0.01) const {
    return in.x >= x - slack && in.y >= y - slack && in.x + in.w <= x + w + slack &&
           in.y + in.h <= y + h + slack;
  }
  bool meets(const Box& o) const { return o.x < x + w && x < o.x + o.w && o.y < y + h && y < o.y + o.h; }
};

struct Word {
  int page;  // 0-based
  Box box;
  std::string text;  // UTF-8
};

struct Pdf {
  bool ok = false;
  std::string title;
  std::vector<Box> pages;  // each page's size (x = y = 0)
  std::vector<Word> words;
  std::unique_ptr<poppler::document> doc;
  // The words that begin with prefix, in reading order.
  std::vector<Word> find(const std::string& prefix) const {
    std::vector<Word> out;
    for (const Word& w : words)
      if (w.text.compare(0, prefix.size(), prefix) == 0) out.push_back(w);
    return out;
  }
  // All the page's text in reading order, words joined by blanks.
  std::string text(int page) const {
    std::string s;
    for (const Word& w : words)
      if (w.page == page) s += (s.empty() ? "" : " ") + w.text;
    return s;
  }
};

inline Pdf read_pdf(const std::string& bytes) {
  Pdf pdf;
  pdf.doc.reset(poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!pdf.doc) return pdf;
  pdf.ok = true;
  const poppler::byte_array t = pdf.doc->info_key("Title").to_utf8();
  pdf.title.assign(t.begin(), t.end());
  for (int i = 0; i < pdf.doc->pages(); ++i) {
    std::unique_ptr<poppler::page> p(pdf.doc->create_page(i));
    const poppler::rectf r = p->page_rect();
    pdf.pages.push_back({0, 0, r.width(), r.height()});
    for (const poppler::text_box& b : p->text_list()) {
      const poppler::rectf bb = b.bbox();
      const poppler::byte_array u = b.text().to_utf8();
      pdf.words.push_back({i, {bb.x(), bb.y(), bb.width(), bb.height()}, std::string(u.begin(), u.end())});
    }
  }
  return pdf;
}

// The words of a page whose middle lies in the box, joined by blanks.
inline std::string text_in(const Pdf& pdf, int page, const Box& box) {
  std::string s;
  for (const Word& w : pdf.words) {
    const double cx = w.box.x + w.box.w / 2, cy = w.box.y + w.box.h / 2;
    if (w.page == page && cx >= box.x && cx <= box.x + box.w && cy >= box.y && cy <= box.y + box.h)
      s += (s.empty() ? "" : " ") + w.text;
  }
  return s;
}

// A page as 8-bit grey pixels, dots_per_inch each way.
struct Picture {
  int width = 0, height = 0;
  double scale = 1;  // pixels per point
  std::vector<unsigned char> grey;
  // The darkest pixel within a point of (x, y), in points.
  int darkest_near(double x, double y) const {
    int best = 255;
    const int r = static_cast<int>(scale + 0.5);
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx) {
        const int px = static_cast<int>(x * scale) + dx, py = static_cast<int>(y * scale) + dy;
        if (px >= 0 && py >= 0 && px < width && py < height) best = std::min<int>(best, grey[py * width + px]);
      }
    return best;
  }
};

inline Picture render(const Pdf& pdf, int page, double dots_per_inch = 144) {
  Picture pic;
  std::unique_ptr<poppler::page> p(pdf.doc->create_page(page));
  poppler::page_renderer renderer;
  renderer.set_image_format(poppler::image::format_gray8);
  const poppler::image img = renderer.render_page(p.get(), dots_per_inch, dots_per_inch);
  pic.width = img.width();
  pic.height = img.height();
  pic.scale = dots_per_inch / 72.0;
  for (int y = 0; y < pic.height; ++y) {
    const auto* row = reinterpret_cast<const unsigned char*>(img.const_data() + y * img.bytes_per_row());
    pic.grey.insert(pic.grey.end(), row, row + pic.width);
  }
  return pic;
}

// ---- making PDFs in the test process

inline bool into_string(void* ctx, const unsigned char* data, size_t n) {
  static_cast<std::string*>(ctx)->append(reinterpret_cast<const char*>(data), n);
  return true;
}

// A label's lines as label_lines_of makes them: the name first, the city
// line last (before a "Phone: (" line), the street before it, and the job
// title and the company, as many as there are, between.
inline LabelLines lines_of(std::initializer_list<const char*> lines) {
  LabelLines l{};
  for (const char* s : lines) std::snprintf(l.line[l.count++], LABEL_LINE_SIZE, "%s", s);
  int last = l.count - 1;
  if (last > 0 && std::string(l.line[last]).rfind("Phone: (", 0) == 0) l.kind[last--] = LINE_PHONE;
  l.kind[0] = LINE_NAME;
  if (last > 0) l.kind[last] = LINE_CITY;
  if (last > 1) l.kind[last - 1] = LINE_STREET;
  const int between = last - 2;
  for (int i = 1; i <= between; ++i) l.kind[i] = between == 1 || i == 2 ? LINE_COMPANY : LINE_JOB_TITLE;
  return l;
}

struct Made {
  std::string bytes;
  std::vector<SheetCut> cuts;
  bool ok = false;
};

// Labels given as lines, record i + 1 for the i-th, on the sheet from start.
inline Made make_pdf(const LabelSheet& sheet, int start, const std::vector<LabelLines>& labels,
                     const SheetCorrection& correction = SHEET_NO_CORRECTION) {
  Made m;
  SheetPdf pdf;
  char why[128];
  if (!sheet_pdf_begin(pdf, sheet, correction, start, "test", into_string, &m.bytes, why, sizeof why)) return m;
  for (size_t i = 0; i < labels.size(); ++i) sheet_pdf_label(pdf, labels[i], static_cast<int32_t>(i + 1));
  m.ok = sheet_pdf_end(pdf, why, sizeof why);
  m.cuts = pdf.cuts;
  return m;
}

}  // namespace pdf_test

// The encodings contact files come in, turned into UTF-8 through ICU's
// converters: UTF-16 from "Unicode Text" sheets, Windows-1252 from address
// books that write the system's code page, and the CHARSET of a vCard 2.1
// property.
#include <unicode/ucnv.h>

#include <memory>

#include "klvtool/klvtool.h"

namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// Stops at the first byte sequence the set does not have, so that nothing
// is replaced without a word.
Converter open_strict(const char* charset) {
  UErrorCode status = U_ZERO_ERROR;
  Converter c(ucnv_open(charset, &status));
  if (U_FAILURE(status)) return nullptr;
  ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  return U_FAILURE(status) ? nullptr : std::move(c);
}

// UTF-16 without a mark: "Unicode Text" always has one, but a file of
// mostly ASCII text shows itself by its zero bytes on one side.
const char* utf16_by_zeros(std::string_view data) {
  size_t n = std::min<size_t>(data.size() & ~size_t{1}, 512);
  if (n < 8) return nullptr;
  size_t even = 0, odd = 0;
  for (size_t i = 0; i < n; i += 2) {
    even += data[i] == '\0';
    odd += data[i + 1] == '\0';
  }
  if (odd * 10 >= n / 2 * 9 && even == 0) return "UTF-16LE";
  if (even * 10 >= n / 2 * 9 && odd == 0) return "UTF-16BE";
  return nullptr;
}

}  // namespace

bool klv_convert_charset(std::string_view bytes, const char* charset, std::string& utf8) {
  Converter from = open_strict(charset);
  if (!from) return false;
  UErrorCode status = U_ZERO_ERROR;
  // At most one UTF-16 unit per input byte (every byte of a single-byte set,
  // two bytes per unit of UTF-16), three UTF-8 bytes per unit.
  std::u16string units(bytes.size() + 1, u'\0');
  int32_t n = ucnv_toUChars(from.get(), reinterpret_cast<UChar*>(units.data()),
                            static_cast<int32_t>(units.size()), bytes.data(),
                            static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return false;
  Converter to = open_strict("UTF-8");
  if (!to) return false;
  std::string out(static_cast<size_t>(n) * 3 + 1, '\0');
  int32_t m = ucnv_fromUChars(to.get(), out.data(), static_cast<int32_t>(out.size()),
                              reinterpret_cast<const UChar*>(units.data()), n, &status);
  if (U_FAILURE(status)) return false;
  out.resize(static_cast<size_t>(m));
  utf8 = std::move(out);
  return true;
}

std::string_view klv_decode_input(std::string_view bytes, bool allow_legacy, KlvReport& report,
                                  std::string& converted) {
  report.line = 0;
  std::string_view data = bytes;
  const char* utf16 = nullptr;
  if (data.substr(0, 2) == "\xFF\xFE") {
    utf16 = "UTF-16LE";
    data.remove_prefix(2);
  } else if (data.substr(0, 2) == "\xFE\xFF") {
    utf16 = "UTF-16BE";
    data.remove_prefix(2);
  } else if (data.substr(0, 3) == "\xEF\xBB\xBF") {
    data.remove_prefix(3);
  } else {
    utf16 = utf16_by_zeros(data);
  }
  if (utf16) {
    std::string utf8;
    if (klv_convert_charset(data, utf16, utf8)) {
      klv_warn(report, "", false, "read as UTF-16", "%s text, read as such", utf16);
      return converted = std::move(utf8);
    }
    klv_warn(report, "", true, "not UTF-16 after all",
             "starts like %s text but is not; read byte by byte", utf16);
  }
  // Text that stays as it is keeps its bytes where they are: a file of
  // thousands of cards is not copied.
  if (!allow_legacy || klv_valid_utf8(data)) return data;
  // A UTF-8 file with a stray byte or two stays UTF-8 (the stray bytes are
  // reported where they stand): reading it as Windows-1252 would garble
  // every other accented letter.
  if (klv_utf8_sequences(data) > 0) return data;
  std::string utf8;
  if (klv_convert_charset(data, "windows-1252", utf8)) {
    klv_warn(report, "", false, "read as Windows-1252",
             "not UTF-8; read as Windows-1252 (the Western code page address books write)");
    return converted = std::move(utf8);
  }
  return data;
}

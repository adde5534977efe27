// vCard 4.0 in and out through belcard.  belcard keeps property values as
// they stand in the card, backslash escapes included, so escaping and
// unescaping the text values is done here; the cards themselves, their
// properties and line unfolding are belcard's.
#include <belcard/belcard.hpp>
#include <belcard/belcard_parser.hpp>

#include <sstream>

#include "tools/klvtool/klvtool.h"

namespace {

using belcard::BelCard;

// Both names are shared by the writer, the kept_properties table and the reader. They must stay in
// capitals, because the reader compares them with a property name that upper() has already
// converted.
constexpr const char* X_ACTIVE = "X-KOLVEN-ACTIVE";
constexpr const char* X_PRINT_RUN = "X-KOLVEN-PRINT-RUN";

// Changes only the ASCII letters a to z, so the bytes of UTF-8 characters pass through and the
// length stays the same. The version search in klv_vcard_read relies on that when it uses a
// position found in the converted copy on the original text.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// ================================================================ text values

// Text values escape backslash, comma and line end; the parts of the
// structured ones (N, ADR, ORG) the semicolon too.  belcard refuses an
// escaped semicolon in a plain text value.
std::string escape(const std::string& v, bool structured = false) {
  // With the value "a;b,c" the plain form gives "a;b\,c" and the structured one "a\;b\,c".
  std::string out;
  for (char c : v) {
    if (c == '\\' || c == ',' || (structured && c == ';')) out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

// Splits a value at the separators that are not escaped and unescapes each
// part.
std::vector<std::string> components(std::string_view v, char sep) {
  // Starting with one empty part means the result is never empty: an empty value gives one empty
  // part, and two separators in a row give an empty part between them. Split at the semicolon,
  // "Mill\;Works;Sales" gives "Mill;Works" and "Sales".
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < v.size(); ++i) {
    char c = v[i];
    // The character after a backslash is taken here, before the separator test, which is what
    // keeps an escaped separator inside its part. A backslash that ends the value has nothing to
    // escape and is kept as it stands.
    if (c == '\\' && i + 1 < v.size()) {
      char n = v[++i];
      parts.back() += (n == 'n' || n == 'N') ? '\n' : n;
    } else if (c == sep) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

std::string unescape(std::string_view v) {
  std::string out;
  // The NUL separator stands for no splitting at all, so commas and semicolons stay in the text.
  // Should a value hold a NUL, it is dropped when the parts are put together again.
  for (const std::string& part : components(v, '\0')) out += part;
  return out;
}

std::string join(const std::vector<std::string>& parts, const char* sep) {
  std::string out;
  for (const std::string& p : parts) {
    // Skipping empty parts avoids doubled or dangling separators: "Dr.", "" and "Lee" joined by a
    // space give "Dr. Lee".
    if (p.empty()) continue;
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

// ================================================================ writing

// Content lines are folded at 75 octets, never inside a UTF-8 character.
void put_folded(FILE* out, std::string_view line) {
  // Counts the octets already on the current output line, without its line end.
  size_t col = 0;
  for (size_t i = 0; i < line.size();) {
    auto b = static_cast<unsigned char>(line[i]);
    // The lead byte gives the length of the whole character. A stray continuation byte counts as
    // one octet, so the loop moves on whatever the input holds.
    size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    // A character cut off at the end of the line must not make fwrite read past the view.
    len = std::min(len, line.size() - i);
    // The test comes before the write: at column 74 a two-octet character would reach 76, so the
    // line is folded first and the character goes whole onto the next one.
    if (col + len > 75) {
      std::fputs("\r\n ", out);
      // The space that marks a continuation line counts towards its 75 octets, leaving 74 for
      // content.
      col = 1;
    }
    std::fwrite(line.data() + i, 1, len, out);
    col += len;
    i += len;
  }
  std::fputs("\r\n", out);
}

template <typename T>
std::shared_ptr<T> text_property(const std::string& value, bool structured = false) {
  auto p = std::make_shared<T>();
  p->setValue(escape(value, structured));
  return p;
}

// belcard checks every property it is given against the grammar; one it
// refuses is left out of the card and reported.
void check(bool accepted, const char* property, const KlvEntry& e, KlvReport& report) {
  // The refusal counts as lost data and is filed under report.line, so card_for sets that line
  // before its first check.
  if (!accepted) klv_warn(report, e.where, true, "%s: refused by the vCard writer; left out", property);
}

std::shared_ptr<BelCard> card_for(const KlvEntry& e, KlvReport& report) {
  auto card = std::make_shared<BelCard>();
  report.line = e.line;
  const std::string* t = e.text;
  auto n = std::make_shared<belcard::BelCardName>();
  n->setFamilyName(escape(t[KLV_LAST_NAME], true));
  n->setGivenName(escape(t[KLV_FIRST_NAME], true));
  n->setPrefixes(escape(t[KLV_SALUTATION], true));
  check(card->setName(n), "N", e, report);
  // FN is mandatory in vCard 4.0, so an entry without any name part gets the company there. The
  // reader knows this case and does not take such an FN for a person's name.
  std::string full = join({t[KLV_SALUTATION], t[KLV_FIRST_NAME], t[KLV_LAST_NAME]}, " ");
  check(card->setFullName(
            text_property<belcard::BelCardFullName>(full.empty() ? t[KLV_COMPANY] : full)),
        "FN", e, report);
  if (!t[KLV_JOB_TITLE].empty())
    check(card->addTitle(text_property<belcard::BelCardTitle>(t[KLV_JOB_TITLE])), "TITLE", e,
          report);
  if (!t[KLV_COMPANY].empty())
    check(card->addOrganization(text_property<belcard::BelCardOrganization>(t[KLV_COMPANY], true)),
          "ORG", e, report);
  // The four fields are concatenated only to see whether one of them has text; the address is then
  // written with its empty parts included.
  if (!(t[KLV_STREET] + t[KLV_CITY] + t[KLV_STATE] + t[KLV_ZIP]).empty()) {
    auto adr = std::make_shared<belcard::BelCardAddress>();
    adr->setStreet(escape(t[KLV_STREET], true));
    adr->setLocality(escape(t[KLV_CITY], true));
    adr->setRegion(escape(t[KLV_STATE], true));
    adr->setPostalCode(escape(t[KLV_ZIP], true));
    check(card->addAddress(adr), "ADR", e, report);
  }
  const std::string& phone = t[KLV_PHONE];
  if (!phone.empty()) {
    auto tel = std::make_shared<belcard::BelCardPhoneNumber>();
    auto kind = std::make_shared<belcard::BelCardValueParam>();
    // Only exactly ten digits are taken as a North American number and written as a URI:
    // "2125550123" becomes "tel:+1-212-555-0123". Anything else, such as a number with punctuation
    // or an extension, goes out as escaped text.
    bool digits = phone.size() == 10 && phone.find_first_not_of("0123456789") == std::string::npos;
    if (digits) {
      kind->setValue("uri");
      tel->setValue("tel:+1-" + phone.substr(0, 3) + "-" + phone.substr(3, 3) + "-" + phone.substr(6));
    } else {
      kind->setValue("text");
      tel->setValue(escape(phone));
    }
    // The VALUE parameter has to agree with the form chosen above, since it tells a reader whether
    // to expect a URI or free text.
    tel->setValueParam(kind);
    check(card->addPhoneNumber(tel), "TEL", e, report);
  }
  if (!t[KLV_NOTES].empty())
    check(card->addNote(text_property<belcard::BelCardNote>(t[KLV_NOTES])), "NOTE", e, report);
  // These two are added even when empty, and their values are not escaped. entry_from_card takes
  // them back without unescaping, so the two sides have to change together.
  for (auto [name, value] : {std::pair{X_ACTIVE, &e.active}, std::pair{X_PRINT_RUN, &e.print_run}}) {
    auto x = std::make_shared<belcard::BelCardProperty>();
    x->setName(name);
    x->setValue(*value);
    check(card->addExtendedProperty(x), name, e, report);
  }
  return card;
}

}  // namespace

// The result speaks only of the stream: properties left out of a card are found in the report, not
// here. Output still buffered has not been tested yet, so an error may also show when the caller
// flushes or closes the file.
bool klv_vcard_write(FILE* out, const std::vector<KlvEntry>& entries, KlvReport& report) {
  for (const KlvEntry& e : entries) {
    std::ostringstream text;
    card_for(e, report)->serialize(text);
    std::string s = text.str();
    // The serialized card is taken apart into lines and each is written anew by put_folded, which
    // adds its own CR LF. That is why an existing CR is removed first; empty lines are dropped.
    for (size_t pos = 0; pos < s.size();) {
      size_t end = s.find('\n', pos);
      if (end == std::string::npos) end = s.size();
      std::string_view line(s.data() + pos, end - pos);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!line.empty()) put_folded(out, line);
      pos = end + 1;
    }
  }
  return !std::ferror(out);
}

// ================================================================ reading

namespace {

// Properties that say nothing about the address and go without a word.
constexpr const char* quiet_properties[] = {"VERSION", "PRODID", "UID",    "REV",
                                            "KIND",    "SOURCE", "CLIENTPIDMAP"};
// Properties taken into the record (the first of each kind).
constexpr const char* kept_properties[] = {"N",   "FN",   "TITLE",  "ORG",      "ADR",
                                           "TEL", "NOTE", X_ACTIVE, X_PRINT_RUN};

// Only the letters are compared, so "U.S.A." and "United States" are both recognized.
bool is_us(const std::string& country) {
  std::string key;
  for (char c : upper(country))
    if (c >= 'A' && c <= 'Z') key += c;
  return key == "US" || key == "USA" || key == "UNITEDSTATES" || key == "UNITEDSTATESOFAMERICA";
}

// Takes the first property of each kind into the entry and reports what has no place there. The
// caller must have set e.where and report.line, as the messages use both.
void entry_from_card(const BelCard& card, KlvEntry& e, KlvReport& report) {
  std::string* t = e.text;
  if (const auto& n = card.getName()) {
    t[KLV_LAST_NAME] = unescape(n->getFamilyName());
    t[KLV_FIRST_NAME] = unescape(n->getGivenName());
    t[KLV_SALUTATION] = unescape(n->getPrefixes());
    std::string more = join({unescape(n->getAdditionalName()), unescape(n->getSuffixes())}, " ");
    if (!more.empty())
      klv_warn(report, e.where, true, "N: middle names or suffixes \"%s\" not kept",
               klv_shown(more).c_str());
  }
  if (!card.getTitles().empty()) t[KLV_JOB_TITLE] = unescape(card.getTitles().front()->getValue());
  // The organization and its units share one field: "Mill;Sales" becomes "Mill, Sales". Written
  // out again, the comma is escaped and the text forms a single component.
  if (!card.getOrganizations().empty())
    t[KLV_COMPANY] = join(components(card.getOrganizations().front()->getValue(), ';'), ", ");
  // Without a name in N, the full name gives one: its last word the last
  // name, the rest the first name.  A card of a company names it in FN too.
  const auto& fn = card.getFullName();
  // This has to follow the reading of ORG, because the full name is compared with the company
  // below. An N that holds only a prefix counts as having no name.
  if (fn && t[KLV_LAST_NAME].empty() && t[KLV_FIRST_NAME].empty()) {
    // Trailing spaces must go before the search for the last space, which would otherwise find one
    // of them and leave the last name empty.
    std::string full = unescape(fn->getValue());
    while (!full.empty() && full.back() == ' ') full.pop_back();
    if (!full.empty() && full != t[KLV_COMPANY]) {
      // "Ann Mary Lee" gives the last name "Lee" and the first name "Ann Mary"; a single word
      // becomes the last name alone.
      size_t space = full.rfind(' ');
      t[KLV_LAST_NAME] = space == std::string::npos ? full : full.substr(space + 1);
      t[KLV_FIRST_NAME] = space == std::string::npos ? "" : full.substr(0, space);
      klv_warn(report, e.where, false, "no name in N; \"%s\" taken from FN",
               klv_shown(full).c_str());
    }
  }
  if (!card.getAddresses().empty()) {
    const auto& a = *card.getAddresses().front();
    std::string box = unescape(a.getPostOfficeBox());
    // Street, extended address and post office box share the one street field, for example "1 Main
    // St, Floor 2, PO Box 12".
    t[KLV_STREET] = join({unescape(a.getStreet()), unescape(a.getExtendedAddress()),
                          box.empty() ? "" : "PO Box " + box},
                         ", ");
    t[KLV_CITY] = unescape(a.getLocality());
    t[KLV_STATE] = unescape(a.getRegion());
    t[KLV_ZIP] = unescape(a.getPostalCode());
    std::string country = unescape(a.getCountry());
    if (!country.empty() && !is_us(country))
      klv_warn(report, e.where, true, "ADR: country \"%s\" not kept", klv_shown(country).c_str());
  }
  if (!card.getPhoneNumbers().empty()) {
    std::string v = card.getPhoneNumbers().front()->getValue();
    // The scheme is matched in either case, and "tel:+1-212-555-0123;ext=7" leaves
    // "+1-212-555-0123". The cut at the semicolon applies to URIs only, so a plain text number
    // keeps what follows one.
    if (upper(v.substr(0, 4)) == "TEL:") {
      v.erase(0, 4);
      v = v.substr(0, v.find(';'));  // ;ext= and other URI parameters
    }
    t[KLV_PHONE] = unescape(v);
  }
  if (!card.getNotes().empty()) t[KLV_NOTES] = unescape(card.getNotes().front()->getValue());

  // What is left out: properties of other kinds, and the second and later of
  // the kinds kept.
  std::vector<std::string> others;
  // Names of kept kinds already met. The first of a kind is recorded here and passed over, while a
  // repeat falls through to the list of others: TEL, TEL, EMAIL reports "TEL, EMAIL".
  std::vector<std::string> seen;
  for (const auto& p : card.getProperties()) {
    std::string name = upper(p->getName());
    bool quiet = false, kept = false;
    for (const char* q : quiet_properties) quiet = quiet || name == q;
    for (const char* k : kept_properties) kept = kept || name == k;
    if (quiet) continue;
    if (kept) {
      bool again = false;
      for (const std::string& s : seen) again = again || s == name;
      if (!again) {
        seen.push_back(name);
        if (name == X_ACTIVE) e.active = p->getValue();
        if (name == X_PRINT_RUN) e.print_run = p->getValue();
        continue;
      }
    }
    others.push_back(name);
  }
  if (!others.empty()) {
    std::string list;
    for (const std::string& o : others) list += (list.empty() ? "" : ", ") + o;
    klv_warn(report, e.where, true, "not kept: %s", klv_shown(list).c_str());
  }
}

// The word must be given in capitals, as only the line is converted. Blanks are trimmed at the end
// but not at the start, so a folded continuation line, which begins with a space or tab, is never
// taken for a card boundary.
bool begins_card(std::string_view line, const char* word) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
    line.remove_suffix(1);
  return upper(std::string(line)) == word;
}

}  // namespace

// Decides by the first line that is not blank, after an optional byte order mark; the rest of the
// data is not examined.
bool klv_looks_like_vcard(std::string_view data) {
  if (data.substr(0, 3) == "\xEF\xBB\xBF") data.remove_prefix(3);
  size_t start = data.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return false;
  size_t end = data.find('\n', start);
  return begins_card(data.substr(start, end == std::string_view::npos ? end : end - start),
                     "BEGIN:VCARD");
}

// Appends to entries without clearing them. It fails only when the parser cannot be had; a card
// that cannot be read is reported and skipped, and data without a single card still returns true.
bool klv_vcard_read(std::string_view data, std::vector<KlvEntry>& entries, KlvReport& report,
                    std::string& error) {
  if (data.substr(0, 3) == "\xEF\xBB\xBF") data.remove_prefix(3);
  auto parser = belcard::BelCardParser::getInstance();
  if (!parser) {
    error = "cannot start the vCard reader";
    return false;
  }
  // The cards are cut apart here so that a faulty one costs only itself and
  // every message can name its card and line.
  int line_no = 0, card_no = 0, card_line = 0;
  bool in_card = false, stray = false;
  std::string text;
  for (size_t pos = 0; pos < data.size();) {
    size_t end = data.find('\n', pos);
    if (end == std::string_view::npos) end = data.size();
    std::string_view line = data.substr(pos, end - pos);
    pos = end + 1;
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!in_card) {
      if (begins_card(line, "BEGIN:VCARD")) {
        in_card = true;
        card_line = line_no;
        ++card_no;
        // The opening line is replaced by its standard spelling. Its CR LF also lets the version
        // search below match a VERSION line that comes directly after it.
        text = "BEGIN:VCARD\r\n";
      } else if (line.find_first_not_of(" \t") != std::string_view::npos && !stray) {
        report.line = line_no;
        klv_warn(report, "line " + std::to_string(line_no), true,
                 "text outside any card not kept");
        stray = true;  // once is enough for a run of such lines
      }
      continue;
    }
    // Line ends are made CR LF whatever the input used; the version search depends on this.
    text.append(line).append("\r\n");
    if (!begins_card(line, "END:VCARD")) continue;
    in_card = false;
    // Clearing the flag at the end of a card lets the next run of stray lines be reported once
    // too.
    stray = false;
    KlvEntry entry;
    entry.where = "card " + std::to_string(card_no) + " (line " + std::to_string(card_line) + ")";
    // Messages about the card's content are filed under its BEGIN line, so klv_flush sorts them by
    // where the card starts.
    entry.line = report.line = card_line;
    if (int bad = klv_repair_utf8(text))
      klv_warn(report, entry.where, true, "%d byte%s that are not UTF-8 written as ?", bad,
               bad == 1 ? "" : "s");
    std::shared_ptr<BelCard> card = parser->parseOne(text);
    if (!card) {
      // Cards of version 3.0 mostly read as 4.0.
      size_t v = upper(text).find("\r\nVERSION:3.0\r\n");
      // The match covers the whole line with the line ends on both sides, 2 + 11 + 2 = 15
      // characters, so the same digits inside another value are left alone.
      if (v != std::string::npos) {
        text.replace(v, 15, "\r\nVERSION:4.0\r\n");
        card = parser->parseOne(text);
        if (card) klv_warn(report, entry.where, false, "a vCard 3.0, read as 4.0");
      }
    }
    if (!card) {
      // The number of a skipped card is not given out again, so later messages still name cards by
      // their place in the input.
      klv_warn(report, entry.where, true, "not a valid vCard 4.0; skipped");
      continue;
    }
    entry_from_card(*card, entry, report);
    entries.push_back(std::move(entry));
  }
  // A card still open at the end of the data never reached the END handling, so its line is set
  // here for the message below.
  report.line = card_line;
  if (in_card)
    klv_warn(report, "card " + std::to_string(card_no) + " (line " + std::to_string(card_line) + ")",
             true, "no END:VCARD; skipped");
  return true;
}

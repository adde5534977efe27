// The messages about what an import or export changed: each kept, counted
// by kind, summed up when a kind is met often, and written in input order.
// Everything that turns a field can report through these, below the readers
// and the conversions alike.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "tools/klvtool/klvtool.h"

// ================================================================ messages

namespace {

const KlvKindSeen* seen_of(const KlvReport& report, const char* kind) {
  for (const auto& k : report.kinds_seen)
    if (k.kind == kind || std::strcmp(k.kind, kind) == 0) return &k;
  return nullptr;
}

// Counts a message of the kind on report.line (not verbose only: verbose
// writes every one).
void note_seen(KlvReport& report, const char* kind) {
  for (auto& k : report.kinds_seen)
    if (k.kind == kind || std::strcmp(k.kind, kind) == 0) {
      ++k.count;
      k.first_line = std::min(k.first_line, report.line);
      return;
    }
  report.kinds_seen.push_back({kind, 1, report.line});
}

}  // namespace

// Not verbose, a kind's messages beyond the first few are written only when
// first by line (the sorting in klv_flush is stable, so a later one on the
// same line never is); the rest are kept untold, for their count and place.
bool klv_wants_text(const KlvReport& report, const char* kind) {
  if (report.verbose) return true;
  const KlvKindSeen* seen = seen_of(report, kind);
  return seen == nullptr || seen->count < KLV_SHOWN_PER_KIND || report.line < seen->first_line;
}

void klv_count(KlvReport& report, const std::string& where, bool lost, const char* kind) {
  if (lost)
    ++report.lost;
  else
    ++report.notes;
  if (!report.verbose) note_seen(report, kind);
  report.messages.push_back({report.line, kind, where, std::string()});
}

void klv_warn(KlvReport& report, const std::string& where, bool lost, const char* kind,
              const char* fmt, ...) {
  if (!klv_wants_text(report, kind)) return klv_count(report, where, lost, kind);
  if (lost)
    ++report.lost;
  else
    ++report.notes;
  if (!report.verbose) note_seen(report, kind);
  // Most messages fit a line: formatted once into the stack, else again
  // into the heap.
  char line[512];
  va_list args, again;
  va_start(args, fmt);
  va_copy(again, args);
  int size = std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  std::string text;
  text.reserve(report.source.size() + where.size() + 16 + (size > 0 ? static_cast<size_t>(size) : 0));
  text.append("klvtool: ").append(report.source).append(": ");
  if (!where.empty()) text.append(where).append(": ");
  if (size > 0 && static_cast<size_t>(size) < sizeof line) {
    text.append(line, static_cast<size_t>(size));
  } else if (size > 0) {
    std::string message(static_cast<size_t>(size), '\0');
    std::vsnprintf(message.data(), message.size() + 1, fmt, again);
    text += message;
  }
  va_end(again);
  report.messages.push_back({report.line, kind, where, std::move(text)});
}

constexpr size_t KLV_SUMMARY_NAMES = 6;

void klv_summary_name(KlvReport& report, const char* kind, std::string_view name) {
  KlvReport::KindNames* k = nullptr;
  for (auto& n : report.kind_names)
    if (n.kind == kind || std::strcmp(n.kind, kind) == 0) k = &n;
  if (!k) k = &report.kind_names.emplace_back(KlvReport::KindNames{kind, {}, false});
  for (const std::string& n : k->names)
    if (n == name) return;
  if (k->names.size() < KLV_SUMMARY_NAMES)
    k->names.emplace_back(name);
  else
    k->more = true;
}

void klv_flush(KlvReport& report) {
  std::stable_sort(report.messages.begin(), report.messages.end(),
                   [](const KlvMessage& a, const KlvMessage& b) { return a.line < b.line; });
  // Kinds in the order they first come, with their counts.
  std::vector<std::pair<const char*, size_t>> kinds;
  auto count_of = [&](const char* kind) -> size_t& {
    for (auto& k : kinds)
      if (k.first == kind || std::strcmp(k.first, kind) == 0) return k.second;
    kinds.emplace_back(kind, 0);
    return kinds.back().second;
  };
  for (const auto& m : report.messages) ++count_of(m.kind);
  for (const auto& m : report.messages) {
    size_t total = count_of(m.kind);
    if (report.verbose || total <= KLV_SHOWN_PER_KIND)
      std::fprintf(stderr, "%s\n", m.text.c_str());
  }
  if (report.verbose) {
    report.messages.clear();
    report.kinds_seen.clear();
    report.kind_names.clear();
    return;
  }
  // The kinds met more often: one line each, with the first few places.
  for (const auto& [kind, total] : kinds) {
    if (total <= KLV_SHOWN_PER_KIND) continue;
    std::vector<std::string> places;
    bool first = true, more = false;
    for (const auto& m : report.messages) {
      if (m.kind != kind && std::strcmp(m.kind, kind) != 0) continue;
      if (first) std::fprintf(stderr, "%s\n", m.text.c_str());  // one in full
      first = false;
      // The input place only ("line 7", "card 3 (line 14)"), each once.
      std::string place = m.where.substr(0, m.where.find(": record "));
      if (place.empty() || (!places.empty() && places.back() == place)) continue;
      if (places.size() == 5) {
        more = true;
        break;
      }
      places.push_back(place);
    }
    std::string list;
    for (const std::string& p : places) list += (list.empty() ? "" : ", ") + p;
    std::string names;
    for (const auto& n : report.kind_names) {
      if (n.kind != kind && std::strcmp(n.kind, kind) != 0) continue;
      for (const std::string& name : n.names) names += (names.empty() ? ": " : ", ") + name;
      if (n.more) names += ", ...";
    }
    std::fprintf(stderr, "klvtool: %s: %s: %zu times (%s%s)%s; --verbose lists every one\n",
                 report.source.c_str(), kind, total, list.c_str(), more ? ", ..." : "",
                 names.c_str());
  }
  report.messages.clear();
  report.kinds_seen.clear();
  report.kind_names.clear();
}


// The messages about what an import or export changed: each kept, counted
// by kind, summed up when a kind is met often, and written in input order.
// Everything that turns a field can report through these, below the readers
// and the conversions alike.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "klvtool/klvtool.h"

// ================================================================ messages

namespace {

bool same_kind(const char* a, const char* b) { return a == b || (a[0] == b[0] && std::strcmp(a, b) == 0); }

const KlvKindSeen* seen_of(const KlvReport& report, const char* kind) {
  for (const auto& k : report.kinds_seen)
    if (same_kind(k.kind, kind)) return &k;
  return nullptr;
}

KlvKindSeen& seen_for(KlvReport& report, const char* kind) {
  for (auto& k : report.kinds_seen)
    if (same_kind(k.kind, kind)) return k;
  report.kinds_seen.emplace_back();
  report.kinds_seen.back().kind = kind;
  return report.kinds_seen.back();
}

// The input place of a message ("line 7", "card 3 (line 14)"), without the
// record it built.
std::string_view place_of(std::string_view where) { return where.substr(0, where.find(": record ")); }

// Notes the place among the kind's first ones by line.  A place is a line
// or a card, and a card's lines are together, so two messages of one place
// have none of another between them: a place next to its own is a run
// already.
void note_place(KlvKindSeen& k, int line, size_t seq, std::string_view where) {
  if (k.places.size() > KLV_SUMMARY_PLACES && line >= k.places.back().line) return;
  std::string_view name = place_of(where);
  if (name.empty()) return;
  auto at = std::upper_bound(k.places.begin(), k.places.end(), line,
                             [](int l, const KlvKindSeen::Place& p) { return l < p.line; });
  if (at != k.places.begin() && (at - 1)->name == name) return;
  if (at != k.places.end() && at->name == name) {
    at->line = line;
    at->seq = seq;
    return;
  }
  k.places.insert(at, {line, seq, std::string(name)});
  if (k.places.size() > KLV_SUMMARY_PLACES + 1) k.places.pop_back();
}

// Counts a message on report.line; its text is kept when it is among the
// kind's first few by line (with verbose, every message is kept whole).
void note(KlvReport& report, const std::string& where, bool lost, const char* kind, std::string* text) {
  if (lost)
    ++report.lost;
  else
    ++report.notes;
  const size_t seq = report.seq++;
  if (report.verbose) {
    report.messages.push_back({report.line, seq, kind, text ? std::move(*text) : std::string()});
    return;
  }
  KlvKindSeen& k = seen_for(report, kind);
  ++k.count;
  note_place(k, report.line, seq, where);
  if (!text) return;
  auto at = std::upper_bound(k.first.begin(), k.first.end(), report.line,
                             [](int l, const KlvMessage& m) { return l < m.line; });
  if (static_cast<size_t>(at - k.first.begin()) >= KLV_SHOWN_PER_KIND) return;
  k.first.insert(at, {report.line, seq, kind, std::move(*text)});
  if (k.first.size() > KLV_SHOWN_PER_KIND) k.first.pop_back();
}

}  // namespace

// Not verbose, a kind's messages beyond the first few are written only when
// first by line (one later on the same line never is); the rest are
// counted untold, for their number and place.
bool klv_wants_text(const KlvReport& report, const char* kind) {
  if (report.verbose) return true;
  const KlvKindSeen* seen = seen_of(report, kind);
  return seen == nullptr || seen->count < KLV_SHOWN_PER_KIND || seen->first.empty() ||
         report.line < seen->first.front().line;
}

void klv_count(KlvReport& report, const std::string& where, bool lost, const char* kind) {
  note(report, where, lost, kind, nullptr);
}

void klv_warn(KlvReport& report, const std::string& where, bool lost, const char* kind,
              const char* fmt, ...) {
  if (!klv_wants_text(report, kind)) return klv_count(report, where, lost, kind);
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
  note(report, where, lost, kind, &text);
}

constexpr size_t KLV_SUMMARY_NAMES = 6;

void klv_summary_name(KlvReport& report, const char* kind, std::string_view name) {
  KlvReport::KindNames* k = nullptr;
  for (auto& n : report.kind_names)
    if (same_kind(n.kind, kind)) {
      k = &n;
      break;  // each kind is there once
    }
  if (!k) k = &report.kind_names.emplace_back(KlvReport::KindNames{kind, {}, false});
  for (const std::string& n : k->names)
    if (n.size() == name.size() && (name.empty() || n[0] == name[0]) && n == name) return;
  if (k->names.size() < KLV_SUMMARY_NAMES)
    k->names.emplace_back(name);
  else
    k->more = true;
}

namespace {

// A message's place in the output: by line, then the reports in their
// order, then the order the messages came in.
struct Key {
  int line;
  int report;
  size_t seq;
  bool operator<(const Key& o) const {
    return line != o.line ? line < o.line : report != o.report ? report < o.report : seq < o.seq;
  }
};

// One kind's messages from all the reports.
struct Kind {
  const char* kind;
  size_t count = 0;
  std::vector<std::pair<Key, const std::string*>> first;   // texts
  std::vector<std::pair<Key, const std::string*>> places;  // names
};

std::vector<Kind> kinds_of(KlvReport* const* reports, int n) {
  std::vector<Kind> kinds;
  for (int r = 0; r < n; ++r)
    for (const KlvKindSeen& k : reports[r]->kinds_seen) {
      Kind* into = nullptr;
      for (Kind& have : kinds)
        if (same_kind(have.kind, k.kind)) into = &have;
      if (!into) into = &kinds.emplace_back(Kind{k.kind, 0, {}, {}});
      into->count += k.count;
      for (const KlvMessage& m : k.first) into->first.push_back({{m.line, r, m.seq}, &m.text});
      for (const KlvKindSeen::Place& p : k.places) into->places.push_back({{p.line, r, p.seq}, &p.name});
    }
  auto by_key = [](const auto& a, const auto& b) { return a.first < b.first; };
  for (Kind& k : kinds) {
    std::sort(k.first.begin(), k.first.end(), by_key);
    std::sort(k.places.begin(), k.places.end(), by_key);
  }
  return kinds;
}

// The kind's summary line: its count, the first places, the names.
void write_summary(KlvReport* const* reports, int n, const Kind& k) {
  std::string list;
  const std::string* last = nullptr;
  size_t shown = 0;
  bool more = false;
  for (const auto& [key, name] : k.places) {
    if (last && *last == *name) continue;
    if (shown == KLV_SUMMARY_PLACES) {
      more = true;
      break;
    }
    list += (list.empty() ? "" : ", ") + *name;
    last = name;
    ++shown;
  }
  std::vector<const std::string*> names;
  bool more_names = false;
  for (int r = 0; r < n; ++r)
    for (const auto& kn : reports[r]->kind_names) {
      if (!same_kind(kn.kind, k.kind)) continue;
      more_names = more_names || kn.more;
      for (const std::string& name : kn.names) {
        bool have = false;
        for (const std::string* h : names) have = have || *h == name;
        if (have) continue;
        if (names.size() < KLV_SUMMARY_NAMES) names.push_back(&name);
        else more_names = true;
      }
    }
  std::string named;
  for (const std::string* name : names) named += (named.empty() ? ": " : ", ") + *name;
  if (more_names) named += ", ...";
  std::fprintf(stderr, "klvtool: %s: %s: %zu times (%s%s)%s; --verbose lists every one\n",
               reports[0]->source.c_str(), k.kind, k.count, list.c_str(), more ? ", ..." : "",
               named.c_str());
}

void flush_reports(KlvReport* const* reports, int n) {
  if (reports[0]->verbose) {
    std::vector<const KlvMessage*> all;
    for (int r = 0; r < n; ++r)
      for (const KlvMessage& m : reports[r]->messages) all.push_back(&m);
    std::stable_sort(all.begin(), all.end(),
                     [](const KlvMessage* a, const KlvMessage* b) { return a->line < b->line; });
    for (const KlvMessage* m : all) std::fprintf(stderr, "%s\n", m->text.c_str());
  } else {
    std::vector<Kind> kinds = kinds_of(reports, n);
    // The kinds met a few times: each message, in the order of the lines.
    std::vector<std::pair<Key, const std::string*>> few;
    for (const Kind& k : kinds)
      if (k.count <= KLV_SHOWN_PER_KIND) few.insert(few.end(), k.first.begin(), k.first.end());
    std::sort(few.begin(), few.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& m : few) std::fprintf(stderr, "%s\n", m.second->c_str());
    // The kinds met more often, by their first message: that one in full,
    // then a line with the count and the first few places.
    std::vector<const Kind*> often;
    for (const Kind& k : kinds)
      if (k.count > KLV_SHOWN_PER_KIND && !k.first.empty()) often.push_back(&k);
    std::sort(often.begin(), often.end(),
              [](const Kind* a, const Kind* b) { return a->first[0].first < b->first[0].first; });
    for (const Kind* k : often) {
      std::fprintf(stderr, "%s\n", k->first[0].second->c_str());
      write_summary(reports, n, *k);
    }
  }
  for (int r = 0; r < n; ++r) {
    reports[r]->messages.clear();
    reports[r]->kinds_seen.clear();
    reports[r]->kind_names.clear();
  }
}

}  // namespace

void klv_flush(KlvReport& report) {
  KlvReport* reports[] = {&report};
  flush_reports(reports, 1);
}

void klv_flush(KlvReport& read, KlvReport& built) {
  KlvReport* reports[] = {&read, &built};
  flush_reports(reports, 2);
}

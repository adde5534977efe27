// Delete flips a record's active flag in place; Purge rewrites the file with
// the active records only, in display order.
//
// Purge never leaves the address book at risk: the store writes the copy
// beside the real file, gives it the file's owner, group, mode and
// attributes, forces it onto the disk and renames it over the file with
// both locked, so that the name always holds either the old file or the
// whole new one.  Anything that fails before the rename leaves the old file
// as it was and open, and the user is told why it was not purged.
#include <climits>
#include <cstdio>
#include <cstring>

#include "app/commands/commands.h"
#include "platform/platform.h"

namespace {

// The purged file as it is made: the active records in display order.
unsigned char purged[static_cast<size_t>(MAX_RECORDS) * RECORD_SIZE];

constexpr size_t NOTICE_WHY_SIZE = 128;

void tell_not_purged(Book& book, const char* why) {
  file_notice(book.file_name, " was not purged:", why);
  rec_show(book, book.current_pos);
}

// The reason line of a failure: what was being done, and the system's word.
void tell_failure(const Book& book, const char* before, const AfFile& f) {
  char why[160];
  std::snprintf(why, sizeof why, "%s: %s.", f.step ? f.step : "writing it", af_reason(f.err));
  file_notice(book.file_name, before, why);
}

}  // namespace

void file_purge_reset() { std::memset(purged, 0, sizeof purged); }

// ================================================================ delete flag

void rec_toggle_active(Book& book, int position) {
  if (book.descriptor == 0 || book.record_count <= 0) return;
  if (position < 0 || position >= book.record_count) return;
  if (book.read_only) {
    file_tell_read_only(book);
    return;
  }
  const int n = book.index[position].record_number;
  book.read_record(n);
  if (book.descriptor == 0) {  // the file was cut meanwhile: closed
    file_tell_changed(book, false);
    return;
  }
  book.record.active = book.record.active == 0 ? 1 : 0;
  // A flag that silently stays as it was would look like a Delete that
  // worked until the next Purge kept the record.
  const int written = book.write_record(n);
  if (written == REC_WRITE_REFUSED) {
    file_tell_changed(book, false);
    return;
  }
  if (written == REC_WRITE_FAILED) {
    rec_show(book, book.current_pos);
    file_tell_not_written(book, ": the record was not written:");
    return;
  }
  if (written != 0) rec_fatal("Error positioning file pointer - delete");
  rec_show(book, book.current_pos);
}

// ================================================================ purge

void file_purge(Book& book) {
  if (book.descriptor <= 0) return;
  if (book.read_only) {
    file_tell_read_only(book);
    return;
  }
  // Another program's change would be lost with the old file.
  switch (book.check_file()) {
    case AF_OK:
      break;
    case AF_FAILED:
      tell_failure(book, " was not purged:", book.file);
      rec_show(book, book.current_pos);
      return;
    default:
      file_tell_changed(book, false);
      return;
  }
  // The records are the bytes read at Open and written since, which the
  // check has just found on the disk: nothing is read again.
  AfFile& f = book.file;
  const size_t got = f.image_size;
  size_t size = 0;
  for (int i = 0; i < book.record_count; ++i) {
    const size_t n = static_cast<size_t>(book.index[i].record_number);
    if (n >= af_record_count(got)) rec_fatal("Trying to read beyond end of file.");
    // A trailing partial record is kept whole: its missing bytes are a
    // blank record's, as it was shown.
    AddressRecord r;
    af_record_at(r, f.image, got, n);
    if (r.active == 0) continue;
    std::memcpy(purged + size, &r, RECORD_SIZE);
    size += RECORD_SIZE;
  }

  bool replaced = false;
  AfStatus st = af_replace(f, purged, size, &replaced);
  if (!replaced) {
    switch (st) {
      case AF_CHANGED:
      case AF_REMOVED:
      case AF_MOVED:
        book.close_changed(st);
        file_tell_changed(book, false);
        return;
      case AF_LINKED: {
        char why[96];
        std::snprintf(why, sizeof why, "it has %llu names (hard links), which a purge would part.",
                      static_cast<unsigned long long>(f.known.links));
        tell_not_purged(book, why);
        return;
      }
      case AF_NOT_KEPT: {
        char why[NOTICE_WHY_SIZE];
        if (f.attr[0]) {
          // The attribute's name as the system gives it, made safe to show.
          char attr[64];
          txt_shown(attr, sizeof attr, f.attr, sizeof attr - 1, SHOWN_CONTROLS, '?');
          std::snprintf(why, sizeof why, "its attribute %s cannot be kept by this user.", attr);
        } else {
          std::snprintf(why, sizeof why, "%s.", f.step ? f.step : "its owner and group cannot be kept");
        }
        tell_not_purged(book, why);
        return;
      }
      default:
        tell_failure(book, " was not purged:", f);
        rec_show(book, book.current_pos);
        return;
    }
  }
  // The new file is open and locked already: its index is built from the
  // bytes just written, in the order they were shown.
  if (f.fd > INT16_MAX) rec_fatal("Could not open file for read/write. ");
  book.replace_with(purged, size);
  rec_show(book, book.current_pos);
  if (st != AF_OK) tell_failure(book, " was purged, but", f);
}

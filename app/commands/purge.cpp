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

void tell_not_purged(const char* why) {
  file_notice(the_book.file_name, " was not purged:", why);
  rec_show(the_book.current_pos);
}

// The reason line of a failure: what was being done, and the system's word.
void tell_failure(const char* before, const AfFile& f) {
  char why[160];
  std::snprintf(why, sizeof why, "%s: %s.", f.step ? f.step : "writing it", af_reason(f.err));
  file_notice(the_book.file_name, before, why);
}

}  // namespace

void file_purge_reset() { std::memset(purged, 0, sizeof purged); }

// ================================================================ delete flag

void rec_toggle_active(int16_t position) {
  if (the_book.descriptor == 0 || the_book.record_count <= 0) return;
  if (position < 0 || position >= the_book.record_count) return;
  if (the_book.read_only) {
    file_tell_read_only();
    return;
  }
  int16_t n = the_book.index[position].record_number;
  rec_read(n);
  if (the_book.descriptor == 0) {  // the file was cut meanwhile: closed
    file_tell_changed(false);
    return;
  }
  the_book.record.active = the_book.record.active == 0 ? 1 : 0;
  // A flag that silently stays as it was would look like a Delete that
  // worked until the next Purge kept the record.
  int16_t written = rec_write(n);
  if (written == REC_WRITE_REFUSED) {
    file_tell_changed(false);
    return;
  }
  if (written == REC_WRITE_FAILED) {
    rec_show(the_book.current_pos);
    file_tell_not_written(": the record was not written:");
    return;
  }
  if (written != 0) rec_fatal("Error positioning file pointer - delete");
  rec_show(the_book.current_pos);
}

// ================================================================ purge

void file_purge() {
  if (the_book.descriptor <= 0) return;
  if (the_book.read_only) {
    file_tell_read_only();
    return;
  }
  // Another program's change would be lost with the old file.
  switch (rec_file_check()) {
    case AF_OK:
      break;
    case AF_FAILED:
      tell_failure(" was not purged:", rec_file());
      rec_show(the_book.current_pos);
      return;
    default:
      file_tell_changed(false);
      return;
  }
  // The records are the bytes read at Open and written since, which the
  // check has just found on the disk: nothing is read again.
  AfFile& f = rec_file();
  const size_t got = f.image_size;
  size_t size = 0;
  for (int16_t i = 0; i < the_book.record_count; ++i) {
    const size_t n = static_cast<size_t>(the_book.index[i].record_number);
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
        rec_file_close_changed(st);
        file_tell_changed(false);
        return;
      case AF_LINKED: {
        char why[96];
        std::snprintf(why, sizeof why, "it has %llu names (hard links), which a purge would part.",
                      static_cast<unsigned long long>(f.known.links));
        tell_not_purged(why);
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
        tell_not_purged(why);
        return;
      }
      default:
        tell_failure(" was not purged:", f);
        rec_show(the_book.current_pos);
        return;
    }
  }
  // The new file is open and locked already: its index is built from the
  // bytes just written, in the order they were shown.
  if (f.fd > INT16_MAX) rec_fatal("Could not open file for read/write. ");
  the_book.replace_with(purged, size);
  rec_show(the_book.current_pos);
  if (st != AF_OK) tell_failure(" was purged, but", f);
}

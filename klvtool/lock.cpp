// The address file as klvtool reads and writes it: through the program's
// own store (app/address_file), so both hold the same lock, refuse a file
// the other changed, force what they write onto the disk and name their
// copies alike.  One file is held at a time, until the process ends.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "store/address_file.h"
#include "klvtool/klvtool.h"

namespace {

AfFile held;

// What failed, in the words the store gives: the step it was at, if any,
// and the system's reason.
std::string reason(const std::string& path, const char* step, int err) {
  return path + ": " + (step ? std::string(step) + ": " : std::string()) + af_reason(err);
}

}  // namespace

int klv_lock_file(const std::string& path, bool exclusive, std::string& error) {
  af_close(held);
  switch (af_open(held, path.c_str(), exclusive ? AF_OPEN_WRITE : AF_OPEN_READ)) {
    case AF_OK:
      return held.fd;
    case AF_IN_USE:
      error = path + ": is open in another program (kolven?); close it there first";
      return -1;
    case AF_READ_ONLY:
      error = path + ": is read-only; nothing appended";
      return -1;
    case AF_CHANGED:
      error = path + ": replaced by another program while it was being locked";
      return -1;
    default:
      error = path + ": " + af_reason(held.err);
      return -1;
  }
}

bool klv_read_locked(const std::string& path, std::string& bytes, std::string& error) {
  bytes.assign(static_cast<size_t>(held.known.length), '\0');
  size_t got = 0;
  if (af_load(held, bytes.data(), bytes.size(), &got) != AF_OK) {
    error = reason(path, held.step, held.err);
    return false;
  }
  bytes.resize(got);
  return true;
}

bool klv_read_book(const std::string& path, size_t limit, KlvBook& book, std::string& error) {
  book = {};
  if (klv_lock_file(path, false, error) < 0) return false;
  // Only an ordinary file is a book: a FIFO or a device is refused before a
  // byte is read from it.
  struct stat st;
  if (::fstat(held.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    af_close(held);
    error = path + ": not an ordinary file; nothing read";
    return false;
  }
  if (held.known.length < 0 || static_cast<uint64_t>(held.known.length) > limit) {
    af_close(held);
    error = path + ": larger than " + std::to_string(limit / (1024 * 1024)) + " MiB";
    return false;
  }
  std::string bytes;
  if (!klv_read_locked(path, bytes, error)) return false;
  // The records as kolven reads them: a trailing partial record completed
  // from a blank record.
  book.records.resize(af_record_count(bytes.size()));
  for (size_t i = 0; i < book.records.size(); ++i) af_record_at(book.records[i], bytes.data(), bytes.size(), i);
  book.partial = bytes.size() % RECORD_SIZE;
  book.held_elsewhere = held.held_elsewhere;
  book.readable_by_others = (st.st_mode & S_IROTH) != 0;
  return true;
}

bool klv_append_locked(const std::string& path, size_t count, const std::vector<AddressRecord>& records,
                       std::string& error) {
  switch (af_append_records(held, static_cast<int32_t>(count), records.data(),
                            records.size() * sizeof(AddressRecord))) {
    case AF_OK:
      return true;
    case AF_CHANGED:
    case AF_REMOVED:
    case AF_MOVED:
      error = path + ": changed by another program while the import ran";
      return false;
    case AF_READ_ONLY:
      error = path + ": is read-only";
      return false;
    default:
      error = reason(path, held.step, held.err);
      return false;
  }
}

bool klv_write_address_file(const std::string& path, const std::vector<AddressRecord>& records,
                            std::string& error, bool sync_folder) {
  int err = 0;
  const char* step = nullptr;
  if (af_publish_new(path.c_str(), records.data(), records.size() * sizeof(AddressRecord), &err, &step,
                     sync_folder) == AF_OK)
    return true;
  error = reason(path, step, err);
  return false;
}

bool klv_sync_folder(const std::string& path, std::string& error) {
  int err = 0;
  if (af_sync_folder(path.c_str(), &err) == AF_OK) return true;
  error = reason(path, "forcing the folder onto the disk", err);
  return false;
}

void klv_tell_held(const std::string& path, const KlvBook& book) {
  if (book.held_elsewhere)
    std::fprintf(stderr, "klvtool: %s: is open in another program (kolven?); read as it stands there\n",
                 klv_shown(path).c_str());
}

void klv_warn_partial(KlvReport& report, int number, size_t present) {
  klv_warn(report, "record " + std::to_string(number), true, "partial record",
           "only %zu of its %d bytes are in the file (a partial record at the end); the missing bytes are "
           "taken from a blank record, as kolven shows it",
           present, RECORD_SIZE);
}

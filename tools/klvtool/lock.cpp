// The address file as klvtool reads and writes it: through the program's
// own store (app/address_file), so both hold the same lock, refuse a file
// the other changed, force what they write onto the disk and name their
// copies alike.  One file is held at a time, until the process ends.
#include <cerrno>
#include <cstring>

#include "app/address_file.h"
#include "tools/klvtool/klvtool.h"

namespace {

AfFile held;

std::string reason(const std::string& path, const AfFile& f) {
  return path + ": " + (f.step ? std::string(f.step) + ": " : std::string()) + af_reason(f.err);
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
    error = reason(path, held);
    return false;
  }
  bytes.resize(got);
  return true;
}

bool klv_append_locked(const std::string& path, size_t at, const std::vector<AddressRecord>& records,
                       std::string& error) {
  switch (af_append(held, static_cast<int32_t>(at), records.data(), records.size() * sizeof(AddressRecord))) {
    case AF_OK:
      return true;
    case AF_CHANGED:
      error = path + ": changed by another program while the import ran";
      return false;
    case AF_READ_ONLY:
      error = path + ": is read-only";
      return false;
    default:
      error = reason(path, held);
      return false;
  }
}

bool klv_write_address_file(const std::string& path, const std::vector<AddressRecord>& records,
                            std::string& error) {
  int err = 0;
  const char* step = nullptr;
  if (af_publish_new(path.c_str(), records.data(), records.size() * sizeof(AddressRecord), &err, &step) ==
      AF_OK)
    return true;
  error = path + ": " + (step ? std::string(step) + ": " : std::string()) + af_reason(err);
  return false;
}

// The address file on disk: open under the lock, the changed-file check,
// record reads and forced writes, the safe replace and the new file.
#include "store/address_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t record_offset(int32_t n) { return n * RECORD_SIZE; }

AfStatus failed(AfFile& f, const char* step, int err) {
  f.step = step;
  f.err = err ? err : EIO;
  return AF_FAILED;
}

bool same_file(const PlatFileId& a, const PlatFileId& b) { return a.device == b.device && a.inode == b.inode; }

// The length and the data and inode change times: while none of them has
// moved, the file holds the bytes it held.
bool same_times(const PlatFileId& a, const PlatFileId& b) {
  return a.length == b.length && a.modified_ns == b.modified_ns && a.changed_ns == b.changed_ns;
}

bool may_not_write(int err) { return err == EACCES || err == EROFS || err == EPERM || err == ETXTBSY; }

// Makes sure fd is the file the name holds now: another program may have
// put a new file under the name between the open and the lock (its Purge or
// import finishing).  fd is closed unless AF_OK.
AfStatus identify(AfFile& f, int fd, const char* name, bool exclusive) {
  PlatFileId held{}, named{};
  if (plat_file_id(fd, &held) != 0 || plat_file_id_of(name, &named) != 0) {
    int err = plat_errno();
    plat_file_close(fd);
    return failed(f, "looking at it", err);
  }
  if (!same_file(held, named)) {
    plat_file_close(fd);
    return AF_CHANGED;
  }
  f.fd = fd;
  f.known = held;
  f.writable = exclusive;
  std::snprintf(f.name, sizeof f.name, "%s", name);
  return AF_OK;
}

// Takes the lock, then identifies the file as above.
AfStatus lock_and_identify(AfFile& f, int fd, const char* name, bool exclusive) {
  if (plat_file_lock(fd, exclusive ? 1 : 0) != 0) {
    int err = plat_errno();
    plat_file_close(fd);
    if (err == EWOULDBLOCK || err == EAGAIN) return AF_IN_USE;
    return failed(f, "locking it", err);
  }
  return identify(f, fd, name, exclusive);
}

// A file another program holds for writing, opened to be read without the
// lock, which that program keeps.
AfStatus open_held_elsewhere(AfFile& f, const char* name) {
  int fd = plat_file_open_read(name);
  if (fd < 0) return failed(f, "opening it", plat_errno());
  AfStatus st = identify(f, fd, name, false);
  if (st == AF_OK) f.held_elsewhere = true;
  return st;
}

// The image's own bytes: a write of bytes at offset at into it.
void patch_image(AfFile& f, int64_t at, const void* bytes, size_t size) {
  if (!f.image || at < 0 || static_cast<size_t>(at) + size > f.image_room) {
    f.image_size = 0;  // no longer known: any later change of the times counts
    return;
  }
  std::memcpy(f.image + at, bytes, size);
  if (static_cast<size_t>(at) + size > f.image_size) f.image_size = static_cast<size_t>(at) + size;
}

// True when the file holds exactly the image's bytes.  Read a piece at a
// time, so nothing beyond the image is kept.
AfStatus same_as_image(AfFile& f, bool* same) {
  *same = false;
  unsigned char piece[4096];
  for (size_t at = 0; at < f.image_size; at += sizeof piece) {
    const size_t want = std::min(sizeof piece, f.image_size - at);
    long got = plat_file_read_at(f.fd, piece, want, static_cast<int32_t>(at));
    if (got < 0) return failed(f, "reading it", plat_errno());
    if (static_cast<size_t>(got) != want || std::memcmp(piece, f.image + at, want) != 0) return AF_OK;
  }
  *same = true;
  return AF_OK;
}

// After the program's own write: the file's length and times as it left
// them, so that only another program's change counts as one.
AfStatus note_own_write(AfFile& f) {
  PlatFileId now{};
  if (plat_file_id(f.fd, &now) != 0) return failed(f, "looking at it", plat_errno());
  f.known = now;
  return AF_OK;
}

// A fresh copy beside real_name, private and locked; a name taken between
// choosing and creating it is chosen again.
int make_copy(const char* real_name, char* copy, size_t size) {
  for (int tries = 0; tries < 10; ++tries) {
    if (plat_temp_name(real_name, copy, size) != 0) return -1;
    int fd = plat_file_create_private(copy);
    if (fd > 0) return fd;
    if (plat_errno() != EEXIST) return -1;
  }
  return -1;
}

void drop_copy(int fd, const char* copy) {
  plat_file_close(fd);
  plat_file_delete(copy);
}

}  // namespace

const char* af_reason(int err) {
  const char* text = strerrordesc_np(err);
  return text ? text : "Unknown error";
}

const char* af_base_name(const char* name) {
  if (!name) return "";
  const char* slash = std::strrchr(name, '/');
  return slash && slash[1] ? slash + 1 : name;
}

void af_blank_record(AddressRecord& r) {
  std::memset(&r, 0, sizeof r);
  auto* bytes = reinterpret_cast<char*>(&r);
  for (const RecordTextField& t : RECORD_TEXT_FIELDS) std::memset(bytes + t.offset, ' ', t.width);
  r.active = 1;
  r.print_run = 0;
}

void af_record_from(AddressRecord& out, const void* bytes, size_t present) {
  af_blank_record(out);
  constexpr size_t whole = RECORD_SIZE;
  std::memcpy(&out, bytes, present < whole ? present : whole);
}

// ================================================================ open and close

namespace {

// The state cleared, the owner's image buffer kept.
void clear_keeping_image(AfFile& f) {
  unsigned char* image = f.image;
  const size_t room = f.image_room;
  f = {};
  f.image = image;
  f.image_room = room;
}

AfStatus open_once(AfFile& f, const char* name, AfOpenMode mode) {
  if (mode == AF_OPEN_READ) {
    int fd = plat_file_open_read(name);
    if (fd < 0) return failed(f, "opening it", plat_errno());
    AfStatus st = lock_and_identify(f, fd, name, false);
    return st == AF_IN_USE ? open_held_elsewhere(f, name) : st;
  }
  int fd = plat_file_open_existing(name);
  if (fd < 0) {
    const int err = plat_errno();
    if (!may_not_write(err)) return failed(f, "opening it", err);
    if (mode == AF_OPEN_WRITE) return AF_READ_ONLY;
    // A book the user may read but not write opens for reading, shared
    // with other readers.
    fd = plat_file_open_read(name);
    if (fd < 0) return failed(f, "opening it", plat_errno());
    AfStatus st = lock_and_identify(f, fd, name, false);
    return st == AF_IN_USE ? open_held_elsewhere(f, name) : st;
  }
  AfStatus st = lock_and_identify(f, fd, name, true);
  if (st == AF_IN_USE && mode == AF_OPEN_BOOK) return open_held_elsewhere(f, name);
  return st;
}

}  // namespace

AfStatus af_open(AfFile& f, const char* name, AfOpenMode mode) {
  clear_keeping_image(f);
  if (!name) return failed(f, "opening it", EINVAL);
  for (int tries = 0; tries < 3; ++tries) {
    AfStatus st = open_once(f, name, mode);
    if (st == AF_CHANGED) continue;
    if (st != AF_OK) return st;
    // Under the lock no replace of this file runs: a copy that a killed
    // program left is removed.  The copy lies beside the real file.
    if (f.writable) {
      char real[PATH_MAX];
      if (plat_realpath(name, real, sizeof real) == 0) plat_temp_cleanup(real);
    }
    return AF_OK;
  }
  return failed(f, "opening it", EAGAIN);
}

AfStatus af_create(AfFile& f, const char* name) {
  clear_keeping_image(f);
  int fd = plat_file_create_excl(name);
  if (fd < 0) return failed(f, "creating it", plat_errno());
  AfStatus st = lock_and_identify(f, fd, name, true);
  if (st == AF_CHANGED) return failed(f, "creating it", EEXIST);
  return st;
}

int af_close(AfFile& f) {
  int r = f.fd > 0 ? plat_file_close(f.fd) : 0;
  clear_keeping_image(f);
  return r;
}

namespace {

// The open file and what its name holds now; AF_OK while they are one.
AfStatus look_at_name(AfFile& f, PlatFileId& held) {
  if (f.fd <= 0) return AF_CHANGED;
  PlatFileId named{};
  if (plat_file_id(f.fd, &held) != 0) return AF_CHANGED;
  if (plat_file_id_of(f.name, &named) != 0) {
    if (plat_errno() != ENOENT) return AF_CHANGED;
    return held.links == 0 ? AF_REMOVED : AF_MOVED;
  }
  return same_file(held, f.known) && same_file(named, held) ? AF_OK : AF_CHANGED;
}

}  // namespace

AfStatus af_check_name(AfFile& f) {
  PlatFileId held{};
  return look_at_name(f, held);
}

AfStatus af_check(AfFile& f) {
  PlatFileId held{};
  if (AfStatus st = look_at_name(f, held); st != AF_OK) return st;
  if (same_times(held, f.known)) return AF_OK;
  // The times moved.  A touch, a chmod or chown, a new link or the same
  // bytes written again move them too: only other bytes are a change.
  if (!f.image || static_cast<uint64_t>(held.length) != f.image_size) return AF_CHANGED;
  bool same = false;
  if (AfStatus st = same_as_image(f, &same); st != AF_OK) return st;
  if (!same) return AF_CHANGED;
  f.known = held;
  return AF_OK;
}

// ================================================================ reading

AfStatus af_load(AfFile& f, void* buf, size_t size, size_t* got) {
  *got = 0;
  long n = plat_file_read_at(f.fd, buf, size, 0);
  if (n < 0) return failed(f, "reading it", plat_errno());
  *got = static_cast<size_t>(n);
  return AF_OK;
}

AfStatus af_load_image(AfFile& f) {
  f.image_size = 0;
  constexpr int64_t MOST = static_cast<int64_t>(MAX_RECORDS) * RECORD_SIZE;
  if (f.known.length > MOST) return AF_TOO_MANY;
  const auto length = static_cast<size_t>(f.known.length);
  if (!f.image || length > f.image_room) return failed(f, "reading it", ENOMEM);
  size_t got = 0;
  if (AfStatus st = af_load(f, f.image, length, &got); st != AF_OK) return st;
  f.image_size = got;
  return AF_OK;
}

size_t af_record_count(size_t size) { return (size + RECORD_SIZE - 1) / RECORD_SIZE; }

size_t af_record_at(AddressRecord& out, const void* bytes, size_t size, size_t i) {
  const size_t at = i * RECORD_SIZE;
  const size_t present = at < size ? std::min<size_t>(size - at, RECORD_SIZE) : 0;
  af_record_from(out, static_cast<const unsigned char*>(bytes) + (present ? at : 0), present);
  return present;
}

AfStatus af_read_record(AfFile& f, int32_t n, AddressRecord& out, long* present) {
  AddressRecord r;
  long got = plat_file_read_at(f.fd, &r, sizeof r, record_offset(n));
  if (got < 0) return failed(f, "reading the record", plat_errno());
  af_record_from(out, &r, static_cast<size_t>(got));
  if (present) *present = got;
  return AF_OK;
}

AfStatus af_read_record_kept(AfFile& f, int32_t n, AddressRecord& out, long* present) {
  PlatFileId now{};
  const PlatFileId& k = f.known;
  const bool unmoved = f.image && plat_file_id(f.fd, &now) == 0 && same_file(now, k) && same_times(now, k) &&
                       static_cast<uint64_t>(k.length) == f.image_size;
  if (!unmoved || n < 0) return af_read_record(f, n, out, present);
  const size_t got = af_record_at(out, f.image, f.image_size, static_cast<size_t>(n));
  if (present) *present = static_cast<long>(got);
  return AF_OK;
}

// ================================================================ writing

AfStatus af_write_record(AfFile& f, int32_t n, const AddressRecord& rec, const AddressRecord* as_read) {
  if (!f.writable) return AF_READ_ONLY;
  if (AfStatus st = af_check(f); st != AF_OK) return st;
  if (as_read) {
    AddressRecord on_disk;
    AfStatus st = af_read_record(f, n, on_disk, nullptr);
    if (st != AF_OK) return st;
    if (std::memcmp(&on_disk, as_read, sizeof on_disk) != 0) return AF_CHANGED;
  }
  const int64_t length = f.known.length;
  long put = plat_file_write_at(f.fd, &rec, sizeof rec, record_offset(n));
  if (put != static_cast<long>(sizeof rec)) {
    const int err = plat_errno();
    // Over a trailing partial record the write grows the file; a piece of
    // it must not stay behind.
    if (record_offset(n) + static_cast<int64_t>(sizeof rec) > length)
      plat_file_truncate(f.fd, static_cast<int32_t>(length));
    return failed(f, "writing the record", err);
  }
  if (plat_file_datasync(f.fd) != 0) {
    int err = plat_errno();
    // Not known to be on the disk: the record as it was goes back, so that
    // the write the user is told failed does not show later as done.
    if (as_read) plat_file_write_at(f.fd, as_read, sizeof *as_read, record_offset(n));
    if (record_offset(n) + static_cast<int64_t>(sizeof rec) > length)
      plat_file_truncate(f.fd, static_cast<int32_t>(length));
    return failed(f, "forcing the record onto the disk", err);
  }
  patch_image(f, record_offset(n), &rec, sizeof rec);
  return note_own_write(f);
}

AfStatus af_append(AfFile& f, int32_t at, const void* bytes, size_t size) {
  if (!f.writable) return AF_READ_ONLY;
  if (AfStatus st = af_check(f); st != AF_OK) return st;
  if (size == 0) return AF_OK;
  long put = plat_file_write_at(f.fd, bytes, size, at);
  if (put != static_cast<long>(size)) {
    const int err = plat_errno();
    // A disk that fills up in the middle takes the first bytes and refuses
    // the rest; left there, the piece would be read as one more record.
    plat_file_truncate(f.fd, static_cast<int32_t>(f.known.length));
    return failed(f, "writing the records", err);
  }
  if (plat_file_datasync(f.fd) != 0) {
    int err = plat_errno();
    // Not known to be on the disk: the records are not kept as if they were.
    plat_file_truncate(f.fd, static_cast<int32_t>(f.known.length));
    return failed(f, "forcing the records onto the disk", err);
  }
  patch_image(f, at, bytes, size);
  return note_own_write(f);
}

AfStatus af_append_records(AfFile& f, int32_t count, const void* records, size_t size) {
  const int32_t end = record_offset(count);
  const auto length = static_cast<int32_t>(f.known.length);
  const int32_t tail = length < end && length > end - RECORD_SIZE ? end - length : 0;
  if (tail == 0) return af_append(f, end, records, size);
  AddressRecord blank;
  af_blank_record(blank);
  std::vector<unsigned char> bytes(static_cast<size_t>(tail) + size);
  std::memcpy(bytes.data(), reinterpret_cast<const unsigned char*>(&blank) + (RECORD_SIZE - tail),
              static_cast<size_t>(tail));
  if (size) std::memcpy(bytes.data() + tail, records, size);
  return af_append(f, end - tail, bytes.data(), bytes.size());
}

// ================================================================ replace

AfStatus af_replace(AfFile& f, const void* bytes, size_t size, bool* replaced) {
  *replaced = false;
  if (!f.writable) return AF_READ_ONLY;
  if (AfStatus st = af_check(f); st != AF_OK) return st;
  if (f.known.links > 1) return AF_LINKED;
  // A name given through a link is followed to the real file, so the link
  // stays a link and the copy lands beside the file itself.
  char real[PATH_MAX];
  if (plat_realpath(f.name, real, sizeof real) != 0) return failed(f, "finding its folder", plat_errno());
  char copy[PATH_MAX];
  int fd = make_copy(real, copy, sizeof copy);
  if (fd < 0) return failed(f, "making its copy in the folder", plat_errno());

  // The copy holds the records in as few writes as the system takes.
  long put = size ? plat_file_write(fd, bytes, size) : 0;
  if (put != static_cast<long>(size)) {
    const int err = plat_errno();
    drop_copy(fd, copy);
    return failed(f, "writing its copy", err);
  }
  // The owner and group first (a change of owner may clear mode bits),
  // then the mode, then the attributes: an access list sets the group bits
  // to its mask, as the old file had them.
  if (plat_file_copy_owner(f.fd, fd) != 0) {
    int err = plat_errno();
    drop_copy(fd, copy);
    f.step = "its owner and group cannot be kept";
    f.err = err;
    return AF_NOT_KEPT;
  }
  if (plat_file_copy_mode(f.fd, fd) != 0) {
    int err = plat_errno();
    drop_copy(fd, copy);
    return failed(f, "giving its copy the file's permissions", err);
  }
  if (plat_file_copy_xattrs(f.fd, fd, f.attr, sizeof f.attr) != 0) {
    int err = plat_errno();
    drop_copy(fd, copy);
    f.step = f.attr[0] ? "its attribute cannot be kept by this user" : "its access lists and attributes cannot be kept";
    f.err = err;
    return AF_NOT_KEPT;
  }
  if (plat_file_sync(fd) != 0) {
    int err = plat_errno();
    drop_copy(fd, copy);
    return failed(f, "forcing its copy onto the disk", err);
  }
  // A program that writes without the lock may have changed the file while
  // the copy was made; its change would go with the old file.
  if (AfStatus st = af_check(f); st != AF_OK) {
    drop_copy(fd, copy);
    return st;
  }
  // Both files are locked across the rename: nobody can take the old one
  // and write to it in a gap, nor the new one before it is in place.
  if (plat_file_rename(copy, real) != 0) {
    int err = plat_errno();
    drop_copy(fd, copy);
    return failed(f, "putting its copy in its place", err);
  }
  *replaced = true;
  plat_file_close(f.fd);
  f.fd = fd;
  if (f.image && f.image != bytes) {
    f.image_size = 0;
    patch_image(f, 0, bytes, size);
  } else if (f.image) {
    f.image_size = size;
  }
  PlatFileId now{};
  if (plat_file_id(fd, &now) == 0) f.known = now;
  // The rename itself must reach the disk, or a crash could bring the old
  // file back.
  if (plat_dir_sync(real) != 0) return failed(f, "forcing the folder onto the disk", plat_errno());
  return AF_OK;
}

AfStatus af_publish_new(const char* name, const void* bytes, size_t size, int* err, const char** step,
                        bool sync_folder) {
  auto fail = [&](int fd, const char* copy, const char* what, int e) {
    *err = e ? e : EIO;
    *step = what;
    if (fd > 0) drop_copy(fd, copy);
    return AF_FAILED;
  };
  char copy[PATH_MAX];
  int fd = make_copy(name, copy, sizeof copy);
  if (fd < 0) return fail(-1, copy, "making its copy in the folder", plat_errno());
  long put = size ? plat_file_write(fd, bytes, size) : 0;
  if (put != static_cast<long>(size)) return fail(fd, copy, "writing its copy", plat_errno());
  // The copy is private while it is made; in place it has a new file's mode.
  if (plat_file_new_mode(fd) != 0) return fail(fd, copy, "giving it a new file's permissions", plat_errno());
  if (plat_file_sync(fd) != 0) return fail(fd, copy, "forcing its copy onto the disk", plat_errno());
  if (plat_file_rename_new(copy, name) != 0) return fail(fd, copy, "putting it in place", plat_errno());
  plat_file_close(fd);
  if (sync_folder && plat_dir_sync(name) != 0) return fail(-1, copy, "forcing the folder onto the disk", plat_errno());
  return AF_OK;
}

AfStatus af_sync_folder(const char* name, int* err) {
  if (plat_dir_sync(name) == 0) return AF_OK;
  *err = plat_errno() ? plat_errno() : EIO;
  return AF_FAILED;
}

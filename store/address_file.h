// The address file on disk, as both kolven and klvtool work on it: opened
// under its lock with a check that the lock is on the file the name holds,
// refused for writing once another program has changed it, every write
// forced onto the disk before it is reported, and replaced (Purge) by a
// whole copy renamed into place while both files are locked.  Copies are
// named ".NAME.kolven-<12 hex>.tmp" beside the file, whichever program makes
// them, and a copy nobody holds is removed at the next open.
//
// Every operation returns a status; nothing here draws or ends the program.
// The callers tell the user.  Only the platform's file services are used,
// so the headless platform's fault gate reaches every call.
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>

#include "store/record_layout.h"
#include "platform/platform.h"

enum AfStatus {
  AF_OK = 0,
  AF_IN_USE,     // another program holds the file's lock
  AF_CHANGED,    // another program changed the file's bytes, or the record, since it was read
  AF_REMOVED,    // another program removed the file: its name is gone and so is the file
  AF_MOVED,      // another program moved or renamed the file away: its name is gone
  AF_READ_ONLY,  // the file may be read but not written
  AF_LINKED,     // replace: the file has more than one name (hard links)
  AF_NOT_KEPT,   // replace: the copy could not be given the file's owner or attributes
  AF_TOO_MANY,   // the file holds more records than a book may (MAX_RECORDS)
  AF_FAILED,     // a file service failed: step and err say which and why
};

// Whether another program changed, removed or moved the file: what closes
// an open book until its user is told.
constexpr bool af_changed_elsewhere(AfStatus st) { return st == AF_CHANGED || st == AF_REMOVED || st == AF_MOVED; }

enum AfOpenMode {
  // An existing file for reading and writing, never created.  A file the
  // user may not write, or one another program holds for writing, is opened
  // for reading (writable false; held_elsewhere tells which).
  AF_OPEN_BOOK,
  AF_OPEN_WRITE,  // read/write, an existing file only; AF_IN_USE when another program holds it
  // Read only, shared with other readers.  A file another program holds for
  // writing is read all the same (held_elsewhere): that program writes each
  // record whole in one write and replaces the file only by a rename.
  AF_OPEN_READ,
};

struct AfFile {
  int fd;              // 0 when none is open
  bool writable;       // opened for writing, under the exclusive lock
  bool held_elsewhere; // opened for reading, without a lock, while another program holds it for writing
  PlatFileId known;    // the file as opened, then as this program's own writes left it
  char name[PATH_MAX]; // the name it was opened under
  int err;             // the system's error number of the last AF_FAILED or AF_NOT_KEPT
  const char* step;    // what was being done then, a phrase such as "writing the record"
  char attr[256];      // with AF_NOT_KEPT from an attribute, that attribute's name
  // The file's bytes as this program last read or wrote them, kept by the
  // owner's buffer (image_room bytes; none when null).  When the file's
  // times move, these are what is compared with the disk: a touch, a chmod,
  // a new link or the same bytes written again are no change.  af_open and
  // af_close keep the buffer and forget its content.
  unsigned char* image;
  size_t image_size;
  size_t image_room;
};

// Opens name under its lock (see AfOpenMode).  AF_IN_USE when another
// program holds the lock and the mode reads no file held so; AF_FAILED with
// the reason otherwise (ENOENT when the name is gone).  A copy left beside a
// writable file by a killed program goes.
AfStatus af_open(AfFile& f, const char* name, AfOpenMode mode);
// Creates name, failing when it exists, and holds it as af_open does.
AfStatus af_create(AfFile& f, const char* name);
// Lets the file and its lock go; the state is cleared.  -1 when the close
// failed (the descriptor is gone all the same).
int af_close(AfFile& f);

// AF_OK while the open file is still the one its name holds, with the
// length and the data and inode change times this program last saw, or,
// when those moved, with the bytes of its image (the new times are then the
// known ones).  AF_REMOVED or AF_MOVED when the name is gone, AF_CHANGED
// for any other change, AF_FAILED when the bytes cannot be read to compare.
AfStatus af_check(AfFile& f);

// Only whether the name still holds the open file: AF_OK, AF_REMOVED or
// AF_MOVED when the name is gone, AF_CHANGED when it holds another file (a
// replace by rename).  For a reader, whose file another program writes.
AfStatus af_check_name(AfFile& f);

// The whole file into the image, as long as it is known to be: AF_TOO_MANY
// when it holds more than MAX_RECORDS records (nothing read).
AfStatus af_load_image(AfFile& f);
// Reads up to size bytes from the start of the file: *got is how many.
AfStatus af_load(AfFile& f, void* buf, size_t size, size_t* got);

// A record as Add stores a new one before anything is typed: every text
// blank, active, print run 0.  The bytes a trailing partial record lacks
// are taken from it.
void af_blank_record(AddressRecord& r);
// A record from the first present bytes (at most a record's) of its place
// in the file; the missing ones of a trailing partial record are a blank
// record's.
void af_record_from(AddressRecord& out, const void* bytes, size_t present);
// How both programs read a book's bytes: its records are the whole ones and
// a trailing partial one, which af_record_at completes as af_record_from.
// af_record_at returns how many of record i's bytes the size bytes hold (0
// to 228).
size_t af_record_count(size_t size);
size_t af_record_at(AddressRecord& out, const void* bytes, size_t size, size_t i);
// Record n into out; the bytes past the end of the file come from the
// blank record.  *present is how many bytes the file held (0 to 228).
AfStatus af_read_record(AfFile& f, int32_t n, AddressRecord& out, long* present);
// Record n from the image while the file is as this program last saw it
// (its length and times unmoved: nothing is read), else from the disk as
// af_read_record.
AfStatus af_read_record_kept(AfFile& f, int32_t n, AddressRecord& out, long* present);

// Writes rec over record n and forces it onto the disk.  With as_read, the
// record's bytes on disk must still be those (as af_read_record gave them),
// or nothing is written: AF_CHANGED.
AfStatus af_write_record(AfFile& f, int32_t n, const AddressRecord& rec, const AddressRecord* as_read);
// Writes size bytes at byte offset at (the file's end) and forces them onto
// the disk.  A write cut short, or not known to be on the disk, is taken
// off again.
AfStatus af_append(AfFile& f, int32_t at, const void* bytes, size_t size);
// Appends size bytes of whole records after the count records of a book
// read as af_record_count reads it: a trailing partial record is first
// completed with a blank record's bytes, as it was read, so that it stays
// as it was seen and the new records keep their places at n x 228.
AfStatus af_append_records(AfFile& f, int32_t count, const void* records, size_t size);

// Puts bytes in the file's place: a copy beside it, given the file's owner,
// group, mode and extended attributes (access lists included) and forced
// onto the disk, renamed over the file while both are locked.  Refused
// (AF_LINKED) for a file of several names, which a rename would part.
// *replaced tells whether the rename was done: f then holds the new file,
// still locked, and any status but AF_OK is about flushing the folder.
AfStatus af_replace(AfFile& f, const void* bytes, size_t size, bool* replaced);

// Makes a new file name holding bytes: written as a copy beside it, forced
// onto the disk and renamed into place only when name does not exist
// (AF_FAILED with EEXIST otherwise).  The mode is a new file's.  Without
// sync_folder the folder's new name is left for af_sync_folder, so that
// several new files of one folder force it onto the disk once.
AfStatus af_publish_new(const char* name, const void* bytes, size_t size, int* err, const char** step,
                        bool sync_folder = true);
// Forces the folder of the file name onto the disk: its new names stay.
AfStatus af_sync_folder(const char* name, int* err);

// The system's reason for err in plain English ("Permission denied").
const char* af_reason(int err);
// The last component of a file's name: the book as the user knows it.
const char* af_base_name(const char* name);

// Delete flips a record's active flag in place; Purge rewrites the file with
// the active records only, in display order.
//
// Purge never leaves the address book at risk: the copy is made under an
// unguessable name beside the real address file (a name given through a
// link is followed to it, so the link stays a link), private to its user
// from its first moment, given the old file's owner, group and mode, forced
// to disk, and then renamed over the old file in one step, so the file's
// name always holds either the old file or the whole new one.  A step that
// fails removes the copy and leaves the old file as it was.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "platform/platform.h"

namespace {

// The temporary file while Purge makes it: its name and, until it is
// closed, its descriptor.
char temp_name[PATH_MAX];
int temp_fd = -1;

void remove_temp() {
  if (temp_fd > 0) plat_file_close(temp_fd);
  temp_fd = -1;
  if (temp_name[0]) plat_file_delete(temp_name);
  temp_name[0] = '\0';
}

// Makes the temporary file beside the address file.  A name taken between
// choosing and creating it is simply chosen again.
void create_temp(const char* real_name) {
  for (int tries = 0; tries < 10; ++tries) {
    if (plat_temp_name(real_name, temp_name, sizeof temp_name) != 0) break;
    temp_fd = plat_file_create_private(temp_name);
    if (temp_fd > 0) return;
    if (plat_errno() != EEXIST) break;
  }
  temp_fd = -1;
  // Nothing of ours exists under the name: it must not be removed.
  char name[sizeof temp_name];
  std::snprintf(name, sizeof name, "%s", temp_name);
  temp_name[0] = '\0';
  char text[PATH_MAX + 64];
  std::snprintf(text, sizeof text, "Could not open temp file for read/write. %s", name);
  rec_fatal(text);
}

}  // namespace

// Purge holds its copy only inside one call, so a reset finds one only after
// that call was cut short; the descriptor is let go, the file left to the
// caller.
void file_purge_reset() {
  if (temp_fd > 0) plat_file_close(temp_fd);
  temp_fd = -1;
  std::memset(temp_name, 0, sizeof temp_name);
}

// ================================================================ delete flag

void rec_toggle_active(int16_t position) {
  if (address_file.descriptor == 0 || address_file.record_count <= 0) return;
  if (position < 0 || position >= address_file.record_count) return;
  int16_t n = record_index[position].record_number;
  rec_read(n);
  if (address_file.descriptor == 0) return;  // the file was cut meanwhile: closed and told
  rec_buffer.active = rec_buffer.active == 0 ? 1 : 0;
  // A flag that silently stays as it was would look like a Delete that
  // worked until the next Purge kept the record.
  int16_t written = rec_write(n);
  if (written == REC_WRITE_REFUSED) return;
  if (written != 0) rec_fatal("Error positioning file pointer - delete");
  rec_show(address_file.current_pos);
}

// ================================================================ purge

void file_purge() {
  if (address_file.descriptor <= 0) return;

  char cwd[PATH_MAX];
  if (plat_getcwd(cwd, sizeof cwd) != 0) rec_fatal("Error getting cwd");

  // Another program's change would be lost with the old file.
  if (!rec_file_unchanged()) return;
  char real[PATH_MAX];
  if (plat_realpath(address_file.file_name, real, sizeof real) != 0)
    rec_fatal("Could not find the file's directory ");

  temp_name[0] = '\0';
  create_temp(real);
  // From here every failure, also one inside rec_read, removes the copy.
  rec_set_fatal_cleanup(remove_temp);

  for (int16_t i = 0; i < address_file.record_count; ++i) {
    rec_read(record_index[i].record_number);
    if (address_file.descriptor == 0) {  // the file was cut meanwhile: closed and told
      remove_temp();
      rec_set_fatal_cleanup(nullptr);
      return;
    }
    if (rec_buffer.active == 0) continue;
    if (plat_file_write(temp_fd, &rec_buffer, RECORD_SIZE) != RECORD_SIZE)
      rec_fatal("Could not write temp file ");
  }
  // The owner and group before the mode: a change of owner may clear mode
  // bits.  A copy that would change hands is not put in the file's place.
  if (plat_file_copy_owner(address_file.descriptor, temp_fd) != 0) {
    remove_temp();
    rec_set_fatal_cleanup(nullptr);
    file_notice(address_file.file_name, " was not purged:", "its owner and group cannot be kept.");
    rec_show(address_file.current_pos);
    return;
  }
  // The permissions next, so that the flush covers them too.
  if (plat_file_copy_mode(address_file.descriptor, temp_fd) != 0)
    rec_fatal("Could not copy permissions to temp file ");
  if (plat_file_sync(temp_fd) != 0) rec_fatal("Could not flush temp file to disk ");

  int fd = temp_fd;
  temp_fd = -1;  // closed or not, it is not closed a second time
  if (plat_file_close(fd) != 0) rec_fatal("Could not close temp file ");

  int16_t old_fd = address_file.descriptor;
  address_file.descriptor = 0;
  address_file.record_count = 0;
  address_file.current_pos = -1;
  if (plat_file_close(old_fd) != 0) rec_fatal("Could not close file ");

  if (plat_file_rename(temp_name, real) != 0) rec_fatal("Error renaming temporary file");
  temp_name[0] = '\0';
  rec_set_fatal_cleanup(nullptr);
  // The rename itself must reach the disk, or a crash could bring back the
  // old file beside a lost copy.
  if (plat_dir_sync(real) != 0) rec_fatal("Could not flush directory to disk ");

  file_open(address_file.file_name);
  rec_show(address_file.current_pos);
}

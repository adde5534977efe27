// File services, thin over POSIX, shared by the terminal and the headless
// platform.  Every call passes one gate where the tests can make it fail.
#include <attr/libattr.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "platform/file_faults.h"
#include "platform/platform.h"

namespace {

// At most one failure is armed for a service, since a new injection overwrites the old one.
struct Fault {
  int skip = -1;  // calls to let through before the failing one; -1 = none
  int err = 0;
};
Fault faults[PLAT_FILE_CALLS];
long calls[PLAT_FILE_CALLS];
// The last recorded error, kept apart from errno because a later library call may change that
// before plat_errno is asked. A success does not clear it.
int last_errno;
void (*watcher)(PlatFileCall) = nullptr;

// True when this call is to fail; errno is then set as the fault asks.
bool gate(PlatFileCall call) {
  // Counting comes before the fault test, so injected failures are counted too and the watcher
  // sees a total that includes the present call.
  ++calls[call];
  if (watcher) watcher(call);
  Fault& f = faults[call];
  if (f.skip < 0) return false;
  // The test uses the value before the decrement. With skip 2, two calls see 2 and 1 and pass; the
  // third sees 0 and fails.
  if (f.skip-- > 0) return false;
  // The fault is now spent: later calls go through until another one is injected.
  f.skip = -1;
  errno = last_errno = f.err;
  return true;
}

// Call it straight after the failing system call, before a close or unlink can overwrite errno.
int fail() {
  last_errno = errno;
  return -1;
}

// POSIX may hand out descriptor 0 when standard input was closed; the
// program's "no file" is 0, so such a descriptor is moved up.
int positive(int fd) {
  if (fd != 0) return fd;
  // The duplicate takes the lowest free number from 1 up and keeps close-on-exec, which a plain
  // dup would lose.
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
  close(fd);
  return moved;
}

// The gate comes first, so an injected failure leaves the disk untouched. The default mode is cut
// by the process's umask and matters only with O_CREAT.
int open_with(PlatFileCall call, const char* name, int flags, mode_t mode = 0666) {
  if (gate(call)) return -1;
  if (!name) {
    errno = EINVAL;
    return fail();
  }
  // Without O_CLOEXEC a started program would inherit the descriptor, and with it any flock lock,
  // which would then outlive the close here.
  int fd = open(name, flags | O_CLOEXEC, mode);
  if (fd < 0) return fail();
  fd = positive(fd);
  return fd < 0 ? fail() : fd;
}

// Case-blind wildcard match of * and ?.
bool matches(const char* pat, const char* name) {
  // Recursion happens just at a star, which tries the rest of the pattern on successive tails. For
  // "*.dat" and "b.old.dat" the tail ".old.dat" fails at the "o", and the later tail ".dat"
  // matches.
  while (*pat) {
    if (*pat == '*') {
      while (*pat == '*') ++pat;
      if (!*pat) return true;
      // The empty tail need not be tried: the pattern goes on with something other than a star,
      // which needs at least one character.
      for (const char* n = name; *n; ++n)
        if (matches(pat, n)) return true;
      return false;
    }
    // The name ran out first; "?" needs a character as well, so "AB?" does not match "AB".
    if (!*name) return false;
    if (*pat != '?' &&
        ascii_lower(static_cast<unsigned char>(*pat)) != ascii_lower(static_cast<unsigned char>(*name)))
      return false;
    ++pat;
    ++name;
  }
  // The pattern ran out, so the name must have too: "A" does not match "AB".
  return !*name;
}

}  // namespace

// skip counts calls from this moment, not those already made. A negative skip disarms the service,
// and a call outside the table is ignored.
void plat_fault_inject(PlatFileCall call, int skip, int err) {
  if (call >= 0 && call < PLAT_FILE_CALLS) faults[call] = {skip, err};
}
void plat_fault_watch(void (*watch)(PlatFileCall)) { watcher = watch; }
void plat_fault_clear() {
  watcher = nullptr;
  for (int i = 0; i < PLAT_FILE_CALLS; ++i) {
    faults[i] = {};
    calls[i] = 0;
  }
}
long plat_file_calls(PlatFileCall call) {
  return (call >= 0 && call < PLAT_FILE_CALLS) ? calls[call] : 0;
}

int plat_errno() { return last_errno; }

int plat_file_open_existing(const char* name) { return open_with(PLAT_OPEN, name, O_RDWR); }
// Without waiting: a FIFO given for a book must not hold the open until a
// writer comes (its reader then finds it no ordinary file).
int plat_file_open_read(const char* name) {
  return open_with(PLAT_OPEN, name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
}
int plat_file_create_excl(const char* name) {
  return open_with(PLAT_CREATE_EXCL, name, O_RDWR | O_CREAT | O_EXCL);
}

// An interrupted close is not repeated as reads and writes are: Linux has already released the
// number, and a second close could hit a file opened since. An injected failure returns with the
// descriptor still open.
int plat_file_close(int fd) {
  if (gate(PLAT_CLOSE)) return -1;
  return close(fd) == 0 ? 0 : fail();
}

long plat_file_write(int fd, const void* buf, size_t n) {
  if (gate(PLAT_WRITE)) return -1;
  size_t put = 0;
  while (put < n) {
    ssize_t w = write(fd, static_cast<const char*>(buf) + put, n - put);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      // Cut short: the bytes written are the result, and the reason the
      // rest was refused is kept for plat_errno.
      fail();
      return put ? static_cast<long>(put) : -1;
    }
    put += static_cast<size_t>(w);
  }
  return static_cast<long>(put);
}

// The file position neither matters nor moves. The gate is shared with plat_file_read, so faults
// and counts cover both together.
long plat_file_read_at(int fd, void* buf, size_t n, int32_t offset) {
  if (gate(PLAT_READ)) return -1;
  size_t got = 0;
  while (got < n) {
    // Both parts are widened before the addition, so with a 64-bit off_t an offset near INT32_MAX
    // does not overflow as the read goes on.
    ssize_t r = pread(fd, static_cast<char*>(buf) + got, n - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return fail();
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<long>(got);
}

long plat_file_write_at(int fd, const void* buf, size_t n, int32_t offset) {
  if (gate(PLAT_WRITE)) return -1;
  size_t put = 0;
  while (put < n) {
    ssize_t w = pwrite(fd, static_cast<const char*>(buf) + put, n - put,
                       static_cast<off_t>(offset) + static_cast<off_t>(put));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      // Cut short: the bytes written are the result, and the reason the
      // rest was refused is kept for plat_errno.
      fail();
      return put ? static_cast<long>(put) : -1;
    }
    put += static_cast<size_t>(w);
  }
  return static_cast<long>(put);
}

int plat_file_delete(const char* name) {
  if (gate(PLAT_DELETE)) return -1;
  return unlink(name) == 0 ? 0 : fail();
}

// An existing file called to is replaced in one step; plat_file_rename_new is the one that
// refuses.
int plat_file_rename(const char* from, const char* to) {
  if (gate(PLAT_RENAME)) return -1;
  return rename(from, to) == 0 ? 0 : fail();
}

int plat_file_rename_new(const char* from, const char* to) {
  if (gate(PLAT_RENAME)) return -1;
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  // EINVAL and ENOSYS mean the flag or the call is not supported here. Other errors are final,
  // above all EEXIST for a taken name.
  if (errno != EINVAL && errno != ENOSYS) return fail();
  // File systems without the exclusive rename: a hard link fails likewise
  // when the name is taken.
  if (link(from, to) != 0) return fail();
  // Until this unlink both names lead to the same file, so a stop in between loses no data.
  unlink(from);
  return 0;
}

int plat_getcwd(char* buf, size_t size) {
  if (gate(PLAT_GETCWD)) return -1;
  return getcwd(buf, size) ? 0 : fail();
}

// Names are collected and the directory closed before the first callback, so found may create or
// delete files freely. The result counts names handed over, including the one where found returned
// 0: stopping at the second of five gives 2.
int plat_dir_search(const char* pattern, int (*found)(const char* name, void* ctx), void* ctx) {
  if (gate(PLAT_DIR_SEARCH)) return -1;
  DIR* dir = opendir(".");
  if (!dir) return fail();
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;  // hidden files, . and ..
    if (!matches(pattern, e->d_name)) continue;
    struct stat st;
    // stat follows links, so a link to a regular file is listed, while directories and dangling
    // links are left out.
    if (stat(e->d_name, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    names.emplace_back(e->d_name);
  }
  closedir(dir);
  // readdir promises no order; sorting makes it repeatable, with "B" before "a".
  std::sort(names.begin(), names.end());  // byte order
  int n = 0;
  for (const std::string& name : names) {
    ++n;
    if (!found(name.c_str(), ctx)) break;
  }
  return n;
}

namespace {

// The parts of a temporary file's name for near_name: the directory (without
// its slash, "." when there is none) and the hidden prefix ".NAME.kolven-".
// A long NAME is cut so that the whole name stays within NAME_MAX.
constexpr char TEMP_MARK[] = ".kolven-";
constexpr char TEMP_END[] = ".tmp";
constexpr int TEMP_HEX = 12;

// plat_temp_name and plat_temp_cleanup both start from these parts, so the cleanup looks for just
// the pattern the names were made with.
struct TempParts {
  std::string dir;
  std::string prefix;
};

// The directory part of a name: "." for a bare name, "/" for one in the root.
std::string dir_of(const char* name) {
  const char* slash = name ? std::strrchr(name, '/') : nullptr;
  if (!slash) return ".";
  // For "/a" the text before the slash is empty, so the root is spelled out; "/a/b" gives "/a".
  return slash == name ? std::string("/") : std::string(name, static_cast<size_t>(slash - name));
}

TempParts temp_parts(const char* near_name) {
  const char* base = near_name ? near_name : "";
  if (const char* slash = std::strrchr(base, '/')) base = slash + 1;
  // The 1 is the leading dot, and each sizeof drops its terminator. With a NAME_MAX of 255 this
  // leaves 255 - 1 - 8 - 12 - 4 = 230 bytes for NAME.
  constexpr size_t room = NAME_MAX - 1 - (sizeof TEMP_MARK - 1) - TEMP_HEX - (sizeof TEMP_END - 1);
  char prefix[NAME_MAX + 1];
  std::snprintf(prefix, sizeof prefix, ".%.*s%s", static_cast<int>(std::min(std::strlen(base), room)), base,
                TEMP_MARK);
  return TempParts{dir_of(near_name), std::string(prefix)};
}

bool is_temp_of(const std::string& prefix, const char* entry) {
  size_t n = std::strlen(entry);
  // The exact length is checked first, which keeps the indexing below inside the entry. For
  // "a.txt" the prefix has 14 characters, so the entry must have 14 + 12 + 4 = 30.
  if (n != prefix.size() + TEMP_HEX + sizeof TEMP_END - 1) return false;
  if (std::strncmp(entry, prefix.c_str(), prefix.size()) != 0) return false;
  for (int i = 0; i < TEMP_HEX; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(entry[prefix.size() + static_cast<size_t>(i)])))
      return false;
  return std::strcmp(entry + prefix.size() + TEMP_HEX, TEMP_END) == 0;
}

}  // namespace

// Nothing is created here, so the caller must still make the file with an exclusive create and be
// ready for EEXIST.
int plat_temp_name(const char* near_name, char* buf, size_t size) {
  if (gate(PLAT_TEMP_NAME)) return -1;
  if (!buf || size == 0) {
    errno = last_errno = EINVAL;
    return -1;
  }
  const TempParts parts = temp_parts(near_name);
  // Random hex digits: nobody can plant a file or a link under the name
  // before it is made, and the exclusive create catches the rest.
  for (int tries = 0; tries < 100; ++tries) {
    uint64_t bits = 0;
    // When the kernel gives fewer bytes than asked or none, two 32-bit draws fill the number
    // instead.
    if (getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
      std::random_device rd;
      bits = (static_cast<uint64_t>(rd()) << 32) ^ rd();
    }
    // The mask keeps 48 bits, at most 12 hex digits, and the zero padding makes it exactly 12, as
    // is_temp_of requires: 0x1f becomes "00000000001f".
    int len = std::snprintf(buf, size, "%s/%s%0*llx%s", parts.dir.c_str(), parts.prefix.c_str(), TEMP_HEX,
                            static_cast<unsigned long long>(bits & ((1ull << (4 * TEMP_HEX)) - 1)), TEMP_END);
    if (len < 0 || static_cast<size_t>(len) >= size) {
      buf[0] = '\0';
      errno = last_errno = ENAMETOOLONG;
      return -1;
    }
    struct stat st;
    // lstat sees a dangling link as a taken name, where stat would report ENOENT. An error other
    // than ENOENT uses up a try.
    if (lstat(buf, &st) != 0 && errno == ENOENT) return 0;
  }
  errno = last_errno = EEXIST;
  return -1;
}

int plat_temp_cleanup(const char* near_name) {
  if (gate(PLAT_TEMP_CLEANUP)) return -1;
  const TempParts parts = temp_parts(near_name);
  DIR* dir = opendir(parts.dir.c_str());
  if (!dir) return fail();
  int removed = 0;
  while (dirent* e = readdir(dir)) {
    if (!is_temp_of(parts.prefix, e->d_name)) continue;
    // A Purge that is still running holds its copy's lock: only a copy
    // nobody holds is a leftover.
    int fd = openat(dirfd(dir), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // O_NOFOLLOW makes a symbolic link end here, and O_NONBLOCK keeps the open from waiting on a
    // FIFO. Entries that cannot be opened are passed over without an error.
    if (fd < 0) continue;
    struct stat st;
    // The order matters: the unlink is reached only once the lock is held. The close below gives
    // the lock back.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        unlinkat(dirfd(dir), e->d_name, 0) == 0)
      ++removed;
    close(fd);
  }
  closedir(dir);
  return removed;
}

int plat_file_sync(int fd) {
  if (gate(PLAT_SYNC)) return -1;
  return fsync(fd) == 0 ? 0 : fail();
}

// Unlike plat_file_sync, this may leave out metadata not needed to read the data back, such as the
// modification time.
int plat_file_datasync(int fd) {
  if (gate(PLAT_DATASYNC)) return -1;
  return fdatasync(fd) == 0 ? 0 : fail();
}

namespace {

// The access lists, which a new file may have been given by its folder's
// default list; the copy must end with exactly the original's.
constexpr const char* ACL_NAMES[] = {"system.posix_acl_access", "system.posix_acl_default"};

int attr_failed(const char* name, char* failed, size_t size) {
  if (failed && size) std::snprintf(failed, size, "%s", name);
  if (errno == 0) errno = EPERM;
  return fail();
}

// A value whose size is asked for first (get with no buffer), read again
// while it grows between the asking and the reading; false, errno set, when
// it cannot be read.
template <typename Get>
bool read_sized(std::vector<char>& value, Get get) {
  for (int tries = 0; tries < 4; ++tries) {
    ssize_t n = get(nullptr, 0);
    if (n < 0) return false;
    value.assign(static_cast<size_t>(n) + 1, '\0');
    ssize_t got = get(value.data(), static_cast<size_t>(n));
    if (got >= 0) {
      value.resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
  return false;
}

// The names of fd's attributes, NUL-separated; false when they cannot be
// listed (a file system without attributes lists none).
bool list_attrs(int fd, std::vector<char>& names) {
  if (read_sized(names, [fd](char* buf, size_t size) { return flistxattr(fd, buf, size); })) return true;
  if (errno != ENOTSUP) return false;
  names.clear();
  return true;
}

// One attribute's value, read whole.
bool read_attr(int fd, const char* name, std::vector<char>& value) {
  return read_sized(value, [fd, name](char* buf, size_t size) { return fgetxattr(fd, name, buf, size); });
}

}  // namespace

int plat_file_copy_xattrs(int from_fd, int to_fd, char* failed, size_t size) {
  if (failed && size) failed[0] = '\0';
  if (gate(PLAT_COPY_XATTRS)) return -1;
  errno = 0;
  std::vector<char> names, value;
  if (!list_attrs(from_fd, names)) return attr_failed("", failed, size);
  for (size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
    const char* name = names.data() + at;
    if (!*name) continue;
    // Only what the system's table says must never be copied (kernel-kept
    // and file-system-private attributes) stays behind.
    if (attr_copy_action(name, nullptr) == ATTR_ACTION_SKIP) continue;
    errno = 0;
    if (!read_attr(from_fd, name, value)) return attr_failed(name, failed, size);
    if (fsetxattr(to_fd, name, value.data(), value.size(), 0) != 0) return attr_failed(name, failed, size);
  }
  // An access list the original has not, inherited from the folder, goes.
  for (const char* name : ACL_NAMES) {
    if (fgetxattr(from_fd, name, nullptr, 0) >= 0 || errno != ENODATA) continue;
    if (fgetxattr(to_fd, name, nullptr, 0) < 0) continue;
    errno = 0;
    if (fremovexattr(to_fd, name) != 0) return attr_failed(name, failed, size);
  }
  return 0;
}

int plat_file_copy_mode(int from_fd, int to_fd) {
  if (gate(PLAT_COPY_MODE)) return -1;
  struct stat st;
  if (fstat(from_fd, &st) != 0) return fail();
  // The mask drops the set-id and sticky bits: 04755 is copied as 0755. fchmod is not subject to
  // the umask.
  return fchmod(to_fd, st.st_mode & 0777) == 0 ? 0 : fail();
}

int plat_file_new_mode(int fd) {
  if (gate(PLAT_COPY_MODE)) return -1;
  // The umask can be read only by setting it, so it is put back at once; in between it is 0 for
  // the whole process. A mask of 022 gives mode 0644.
  mode_t mask = umask(0);
  umask(mask);
  return fchmod(fd, 0666 & ~mask) == 0 ? 0 : fail();
}

// A length beyond the present end extends the file with zero bytes. The file position stays where
// it was.
int plat_file_truncate(int fd, int32_t length) {
  if (gate(PLAT_TRUNCATE)) return -1;
  if (length < 0) {
    errno = last_errno = EINVAL;
    return -1;
  }
  return ftruncate(fd, length) == 0 ? 0 : fail();
}

// A lock held elsewhere fails at once with EWOULDBLOCK. The lock belongs to the open file, so a
// second call on the same descriptor converts it between shared and exclusive.
int plat_file_lock(int fd, int exclusive) {
  if (gate(PLAT_LOCK)) return -1;
  for (;;) {
    if (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return 0;
    if (errno != EINTR) return fail();
  }
}

namespace {
// Times become one count of nanoseconds: 5 s and 7 ns give 5000000007. A null id makes the callers
// a plain test that the file can be reached.
int id_from(const struct stat& st, PlatFileId* id) {
  constexpr int64_t NS = 1000000000;
  if (id) *id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                 static_cast<int64_t>(st.st_size),
                 static_cast<int64_t>(st.st_mtim.tv_sec) * NS + st.st_mtim.tv_nsec,
                 static_cast<int64_t>(st.st_ctim.tv_sec) * NS + st.st_ctim.tv_nsec,
                 static_cast<uint64_t>(st.st_nlink)};
  return 0;
}
}  // namespace

int plat_file_id(int fd, PlatFileId* id) {
  if (gate(PLAT_FILE_ID)) return -1;
  struct stat st;
  return fstat(fd, &st) == 0 ? id_from(st, id) : fail();
}

// Device and inode together identify a file, so comparing this with plat_file_id of an open
// descriptor shows whether the name still leads to that file.
int plat_file_id_of(const char* name, PlatFileId* id) {
  if (gate(PLAT_FILE_ID)) return -1;
  struct stat st;
  if (!name) {
    errno = EINVAL;
    return fail();
  }
  return stat(name, &st) == 0 ? id_from(st, id) : fail();
}

int plat_file_kind(const char* name) {
  if (gate(PLAT_FILE_ID)) return -1;
  struct stat st;
  if (!name) {
    errno = EINVAL;
    return fail();
  }
  if (stat(name, &st) != 0) return fail();
  if (S_ISREG(st.st_mode)) return PLAT_KIND_REGULAR;
  return S_ISDIR(st.st_mode) ? PLAT_KIND_DIRECTORY : PLAT_KIND_OTHER;
}

int plat_realpath(const char* name, char* buf, size_t size) {
  if (gate(PLAT_REALPATH)) return -1;
  char* real = name ? realpath(name, nullptr) : nullptr;
  if (!real) return fail();
  int len = std::snprintf(buf, size, "%s", real);
  std::free(real);
  // snprintf returns the full length, so size or more means the path was cut. The buffer is
  // emptied, as a cut path could name another file.
  if (len < 0 || static_cast<size_t>(len) >= size) {
    if (size) buf[0] = '\0';
    errno = last_errno = ENAMETOOLONG;
    return -1;
  }
  return 0;
}

// Readable by the owner alone and returned already locked, so plat_temp_cleanup leaves the file be
// while the descriptor stays open.
int plat_file_create_private(const char* name) {
  // The same gate as the exclusive create: to the caller it is one.
  int fd = open_with(PLAT_CREATE_EXCL, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // The error is recorded before close and unlink can change errno.
    fail();
    close(fd);
    unlink(name);
    return -1;
  }
  return fd;
}

int plat_file_copy_owner(int from_fd, int to_fd) {
  if (gate(PLAT_COPY_OWNER)) return -1;
  struct stat from, to;
  if (fstat(from_fd, &from) != 0 || fstat(to_fd, &to) != 0) return fail();
  // Nothing to change needs no fchown, which could be refused to an ordinary user.
  if (from.st_uid == to.st_uid && from.st_gid == to.st_gid) return 0;
  return fchown(to_fd, from.st_uid, from.st_gid) == 0 ? 0 : fail();
}

// Takes the name of a file and syncs the directory holding it: after a create or rename the entry
// itself is not durable until then.
int plat_dir_sync(const char* name) {
  if (gate(PLAT_DIR_SYNC)) return -1;
  int fd = open(dir_of(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail();
  int r = fsync(fd);
  // Saved because the close may overwrite it.
  int err = errno;
  close(fd);
  if (r != 0) {
    errno = err;
    return fail();
  }
  return 0;
}

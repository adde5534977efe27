// The protected-symlinks rule and the address book's name.
#include "platform/path_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace {

// The directory a name lies in, as a name of its own.
std::string directory_of(const char* name) {
  const char* slash = std::strrchr(name, '/');
  if (!slash) return ".";
  if (slash == name) return "/";
  return std::string(name, static_cast<size_t>(slash - name));
}

// A directory anyone may add names to, where only each name's owner may
// remove it.
bool shared_sticky(const struct stat& dir) {
  return S_ISDIR(dir.st_mode) && (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
}

// The link at name breaks the rule: its directory is shared and sticky,
// and neither the user nor the directory's owner owns the link.
bool breaks_rule(const std::string& name, const struct stat& link) {
  struct stat dir;
  if (stat(directory_of(name.c_str()).c_str(), &dir) != 0 || !shared_sticky(dir)) return false;
  return link.st_uid != geteuid() && link.st_uid != dir.st_uid;
}

}  // namespace

bool path_is_planted_link(const char* name) {
  if (!name || !*name) return false;
  std::string at = name;
  // Each link of a chain in turn, as the kernel asks at each one; a chain
  // longer than the kernel follows ends the search (the open fails anyway).
  for (int hops = 0; hops < 40; ++hops) {
    struct stat link;
    if (lstat(at.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return false;
    if (breaks_rule(at, link)) return true;
    char target[PATH_MAX];
    const ssize_t n = readlink(at.c_str(), target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = '\0';
    at = target[0] == '/' ? std::string(target) : directory_of(at.c_str()) + "/" + target;
  }
  return false;
}

int path_open_guarded(const char* name, int flags, mode_t mode) {
  if (!name) {
    errno = EINVAL;
    return -1;
  }
  struct stat link;
  const bool is_link = lstat(name, &link) == 0 && S_ISLNK(link.st_mode);
  if (is_link && path_is_planted_link(name)) {
    errno = EACCES;
    return -1;
  }
  struct stat dir;
  const bool guarded = !is_link && stat(directory_of(name).c_str(), &dir) == 0 && shared_sticky(dir);
  const int fd = open(name, flags | (guarded ? O_NOFOLLOW : 0), mode);
  // A link put there since the look: another user's, or the look would have
  // seen it.
  if (fd < 0 && guarded && errno == ELOOP) errno = EACCES;
  return fd;
}

bool path_names_address_book(const char* name) {
  if (!name) return false;
  const size_t n = std::strlen(name);
  if (n < 4) return false;
  const char* end = name + n - 4;
  return end[0] == '.' && (end[1] | 0x20) == 'k' && (end[2] | 0x20) == 'l' && (end[3] | 0x20) == 'v';
}

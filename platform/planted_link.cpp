// Links planted in shared sticky folders (/tmp and the like), found before
// a write follows them.
#include "platform/planted_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace {

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The link at path breaks the rule: its folder is world-writable and
// sticky, and neither we nor the folder's owner own the link.
bool breaks_rule(const std::string& path, const struct stat& link) {
  struct stat folder;
  if (::stat(folder_of(path).c_str(), &folder) != 0) return false;
  const bool shared = (folder.st_mode & S_IWOTH) && (folder.st_mode & S_ISVTX);
  return shared && link.st_uid != ::geteuid() && link.st_uid != folder.st_uid;
}

}  // namespace

bool plat_link_is_planted(const char* path) {
  if (!path || !*path) return false;
  std::string at = path;
  // Each link of a chain in turn, as the kernel asks at each one; a chain
  // longer than the kernel follows ends the search (the open fails anyway).
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    if (breaks_rule(at, st)) return true;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(at.c_str(), target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = '\0';
    at = target[0] == '/' ? std::string(target) : folder_of(at) + "/" + target;
  }
  return false;
}

/*
 * Makes a uniquely named temporary directory and removes it with its contents when the owning
 * object goes. The object keeps the path and the process that made it; remove acts only in that
 * process, then clears both, so a repeated call does nothing. A move hands both over and leaves
 * the source with nothing to delete.
 */
#include "support/scratch_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// Removes name inside the directory open as at; the walk goes by directory
// descriptors, so the length of the whole path never matters.
void remove_at(int at, const char* name) {
  struct stat st;
  // A symbolic link is looked at as itself, so it is unlinked and its target left alone.
  if (fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    unlinkat(at, name, 0);
    return;
  }
  // Listing a directory and deleting its entries takes all three owner bits; one of mode 0500
  // becomes 0700 first.
  if ((st.st_mode & S_IRWXU) != S_IRWXU) fchmodat(at, name, S_IRWXU, 0);
  int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    if (DIR* d = fdopendir(fd)) {
      // The names first: removing entries while readdir walks the same
      // stream may skip some.
      std::vector<std::string> names;
      while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
      for (const std::string& n : names) remove_at(dirfd(d), n.c_str());
      closedir(d);  // closes fd too
    } else {
      close(fd);
    }
  }
  unlinkat(at, name, AT_REMOVEDIR);
}

}  // namespace

void remove_tree(const std::string& path) {
  if (path.empty()) return;
  remove_at(AT_FDCWD, path.c_str());
}

ScratchDir::ScratchDir(const char* prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  // mkdtemp writes the chosen name over the six X's, so it needs a writable, terminated buffer.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::system_error(errno, std::generic_category(), "cannot make " + tmpl);
  path_ = buf.data();
  owner_ = getpid();
}

ScratchDir::~ScratchDir() { remove(); }

ScratchDir::ScratchDir(ScratchDir&& other) noexcept
    : path_(std::exchange(other.path_, std::string())), owner_(std::exchange(other.owner_, -1)) {}

ScratchDir& ScratchDir::operator=(ScratchDir&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, std::string());
    owner_ = std::exchange(other.owner_, -1);
  }
  return *this;
}

void ScratchDir::remove() {
  // A forked child has a copy of the object; the pid check keeps its destructor from deleting the
  // parent's directory.
  if (!path_.empty() && owner_ == getpid()) remove_tree(path_);
  path_.clear();
  owner_ = -1;
}

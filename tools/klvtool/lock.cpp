// The address file's advisory lock, the same one kolven holds while a file
// is open: a writer takes it exclusively, a reader shared, neither waits.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/klvtool/klvtool.h"

int klv_lock_file(const std::string& path, bool exclusive, std::string& error) {
  // Held until the process ends; a writer's replacement of the file is done
  // by then.  The lock must be on the file the name holds once it is taken.
  for (int tries = 0; tries < 3; ++tries) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      error = path + ": " + std::strerror(errno);
      return -1;
    }
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      int err = errno;
      ::close(fd);
      error = err == EWOULDBLOCK ? path + ": is open in another program (kolven?); close it there first"
                                 : path + ": cannot be locked: " + std::strerror(err);
      return -1;
    }
    struct stat held, named;
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      return fd;
    ::close(fd);
  }
  error = path + ": replaced by another program while it was being locked";
  return -1;
}

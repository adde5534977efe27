// A scratch directory that lasts as long as its owner: made fresh and empty
// under $TMPDIR (or /tmp), removed with everything in it when the object
// goes, whichever way the test, bench or tool that made it ends (an early
// return, a failed ASSERT, an exception).  Only the process that made the
// directory removes it: a forked child that unwinds a copy of its parent's
// stack leaves the parent's files alone.
#pragma once
#include <sys/types.h>

#include <string>

class ScratchDir {
 public:
  // $TMPDIR/<prefix>-XXXXXX; throws std::system_error when none can be made,
  // so that no caller works on an empty path.
  explicit ScratchDir(const char* prefix = "kolven-test");
  ~ScratchDir();
  ScratchDir(ScratchDir&& other) noexcept;
  ScratchDir& operator=(ScratchDir&& other) noexcept;
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // A file or folder inside: path() + "/" + name.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Removes the tree now; the object then owns nothing.
  void remove();

 private:
  std::string path_;
  pid_t owner_ = -1;
};

// Removes path and, for a directory, everything below it; symbolic links
// are removed, never followed.  A directory whose permissions a test took
// away is given them back first.  Paths deeper than PATH_MAX are fine.
void remove_tree(const std::string& path);

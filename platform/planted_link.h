// The kernel's rule for links in shared folders (protected symlinks), asked
// before a program follows a name it is about to write through: a symbolic
// link in a folder that everybody may write to and that has the sticky bit
// is followed only when its owner is the user or the folder's owner.  Any
// other user may have put it there to point the write at a file of ours.
#pragma once

// True when path, or a link it leads to on the way to its file, is such a
// link; false for anything else (no link, a missing file, a link of the
// user's own).
bool plat_link_is_planted(const char* path);

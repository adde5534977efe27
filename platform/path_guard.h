// Names a program may be handed by another user: the kernel's
// protected-symlinks rule, applied whatever the machine's sysctl says (many
// containers run with it off), and the name of an address book.  Plain
// POSIX, for every program of the project.
#pragma once
#include <sys/types.h>

// True when name, or a link it leads to on the way to its file, is a
// symbolic link in a world-writable sticky directory
// (such as /tmp) owned neither by the user nor by the directory's owner:
// a link another user may have planted there to turn a write onto a file
// of the user's own.
bool path_is_planted_link(const char* name);
// open(2) that never follows a planted link: such a name fails with
// EACCES, as the kernel's rule would, and a name that becomes a link
// between the look and the open in such a directory fails too.
int path_open_guarded(const char* name, int flags, mode_t mode);
// True when the name ends in ".KLV" in any case: an address book's name.
bool path_names_address_book(const char* name);

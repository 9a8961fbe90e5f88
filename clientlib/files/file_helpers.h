// Operations over whole files, built on FileObject: lock files, copies, comparisons and
// whole-content reads and writes. Each takes an ErrorSet and stops at the first failure.
//
// Whatever replaces an existing file (CopyFile, WriteWhole, ChmodByCopy) writes a private
// temporary file beside it and renames it over the file: the file is either left as it
// was or replaced whole, and a failed attempt leaves no temporary behind.
#pragma once

#include <memory>

#include "clientlib/files/file_object.h"

namespace clientlib {

// Takes the lock file path + ".lck" (created exclusively; filesys.locktry - 1 attempts,
// one second apart). A lock older than filesys.lockdelay seconds is removed, but only
// while it is still the very file that was judged stale (same device, inode and
// modification time), so a lock taken meanwhile by another process is never removed.
// Destroying the returned object releases the lock. Null with an error when the attempts
// run out; nobody's lock file is deleted then.
std::unique_ptr<FileObject> LockFile(FileObject &file, ErrorSet &errors);

// Copies from's content (as read) to to (as written) through a temporary file beside to
// and a rename; to ends with the permission value given.
void CopyFile(FileObject &from, FileObject &to, int permission, ErrorSet &errors);

// Chmod; when that fails, the raw bytes are copied to a new file beside it that takes the
// permission and replaces the file. The first failure is cleared only when all of it works.
void ChmodByCopy(FileObject &file, int permission, ErrorSet &errors);

// True when the two contents (as read) differ in length or bytes. A failure to open or read
// either is raised and counts as a difference.
bool ContentsDiffer(FileObject &a, FileObject &b, ErrorSet &errors);

// The whole content as read, NUL-terminated.
void ReadWhole(FileObject &file, TextBuffer &out, ErrorSet &errors);

// Replaces the content with text (through a temporary file and a rename, except for "-",
// append kinds and exclusive-create kinds, which are written in place).
void WriteWhole(FileObject &file, const TextSpan &text, ErrorSet &errors);

}  // namespace clientlib

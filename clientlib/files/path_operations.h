// Path-based operations on directories and symbolic links: listing, creating the
// directories a path needs, removing a tree, removing directories a removal left empty,
// and the link primitives that symbolic-link files rest on. Everything goes through a
// platform::FileSystem, so a test can make any single call fail.
//
// Links are never followed by a tree walk: PurgeDir removes a link it meets (never what it
// points at), RemoveEmptyDirs stops at a link, status comes from the link itself. Symbolic
// links are always usable on this platform (no probe file is created).
//
// Failures are raised as system errors with the operation ("scandir", "mkdir", "unlink",
// "readlink", "symlink") and the path. A directory that PurgeDir or RemoveEmptyDirs cannot
// remove is left without an error.
#pragma once

#include "clientlib/platform/file_system.h"
#include "clientlib/support/text_buffer.h"
#include "clientlib/support/text_span.h"

namespace clientlib {

class ErrorSet;
class TextList;

// The names in directory path, without "." and "..", in the order the system gives them.
// False with "scandir" raised when the directory cannot be listed.
bool ScanDir(platform::FileSystem &fs, const TextSpan &path, TextList &names, ErrorSet &errors);

// Creates the directories leading to path (not path itself), outermost first. An existing
// directory, or a link, on the way is used as it is; "mkdir" is raised for the first one
// that cannot be made.
void MakeDirs(platform::FileSystem &fs, const TextSpan &path, ErrorSet &errors);

// Removes the tree at path: entries that are directories (not links to them) are removed
// the same way, every other entry (links included) is unlinked, then the directory itself.
// A path that is a link is unlinked itself. Nothing when path does not exist.
void PurgeDir(platform::FileSystem &fs, const TextSpan &path, ErrorSet &errors);

// After the file at path was removed: removes its directory when that is empty, then that
// directory's parent, and so on upward; a directory holding nothing but ".DS_Store" counts
// as empty. Stops at the first directory that stays, at a link, and, when
// keepWorkingDirectory is set, at the current working directory.
void RemoveEmptyDirs(platform::FileSystem &fs, const TextSpan &path, bool keepWorkingDirectory,
                     ErrorSet &errors);

// True here: links need no privilege and no probe.
bool SymlinksUsable();

// The target text of the link at path; its length, or -1 with *error set.
int ReadLinkTarget(platform::FileSystem &fs, const TextSpan &path, TextBuffer &target,
                   platform::SysError *error = nullptr);

// Creates a link at linkPath holding target as given; 0, or -1 with *error set.
int CreateLink(platform::FileSystem &fs, const TextSpan &linkPath, const TextSpan &target,
               platform::SysError *error = nullptr);

// 1 when path is a symbolic link (with *isDirectory: whether it leads to a directory),
// 0 when it is something else, -1 when it does not exist or cannot be examined.
int IsLink(platform::FileSystem &fs, const TextSpan &path, bool *isDirectory = nullptr);

}  // namespace clientlib

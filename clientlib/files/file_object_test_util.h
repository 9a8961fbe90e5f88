// Test helper shared by the file object tests: a file object of a kind, set on a path.
// Header-only; a test that includes it links clientlib_files.
#pragma once

#include <memory>
#include <string>

#include "clientlib/files/file_factory.h"
#include "clientlib/files/file_object.h"

namespace clientlib::file_test {

// A new file object of `kind` on `path`, going through `fs` when one is given (else the
// system's file system).
inline std::unique_ptr<FileObject> NewFileObject(FileKind kind, const std::string &path,
                                                 platform::FileSystem *fs = nullptr) {
    std::unique_ptr<FileObject> f = CreateFileObject(kind);
    f->SetPath(TextSpan(path.data(), path.size()));
    if (fs) f->SetFileSystem(fs);
    return f;
}

}  // namespace clientlib::file_test

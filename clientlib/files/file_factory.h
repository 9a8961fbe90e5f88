// CreateFileObject: the one way to make a FileObject, from a file kind (file_kind.h).
#pragma once

#include <memory>

#include "clientlib/files/file_object.h"

namespace clientlib {

// A new object for the kind, or null for a kind no class handles. The class is chosen by
// kind & 0x21F; the object keeps the full kind.
std::unique_ptr<FileObject> CreateFileObject(FileKind kind);

}  // namespace clientlib

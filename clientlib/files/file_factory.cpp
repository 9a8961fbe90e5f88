/*
 * Builds a new FileObject subclass for a file kind by switching on the kind's class bits, so flags
 * outside those bits never change the choice except the gzip bit, which picks GzipFile over
 * PlainFile for class 0x002. Every object is constructed with the full kind, and an unhandled
 * class yields null.
 */
#include "clientlib/files/file_factory.h"

#include "clientlib/files/gzip_file.h"
#include "clientlib/files/plain_file.h"
#include "clientlib/files/special_files.h"
#include "clientlib/files/text_file.h"

namespace clientlib {

std::unique_ptr<FileObject> CreateFileObject(FileKind kind) {
    switch (kind & FileKindClassMask) {
    case 0x001: return std::make_unique<TextFile>(kind);
    case 0x002:
        if (kind & FileKindGzipMask) return std::make_unique<GzipFile>(kind);
        return std::make_unique<PlainFile>(kind);
    // Symbolic links are always usable on this platform.
    case 0x006: return std::make_unique<SymlinkFile>(kind);
    case 0x007: return std::make_unique<ResourceFile>(kind);
    case 0x00B: return std::make_unique<EmptyFile>(kind);
    case 0x00C: return std::make_unique<TranslatedTextFile>(kind);
    case 0x00E: return std::make_unique<Utf16File>(kind);
    case 0x00F: return std::make_unique<Utf8File>(kind);
    case 0x011: return std::make_unique<AppendLockedFile>(kind);
    case 0x201:
    case 0x202: return std::make_unique<AppleFile>(kind);
    // Null reaches the caller unchanged, so callers must check before use.
    default: return nullptr;
    }
}

}  // namespace clientlib

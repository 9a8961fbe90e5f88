// FileObject: every file the client library reads or writes (tickets, trust files, files
// received from the server, temporaries, diff inputs, lock files). A FileObject is a path
// plus a file kind that decides how the bytes on disk map to the bytes the library sees:
// text kinds translate line ends, Unicode kinds translate between a character set on disk
// and UTF-8, gzip kinds between compressed and plain bytes, symbolic links are read and
// written as their target text. CreateFileObject (file_factory.h) maps a kind to a class.
//
// Use: set a path, then Open -> (Read | Write | Seek)* -> Close, as often as needed. Every
// fallible call takes an ErrorSet and records failures there; nothing throws. A FileObject
// is used by one thread.
//
// Replacing a file: ReplacesOnWrite is true for every class, so a caller that rewrites an
// existing file writes a temporary beside it (MakeTempNear) and renames it over the file;
// WriteWhole and CopyFile (file_helpers.h) do this themselves. The original then either
// stays as it was or is replaced whole.
//
// Delete-on-close: an object whose flag is set deletes its file when destroyed and, through
// InterruptHandlers, when the process is interrupted. The interrupt clean-up runs on another
// thread: it only unlinks the path and leaves the descriptor open, because closing it there
// could hand its number to an unrelated file this thread is about to write.
//
// All system calls go through a platform::FileSystem (SetFileSystem), so a test can put a
// wrapper in between that fails the call it chooses.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "clientlib/files/file_kind.h"
#include "clientlib/platform/file_system.h"
#include "clientlib/support/text_buffer.h"
#include "clientlib/support/text_span.h"

namespace clientlib {

class CharsetConverter;
class ErrorSet;
class HashContext;
class TextList;

// Open modes.
enum FileOpenMode : int {
    FileOpenRead = 0,
    FileOpenWrite = 1,          // create or truncate
    FileOpenReadWrite = 2,      // create, no truncation
    FileOpenUntranslated = 3,   // as write; text kinds write bytes unchanged
};

// Stat flags.
enum FileStatFlags : int {
    StatExists = 1,
    StatWritable = 2,
    StatDirectory = 4,
    StatSymlink = 8,
    StatSpecial = 16,
    StatExecutable = 32,
    StatEmpty = 64,
};

// Permission values for Chmod / SetPermissions. Ordinary files follow the creation mask;
// the owner-only values are what secrets and temporaries get.
enum FilePermission : int {
    PermReadOnly = 0,       // ordinary, without write bits
    PermReadWrite = 1,      // ordinary: 0666 (0777 executable kinds) less the creation mask
    PermOwnerRead = 2,      // 0400
    PermOwnerReadExec = 3,  // 0500
    PermOwnerReadWrite = 4, // 0600: secrets and temporaries
    PermOwnerAll = 5,       // 0700
};

// Results of ReadLine.
enum ReadLineResult : int {
    ReadLineEnd = 0,        // end of data, nothing read
    ReadLineComplete = 1,   // a line with its line end
    ReadLineUnterminated = -1,  // the data ended without a line end
    ReadLineCut = -2,       // the line was cut at the length limit; the rest follows
};

// Digest kinds.
enum FileDigestKind : int {
    DigestMd5 = 1,
    DigestGitText = 2,
    DigestGitBinary = 3,
    DigestSha256 = 4,
};

class FileObject {
public:
    virtual ~FileObject();
    FileObject(const FileObject &) = delete;
    FileObject &operator=(const FileObject &) = delete;

    FileKind Kind() const { return kind_; }

    // The file system every call goes through (the process's own by default). Not owned.
    void SetFileSystem(platform::FileSystem *fs) { fs_ = fs; }
    platform::FileSystem &Fs() const { return *fs_; }

    // Text classes, while closed: the size of the text buffer. Others: nothing.
    virtual void SetBufferSize(size_t) {}
    // Later writes also feed this digest (not owned; null stops it).
    void SetDigestOnWrite(HashContext *digest) { digestOnWrite_ = digest; }

    // Stores the path. SetPathChecked refuses an over-long path with an error when the path
    // forms that lift the limit are not in use.
    virtual void SetPath(const TextSpan &path);
    virtual void SetPathChecked(const TextSpan &path, ErrorSet &errors);
    const TextBuffer &Path() const { return path_; }
    std::string PathString() const { return path_.ToString(); }
    int PathFlags() const { return pathFlags_; }
    virtual bool ReplacesOnWrite() const { return true; }

    // Translated text kinds only: the converter between the content charset and UTF-8 (not
    // owned).
    virtual void SetContentConverter(CharsetConverter *) {}

    // I/O. Read returns 0 at the end of the data; a failure is raised and gives 0.
    virtual void Open(int mode, ErrorSet &errors) = 0;
    virtual void Write(const char *bytes, size_t count, ErrorSet &errors) = 0;
    virtual size_t Read(char *buffer, size_t room, ErrorSet &errors) = 0;
    virtual void Close(ErrorSet &errors) = 0;
    bool IsOpen() const { return open_; }
    int OpenMode() const { return mode_; }

    // Path-based operations.
    virtual int Stat();
    virtual int64_t ModTime();
    virtual platform::FileTime ModTimeExact();
    virtual void SetModTime(int64_t seconds, ErrorSet &errors);
    virtual void SetModTimeExact(const platform::FileTime &time, ErrorSet &errors);
    virtual void TruncateTo(int64_t length, ErrorSet &errors);
    virtual void Truncate(ErrorSet &errors);
    // Removes the file (a symbolic link itself, never its target). A missing file is not an
    // error.
    virtual void Unlink(ErrorSet &errors);
    // Moves this file onto target's path, replacing it in one step; target then takes this
    // file's permission value, and this file's delete-on-close is cleared.
    virtual void Rename(FileObject &target, ErrorSet &errors);
    virtual void Chmod(int permission, ErrorSet &errors);
    // Applies a pending modification time (SetPendingModTime).
    void ApplyModTime(ErrorSet &errors);
    virtual void SetHidden(int, ErrorSet &) {}
    virtual void Sync(ErrorSet &errors);
    virtual int Descriptor() const { return -1; }
    virtual uint32_t OwnerId();
    virtual int64_t Size();
    virtual void Seek(int64_t offset, ErrorSet &errors);
    virtual int64_t Tell() { return 0; }

    // Gives this object a fresh temporary name in the directory of `near` (the file is
    // created there, empty, private and exclusively ours; the next Open for writing takes
    // it over). False with an error when no free name was found.
    bool MakeTempNear(const TextSpan &near, ErrorSet &errors);
    // The same in the temporary directory (TMPDIR, TEMP, TMP, else /tmp).
    bool MakeLocalTemp(ErrorSet &errors);

    // Directories (path_operations.h) on this object's file system: the names in the
    // directory at this path; the directories leading to path; the tree at path; the
    // directories a removal of path left empty.
    bool ScanDir(TextList &names, ErrorSet &errors);
    void MakeDirs(const TextSpan &path, ErrorSet &errors);
    void PurgeDir(const TextSpan &path, ErrorSet &errors);
    void RemoveEmptyDirs(const TextSpan &path, ErrorSet &errors);
    // RemoveEmptyDirs stops at the current working directory.
    void SetKeepWorkingDirectory(bool keep) { keepWorkingDirectory_ = keep; }

    // Opening for reading refuses, without blocking, anything but a regular file (a FIFO or
    // device left where a file named by others is expected; the platform's OpenRegularOnly).
    void SetRegularOnly() { regularOnly_ = true; }

    void SetDeleteOnClose() { SetDeleteFlag(true); }
    void ClearDeleteOnClose() { SetDeleteFlag(false); }
    bool DeleteOnClose() const { return deleteOnClose_; }

    // Reads one line into out (without its line end, NUL-terminated).
    virtual int ReadLine(TextBuffer &out, ErrorSet &errors);
    // MD5 of the content as read: 32 upper-case hex digits.
    void Md5Hex(TextBuffer &out, ErrorSet &errors);
    // See FileDigestKind; other kinds leave out untouched.
    void Digest(int kind, TextBuffer &out, ErrorSet &errors);

    // Text classes only.
    virtual void FlushBuffer(ErrorSet &) {}
    virtual void FillBuffer(ErrorSet &) {}

    // What Close applies after writing.
    void SetPermissions(int permission) { permission_ = permission; }
    int Permissions() const { return permission_; }
    void SetPendingModTime(int64_t seconds) { pendingModTime_ = seconds; }
    // Open extends the file to this size (0: none).
    void SetPresetSize(int64_t size) { presetSize_ = size; }

    int FileNameCharset() const { return fileCharset_; }
    int ContentCharset() const { return contentCharset_; }
    void SetContentCharset(int id) { contentCharset_ = id; }

    // The interrupt clean-up: unlinks the file when delete-on-close is set.
    static void InterruptCleanup(void *self);

protected:
    explicit FileObject(FileKind kind);

    // Raises the system-error message for a failed call on this file's path.
    void RaiseSys(ErrorSet &errors, const char *operation, const platform::SysError &error) const;
    // Called after a write that may have left bytes for digestOnWrite_.
    void FeedDigest(const char *bytes, size_t count) const;
    // A descriptor made by MakeTempNear, taken over by the next Open for writing.
    int TakeTempDescriptor();
    void DropTempDescriptor();
    // Symbolic-link status and length helpers for Digest.
    virtual bool IsSymlinkKind() const { return false; }

    platform::FileSystem *fs_;
    FileKind kind_;
    TextBuffer path_;
    std::string cleanupPath_;  // the path the interrupt clean-up sees; under cleanupLock_
    std::mutex cleanupLock_;
    int mode_ = FileOpenRead;
    bool open_ = false;
    int permission_ = PermReadWrite;
    int64_t pendingModTime_ = 0;
    int64_t presetSize_ = 0;
    HashContext *digestOnWrite_ = nullptr;
    int pathFlags_ = 0;
    bool deleteOnClose_ = false;
    bool keepWorkingDirectory_ = false;
    bool regularOnly_ = false;
    int fileCharset_ = 0;
    int contentCharset_ = 0;
    int tempFd_ = -1;

private:
    void SetDeleteFlag(bool on);
    bool MakeTempIn(const std::string &dir, int tries, ErrorSet &errors);
};

// The size of the I/O and text buffers (filesys.bufsize).
size_t FileBufferSize();

}  // namespace clientlib

/*
 * SymlinkFile holds the link text in text_. Reading fills text_ once from the link, with an LF
 * appended, and Read hands it out from cursor_. Writing gathers the text, and Close creates the
 * link. AppleFile raises AppleNotSupported for the path on each open, write and read.
 */
#include "clientlib/files/special_files.h"

#include <algorithm>
#include <cstring>

#include "clientlib/files/file_messages.h"
#include "clientlib/support/error_set.h"

namespace clientlib {

void SymlinkFile::Open(int mode, ErrorSet &errors) {
    mode_ = mode;
    text_.clear();
    cursor_ = 0;
    if (mode == FileOpenRead) {
        platform::SysError err;
        if (!fs_->ReadLink(path_.ToString(), &text_, &err)) {
            RaiseSys(errors, "readlink", err);
            return;
        }
        // The LF makes the target read as one complete text line.
        text_ += '\n';
    } else if (tempFd_ >= 0) {
        // MakeTempNear reserved the name with an empty file of ours; the link takes its place.
        DropTempDescriptor();
        // The link is made only at Close, so the reserved name must be freed now; a failed unlink
        // is ignored.
        fs_->Unlink(path_.ToString(), nullptr);
    }
    open_ = true;
}

void SymlinkFile::Write(const char *bytes, size_t count, ErrorSet &) {
    // Writes on a closed file or in read mode are dropped without an error.
    if (!open_ || mode_ == FileOpenRead) return;
    text_.append(bytes, count);
    FeedDigest(bytes, count);
}

size_t SymlinkFile::Read(char *buffer, size_t room, ErrorSet &) {
    if (!open_ || mode_ != FileOpenRead) return 0;
    // cursor_ never passes the end of text_, so n is 0 once everything has been read.
    size_t n = std::min(room, text_.size() - cursor_);
    std::memcpy(buffer, text_.data() + cursor_, n);
    cursor_ += n;
    return n;
}

void SymlinkFile::Close(ErrorSet &errors) {
    if (!open_) return;
    open_ = false;
    if (mode_ == FileOpenRead) return;
    // Without an LF, find gives npos and the whole text becomes the target; with one, "dir/x\n"
    // gives "dir/x".
    std::string target = text_.substr(0, text_.find('\n'));
    platform::SysError err;
    if (!fs_->CreateSymlink(target, path_.ToString(), &err)) RaiseSys(errors, "symlink", err);
}

int64_t SymlinkFile::ModTime() {
    platform::FileStatus st;
    // Link status describes the link itself, not its target; the result is 0 when the link cannot
    // be examined, and Size gives -1.
    return fs_->LinkStatus(path_.ToString(), &st, nullptr) ? st.modified.seconds : 0;
}

int64_t SymlinkFile::Size() {
    platform::FileStatus st;
    return fs_->LinkStatus(path_.ToString(), &st, nullptr) ? st.size : -1;
}

void AppleFile::Open(int, ErrorSet &errors) {
    errors.Raise(MsgFiles::AppleNotSupported).AddArg(path_);
}

void AppleFile::Write(const char *, size_t, ErrorSet &errors) {
    errors.Raise(MsgFiles::AppleNotSupported).AddArg(path_);
}

size_t AppleFile::Read(char *, size_t, ErrorSet &errors) {
    errors.Raise(MsgFiles::AppleNotSupported).AddArg(path_);
    return 0;
}

}  // namespace clientlib

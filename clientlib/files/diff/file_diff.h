// FileDiff: one comparison of two files and its output in one of six forms (normal,
// context, unified, RCS, HTML, summary; see DiffForm). Other programs read what it writes
// (patch, the server, a browser), so every byte is fixed.
//
// Use, once per object:
//   FileDiff diff;
//   diff.UseStandardOutput();            // or OpenOutput(path, errors)
//   diff.CompareFiles(first, second, flags, errors);
//   if (!errors.Failed()) diff.WriteForm(flags);
//   diff.CloseOutput(errors);
//
// The two output targets differ on purpose. Standard output: header lines end in "\n" and
// CR LF in the files' bytes is written as LF (on Windows the text-mode stream turns every
// LF back into CR LF). A named file: header lines end in "\r\n" and the files' bytes are
// copied unchanged.
//
// The files stay open (through the sequences' readers) until the FileDiff is destroyed,
// since writing reads the units' bytes again.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "clientlib/files/diff/diff_flags.h"
#include "clientlib/files/diff/diff_output.h"
#include "clientlib/files/diff/diff_sequence.h"
#include "clientlib/files/diff/diff_sequencer.h"

namespace clientlib {

class ErrorSet;
class FileObject;

class FileDiff {
public:
    FileDiff();
    ~FileDiff();
    FileDiff(const FileDiff &) = delete;
    FileDiff &operator=(const FileDiff &) = delete;

    // The process's standard output (a test may give another stream): never closed here.
    void UseStandardOutput(std::FILE *stream = stdout);
    // Creates or truncates the file at path (UTF-8, no length limit, close-on-exec); a
    // failure raises the "write" system error with the path.
    void OpenOutput(const char *path, ErrorSet &errors);
    // The file system OpenOutput uses (the process's own by default; not owned).
    void SetFileSystem(platform::FileSystem *fs) { fs_ = fs; }

    // Loads the first file, then the second, then finds their common runs. Stops at the
    // first failure (one that opens, reads or allocates), which stays in errors.
    void CompareFiles(FileObject &first, FileObject &second, const DiffFlags &flags, ErrorSet &errors);
    // Writes the comparison in the flags' form. Nothing when CompareFiles did not finish.
    void WriteForm(const DiffFlags &flags);
    // Flushes and closes a file OpenOutput opened; a write failure at any point raises the
    // "write" system error for "diff" unless errors already holds a failure.
    void CloseOutput(ErrorSet &errors);

    // After CompareFiles: whether the files differ under the line mode.
    bool HasChanges() const { return sequencer_ && sequencer_->HasChanges(); }
    const DiffSequencer *Sequencer() const { return sequencer_.get(); }
    DiffOutput &Output() { return out_; }

private:
    // Copies units [from, to) of seq in one stretch; true when it ended with a line feed.
    bool WriteStretch(DiffSequence &seq, size_t from, size_t to);
    // Copies units [from, to) of seq one at a time, each after prefix.
    bool WritePrefixed(DiffSequence &seq, size_t from, size_t to, const char *prefix);
    // The unified form's block: prefixed units, then the no-newline marker when the last
    // one lacks its line feed.
    void WriteUnifiedBlock(DiffSequence &seq, size_t from, size_t to, const char *prefix);

    void WriteNormal();
    void WriteContext(int64_t ctx);
    void WriteUnified(int64_t ctx);
    void WriteRcs();
    void WriteHtml();
    void WriteSummary();
    // A hunk of the context forms: runs [first, last) with their changes between them, and
    // the unit ranges [lo, hi) of the first file and [loB, hiB) of the second it shows.
    struct Hunk {
        size_t first, last;
        bool changed;
        int64_t lo, hi, loB, hiB;
    };
    // The hunk that starts at run p.
    Hunk HunkAt(size_t p, int64_t ctx) const;

    std::unique_ptr<DiffSequence> first_;
    std::unique_ptr<DiffSequence> second_;
    std::unique_ptr<DiffSequencer> sequencer_;
    DiffOutput out_;
    platform::FileSystem *fs_;
    const char *newline_ = "\r\n";
    int lineEndMode_ = CopyBytes;
};

}  // namespace clientlib

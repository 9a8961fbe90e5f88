// IgnoreList: whether the user's ignore rules exclude a file or directory that is offered
// for adding. One per client connection.
//
// The rules come from the ignore files named by the VZIGNORE value, split at ';':
//   - "unset" (the setting is not set): only the defaults;
//   - a name holding '/' is one file whose rules apply at any place;
//   - a bare name is looked for in the tested path's directory and in every ancestor up to
//     the root, nearest first; each file's rules apply below its own directory.
// The defaults come first: a file named like the configuration file (VZCONFIG) and anything
// named .vzroot, with everything inside such a directory. The list is then walked in order
// and the first pattern that matches decides (ignore_rules.h explains the patterns): a
// negated one keeps the path, any other ignores it. Files nearer to the path come first, and
// within a file the last line comes first.
//
// Platform notes. A backslash in a tested path is an ordinary byte here; only ignore lines
// use it as a separator. Comparisons follow the process-wide CaseMode, which folds ASCII
// letters by default, as the server does.
//
// Ignore files are read through a platform::FileSystem as text with CR LF lines, once per
// list, cached by path and by the directory their rules are compiled for (one VZIGNORE value
// can name the same file both bare and by its full path, and the two compile differently).
// A file that cannot be opened as a regular file contributes nothing; so does one that
// another user (not this user and not root) owns or that group or others may write, with a
// "map" trace line (level 1): another user's file in a shared parent folder must not decide
// what you add. The list built for a directory is reused while the VZIGNORE value, the
// configuration file name and the directory stay the same; it answers as a fresh build would.
//
// Trace ("map" level): 1 skipped files and lines; 3 each decision; 4 each list built.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "clientlib/files/map/ignore_rules.h"
#include "clientlib/files/map/path_pattern.h"
#include "clientlib/platform/file_system.h"
#include "clientlib/support/text_buffer.h"
#include "clientlib/support/text_list.h"

namespace clientlib {

class IgnoreList {
public:
    IgnoreList();
    ~IgnoreList();
    IgnoreList(const IgnoreList &) = delete;
    IgnoreList &operator=(const IgnoreList &) = delete;

    // The file system ignore files are read through (the process's own by default; not owned).
    void SetFileSystem(platform::FileSystem *fs) { fs_ = fs; }

    // Whether the rules exclude the file (directory) at path, which should be a full path.
    // ignoreValue is the VZIGNORE value ("unset" when it is not set); configName the
    // configuration file name (empty when none). where, when given, receives the deciding
    // rule as "FILE:N:LINE" (FILE "- defaults" for the defaults), or is emptied when no rule
    // decided.
    bool IsIgnoredFile(const TextSpan &path, const TextSpan &ignoreValue, const TextSpan &configName,
                       TextBuffer *where);
    bool IsIgnoredDir(const TextSpan &path, const TextSpan &ignoreValue, const TextSpan &configName,
                      TextBuffer *where);

    // The current list as texts ("#FILE ...", patterns, "#LINE ..."), in order.
    void CopyList(TextList &out) const;
    // The directory the current list was built for, and the deepest directory in which an
    // ignore file was found for it.
    const std::string &BuiltFor() const { return builtFor_; }
    const std::string &DeepestIgnoreDirectory() const { return deepest_; }

private:
    struct CompiledFile {
        std::vector<IgnoreEntry> entries;
        std::vector<std::unique_ptr<PathPattern>> patterns;  // one per entry; null for markers
    };

    bool IsIgnored(const TextSpan &path, bool directory, const TextSpan &ignoreValue,
                   const TextSpan &configName, TextBuffer *where);
    void Build(const std::string &directory, const TextSpan &ignoreValue, const TextSpan &configName);
    // The cached compiled file at path with its rules applying below directory (empty: at any
    // place), loading it when needed; null when it contributes nothing now (missing,
    // unreadable).
    CompiledFile *Load(const std::string &path, const std::string &directory);
    static std::unique_ptr<CompiledFile> Compile(std::vector<IgnoreEntry> entries);

    platform::FileSystem *fs_;

    std::string lastValue_;
    bool haveValue_ = false;
    std::vector<std::string> names_;

    // Keyed on (path, directory): the compiled rules depend on both.
    std::map<std::pair<std::string, std::string>, std::unique_ptr<CompiledFile>> files_;
    std::unique_ptr<CompiledFile> defaults_;
    std::string defaultsFor_;

    bool built_ = false;
    std::string builtFor_;
    std::string builtValue_;
    std::string builtConfig_;
    std::string deepest_;
    std::vector<CompiledFile *> list_;

    PathPattern dirAny_;
};

}  // namespace clientlib

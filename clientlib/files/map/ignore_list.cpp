/*
 * Decides whether a path is excluded by ignore rules: built-in defaults for a configuration name,
 * then rule files named in a semicolon-separated value, each found either at a path containing a
 * slash or by name in the path's directory and each of its parents. Build assembles list_ from the
 * defaults and the loaded files, and IsIgnored rebuilds it only when the directory, value or
 * configuration name changes. Load reads and compiles each file once per path and directory pair.
 * IsIgnored then walks the entries in list order and the first matching pattern decides, a negated
 * one keeping the path.
 */
#include "clientlib/files/map/ignore_list.h"

#include "clientlib/files/file_factory.h"
#include "clientlib/files/path_name.h"
#include "clientlib/platform/environment.h"
#include "clientlib/support/configurables.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/trace_output.h"

namespace clientlib {

namespace {

TextSpan SpanOf(const std::string &s) { return TextSpan(s.data(), s.size()); }

// The directory whose ignore files apply to path: the one holding it. Empty for a root or
// an empty path.
std::string DirectoryOf(const TextSpan &path) {
    PathName name(PathStyle::Posix, CharsetNone, path);
    if (!name.Parent()) return std::string();
    return name.Text().ToString();
}

}  // namespace

IgnoreList::IgnoreList() : fs_(&platform::SystemFileSystem()) {}

IgnoreList::~IgnoreList() = default;

bool IgnoreList::IsIgnoredFile(const TextSpan &path, const TextSpan &ignoreValue, const TextSpan &configName,
                               TextBuffer *where) {
    return IsIgnored(path, false, ignoreValue, configName, where);
}

bool IgnoreList::IsIgnoredDir(const TextSpan &path, const TextSpan &ignoreValue, const TextSpan &configName,
                              TextBuffer *where) {
    return IsIgnored(path, true, ignoreValue, configName, where);
}

// Entries and patterns stay parallel: patterns[i] belongs to entries[i] and is null for an entry
// that is not a pattern.
std::unique_ptr<IgnoreList::CompiledFile> IgnoreList::Compile(std::vector<IgnoreEntry> entries) {
    auto file = std::make_unique<CompiledFile>();
    file->entries = std::move(entries);
    for (const IgnoreEntry &e : file->entries) {
        std::unique_ptr<PathPattern> pattern;
        if (e.kind == IgnoreEntry::Pattern) {
            const size_t skip = e.negated ? 1 : 0;
            pattern = std::make_unique<PathPattern>();
            pattern->Parse(
                TextSpan(e.text.data() + skip, e.literalLength),
                TextSpan(e.text.data() + skip + e.literalLength, e.text.size() - skip - e.literalLength), -1);
        }
        file->patterns.push_back(std::move(pattern));
    }
    return file;
}

IgnoreList::CompiledFile *IgnoreList::Load(const std::string &path, const std::string &directory) {
    // The key pairs the file with the directory it applies to, so one file reached from two
    // directories is compiled twice.
    const auto key = std::make_pair(path, directory);
    auto cached = files_.find(key);
    // A cached null marks a file refused for its owner or mode; files that failed to open or read
    // are not cached and are tried again on the next build.
    if (cached != files_.end()) return cached->second.get();

    // Text with CR LF lines, and only a regular file, refused by the open itself: a FIFO
    // someone left (or swapped in) in a parent folder must neither hold the open forever nor
    // count as rules.
    std::unique_ptr<FileObject> file = CreateFileObject(FileKindText | FileKindLineEndCrLf);
    file->SetFileSystem(fs_);
    file->SetPath(SpanOf(path));
    file->SetRegularOnly();
    ErrorSet errors;
    file->Open(FileOpenRead, errors);
    if (errors.Failed()) return nullptr;

    // The owner and mode of the file that was opened, not of whatever the path names now.
    platform::FileStatus st;
    platform::SysError err;
    if (!fs_->DescriptorStatus(file->Descriptor(), &st, &err)) {
        file->Close(errors);
        return nullptr;
    }
    // Only files owned by the current user or by user id 0 and without group or other write bits
    // are read: mode 0644 passes the 022 mask, 0664 does not.
    const uint32_t me = platform::CurrentUserId();
    const bool foreign = st.owner != me && st.owner != 0;
    if (foreign || (st.permissions & 022) != 0) {
        if (ConfigValue(DebugMap) >= 1)
            TraceOutput("map: skipping ignore file %s: %s\n", path.c_str(),
                        foreign ? "owned by another user" : "writable by group or others");
        file->Close(errors);
        // The refusal is cached, so the status check and trace message happen once per key.
        files_[key] = nullptr;
        return nullptr;
    }

    // The compiler gets the file path and its directory, and the text is fed in 16384-byte reads
    // until Read returns 0.
    IgnoreTextCompiler compiler(SpanOf(path), SpanOf(directory), FileBufferSize());
    std::vector<char> block(16384);
    for (;;) {
        size_t got = file->Read(block.data(), block.size(), errors);
        // A read error drops the file uncached; the close uses its own error set and its outcome
        // is ignored.
        if (errors.Failed()) {
            ErrorSet closeErrors;
            file->Close(closeErrors);
            return nullptr;
        }
        if (got == 0) break;
        compiler.Feed(block.data(), got);
    }
    // The text is complete; a failing close loses nothing of it.
    file->Close(errors);
    std::unique_ptr<CompiledFile> &slot = files_[key];
    slot = Compile(compiler.Finish());
    return slot.get();
}

void IgnoreList::Build(const std::string &directory, const TextSpan &ignoreValue,
                       const TextSpan &configName) {
    const std::string value = ignoreValue.ToString();
    const std::string config = configName.ToString();
    // The defaults are compiled again only when the configuration name changes.
    if (!defaults_ || config != defaultsFor_) {
        defaults_ = Compile(CompileIgnoreDefaults(configName));
        defaultsFor_ = config;
    }
    // The defaults always come first in list_, so their entries are tested before any file's.
    list_.assign(1, defaults_.get());
    deepest_.clear();
    // The value "unset" loads no rule files, leaving only the defaults.
    if (value != "unset") {
        // The value is split again only when it differs from the last one; empty names are
        // dropped, so "a;;b;" gives a and b.
        if (!haveValue_ || value != lastValue_) {
            names_.clear();
            size_t start = 0;
            for (;;) {
                size_t end = value.find(';', start);
                std::string name =
                    value.substr(start, end == std::string::npos ? std::string::npos : end - start);
                if (!name.empty()) names_.push_back(name);
                if (end == std::string::npos) break;
                start = end + 1;
            }
            lastValue_ = value;
            haveValue_ = true;
        }
        for (const std::string &name : names_) {
            // A name containing a slash is one file path, loaded with an empty directory whatever
            // path is tested.
            if (name.find('/') != std::string::npos) {
                if (CompiledFile *f = Load(name, std::string())) list_.push_back(f);
                continue;
            }
            if (directory.empty()) continue;
            PathName dir(PathStyle::Posix, CharsetNone, SpanOf(directory));
            // The walk goes from the directory up to the root, so deeper files come first in list_
            // and, since the first match decides, outrank those nearer the root; deepest_ keeps
            // the longest directory that held one.
            for (;;) {
                PathName candidate(PathStyle::Posix, CharsetNone);
                candidate.Join(dir.Text(), SpanOf(name));
                if (CompiledFile *f = Load(candidate.Text().ToString(), dir.Text().ToString())) {
                    list_.push_back(f);
                    if (dir.Text().Length() > deepest_.size()) deepest_ = dir.Text().ToString();
                }
                if (!dir.Parent()) break;
            }
        }
    }
    // These record what list_ was built for; IsIgnored compares against them to decide on a
    // rebuild.
    built_ = true;
    builtFor_ = directory;
    builtValue_ = value;
    builtConfig_ = config;

    if (ConfigValue(DebugMap) > 3) {
        TraceOutput("\n\tIgnore list:\n\n");
        for (const CompiledFile *f : list_)
            for (const IgnoreEntry &e : f->entries) TraceOutput("\t%s\n", e.text.c_str());
        TraceOutput("\n");
    }
}

bool IgnoreList::IsIgnored(const TextSpan &path, bool directory, const TextSpan &ignoreValue,
                           const TextSpan &configName, TextBuffer *where) {
    if (where) {
        where->Clear();
        where->Terminate();
    }
    std::string tested = path.ToString();
    // A directory is tested with a trailing slash, so "src" becomes "src/".
    if (directory && (tested.empty() || tested.back() != '/')) tested += '/';
    // The rules come from the directory holding the path, even when the path is itself a
    // directory.
    const std::string dir = DirectoryOf(path);
    if (!built_ || dir != builtFor_ || !ignoreValue.Equals(SpanOf(builtValue_)) ||
        !configName.Equals(SpanOf(builtConfig_)))
        Build(dir, ignoreValue, configName);
    // Everything inside the directory, the directory's own bytes taken literally.
    if (directory) dirAny_.Parse(SpanOf(tested), "...", -1);

    // The last marker entries passed in the walk name the file and line of the rule that matches,
    // for where.
    const IgnoreEntry *fileMarker = nullptr;
    const IgnoreEntry *lineMarker = nullptr;
    for (CompiledFile *f : list_) {
        for (size_t i = 0; i < f->entries.size(); ++i) {
            const IgnoreEntry &e = f->entries[i];
            if (e.kind == IgnoreEntry::FileMarker) {
                fileMarker = &e;
                continue;
            }
            if (e.kind == IgnoreEntry::LineMarker) {
                lineMarker = &e;
                continue;
            }
            bool stop = f->patterns[i]->Matches(SpanOf(tested));
            // A negated rule that might keep something inside the directory keeps the
            // directory too.
            if (!stop && directory && e.negated) {
                // For directory "a/b" the rule's own text is matched against "a/b/...", so a
                // negated rule keeping "a/b/x.c" keeps the directory too.
                const std::string pattern = e.PatternText();
                stop = dirAny_.Matches(SpanOf(pattern));
            }
            if (!stop) continue;
            const std::string line = lineMarker ? lineMarker->MarkerText() : std::string();
            if (where && fileMarker && lineMarker) {
                const std::string text = fileMarker->MarkerText() + ":" + line;
                where->Set(SpanOf(text));
            }
            if (ConfigValue(DebugMap) > 2) {
                const std::string pattern = e.PatternText();
                TraceOutput("\n\t%s[%s]\n\tmatch[%s%s]%s\n\tignore[%s]\n\n", directory ? "dir" : "file",
                            tested.c_str(), e.negated ? "+" : "-", pattern.c_str(),
                            e.negated ? "KEEP" : "REJECT", line.c_str());
            }
            // A negated match returns false, keeping the path; in either case the search ends at
            // the first matching rule.
            return !e.negated;
        }
    }
    // With no rule matching, the path is kept.
    return false;
}

// Copies every entry's text, markers included, in list order, from the list the last Build made.
void IgnoreList::CopyList(TextList &out) const {
    out.Clear();
    for (const CompiledFile *f : list_)
        for (const IgnoreEntry &e : f->entries) out.AppendNew()->Set(SpanOf(e.text));
}

}  // namespace clientlib

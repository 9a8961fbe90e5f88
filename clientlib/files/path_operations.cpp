/*
 * Directory and link operations over an injected platform::FileSystem: listing, creating missing
 * ancestors, purging a tree, pruning emptied ancestors, and reading, creating and testing
 * symlinks. Paths are split and joined with PathName in the native style with UTF-8. Failures are
 * either raised into an ErrorSet or returned as -1 with a SysError, and transient unlink failures
 * are retried using the configured count and wait.
 */
#include "clientlib/files/path_operations.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "clientlib/files/path_name.h"
#include "clientlib/support/configurables.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/system_errors.h"
#include "clientlib/support/text_list.h"

namespace clientlib {

using platform::FileStatus;
using platform::FileType;
using platform::SysError;

namespace {

std::string ToString(const TextSpan &s) { return s.ToString(); }

// A dir that is literally "null" is dropped by Join, leaving only name.
std::string JoinPath(const std::string &dir, const std::string &name) {
    PathName p;
    p.Join(TextSpan(dir.data(), dir.size()), TextSpan(name.data(), name.size()));
    return p.Text().ToString();
}

// Unlinks with the retries for a file that is busy for a moment; a missing file is no error.
bool UnlinkWithRetries(platform::FileSystem &fs, const std::string &path, SysError *error) {
    // tries counts retries after the first attempt. With 3, Unlink runs at most four times, with a
    // sleep after each of the first three failures.
    int tries = ConfigValue(SysRenameMax);
    for (int attempt = 0;; ++attempt) {
        if (fs.Unlink(path, error) || platform::IsNotFound(*error)) return true;
        if (!platform::IsTransient(*error) || attempt >= tries) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(ConfigValue(SysRenameWait)));
    }
}

// Works depth first, removing entries before the directory itself. LinkStatus does not follow
// links, so a symlink to a directory is unlinked, not descended into. Only unlink failures are
// raised; listing or RemoveDirectory failures stay silent.
void PurgeTree(platform::FileSystem &fs, const std::string &dir, ErrorSet &errors) {
    std::vector<std::string> names;
    SysError err;
    if (!fs.ListDirectory(dir, &names, &err)) return;  // left as it is, as an unremovable directory
    for (const std::string &name : names) {
        std::string entry = JoinPath(dir, name);
        FileStatus st;
        if (!fs.LinkStatus(entry, &st, &err)) continue;  // gone meanwhile
        if (st.type == FileType::Directory) {
            PurgeTree(fs, entry, errors);
        } else if (!UnlinkWithRetries(fs, entry, &err)) {
            RaiseSystemError(errors, "unlink", entry.c_str(), err);
        }
    }
    fs.RemoveDirectory(dir, &err);
}

}  // namespace

bool ScanDir(platform::FileSystem &fs, const TextSpan &path, TextList &names, ErrorSet &errors) {
    std::vector<std::string> found;
    SysError err;
    const std::string dir = ToString(path);
    if (!fs.ListDirectory(dir, &found, &err)) {
        RaiseSystemError(errors, "scandir", dir.c_str(), err);
        return false;
    }
    for (const std::string &name : found) names.AppendNew()->Set(TextSpan(name.data(), name.size()));
    return true;
}

// Parent strips the last component first, so only ancestors of path are made. For "a/b/c", it
// checks "a/b" and then "a" until one exists, and creates them outermost first. A symlink ancestor
// ends the walk without its target being checked.
void MakeDirs(platform::FileSystem &fs, const TextSpan &path, ErrorSet &errors) {
    // The missing ancestors, innermost first.
    std::vector<std::string> missing;
    PathName p(NativePathStyle(), CharsetUtf8, path);
    while (p.Parent()) {
        std::string dir = p.Text().ToString();
        if (dir.empty()) break;
        FileStatus st;
        SysError err;
        if (fs.LinkStatus(dir, &st, &err) && (st.type == FileType::Directory || st.type == FileType::Symlink))
            break;
        missing.push_back(dir);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        SysError err;
        if (fs.MakeDirectory(*it, 0777, &err)) continue;
        // Another process may have made it meanwhile; anything else that leaves no directory
        // (a file in the way included) is a failure.
        FileStatus st;
        SysError ignored;
        // Status follows links, unlike the LinkStatus check above. The mkdir error, not this one,
        // is the one raised.
        if (fs.Status(*it, &st, &ignored) && st.type == FileType::Directory) continue;
        RaiseSystemError(errors, "mkdir", it->c_str(), err);
        return;
    }
}

// An empty or unstattable path is ignored. A directory is purged with its contents, a symlink is
// unlinked without touching its target, and any other type is left alone.
void PurgeDir(platform::FileSystem &fs, const TextSpan &path, ErrorSet &errors) {
    const std::string top = ToString(path);
    FileStatus st;
    SysError err;
    if (top.empty() || !fs.LinkStatus(top, &st, &err)) return;
    if (st.type == FileType::Directory) {
        PurgeTree(fs, top, errors);
    } else if (st.type == FileType::Symlink) {
        if (!UnlinkWithRetries(fs, top, &err)) RaiseSystemError(errors, "unlink", top.c_str(), err);
    }
}

// Starting at the parent of path, removes each empty ancestor. It stops at the first one that is
// missing, is not a directory, or cannot be emptied, or that resolves to the current directory
// when keepWorkingDirectory is set. A lone .DS_Store entry is unlinked first. errors is never
// written.
void RemoveEmptyDirs(platform::FileSystem &fs, const TextSpan &path, bool keepWorkingDirectory,
                     ErrorSet & /*errors*/) {
    std::string cwd;
    SysError err;
    if (keepWorkingDirectory) {
        if (!fs.CurrentDirectory(&cwd, &err)) return;  // cannot tell where to stop: remove nothing
        PathName c(NativePathStyle(), CharsetUtf8, TextSpan(cwd.data(), cwd.size()));
        // ResolvePath output is normalised, so cwd must be normalised too, or the equality check
        // at 601 could fail for the same directory.
        c.Normalize();
        cwd = c.Text().ToString();
    }
    PathName p(NativePathStyle(), CharsetUtf8, path);
    while (p.Parent()) {
        const std::string dir = p.Text().ToString();
        if (dir.empty()) return;
        if (keepWorkingDirectory) {
            PathName abs;
            abs.ResolvePath(TextSpan(cwd.data(), cwd.size()), TextSpan(dir.data(), dir.size()));
            if (abs.Text().ToString() == cwd) return;
        }
        FileStatus st;
        if (!fs.LinkStatus(dir, &st, &err) || st.type != FileType::Directory) return;
        if (!fs.RemoveDirectory(dir, &err)) {
            std::vector<std::string> names;
            if (!fs.ListDirectory(dir, &names, &err) || names.size() != 1 || names[0] != ".DS_Store") return;
            if (!fs.Unlink(JoinPath(dir, names[0]), &err) || !fs.RemoveDirectory(dir, &err)) return;
        }
    }
}

bool SymlinksUsable() { return true; }

int ReadLinkTarget(platform::FileSystem &fs, const TextSpan &path, TextBuffer &target, SysError *error) {
    std::string text;
    SysError err;
    if (!fs.ReadLink(ToString(path), &text, &err)) {
        if (error) *error = err;
        return -1;
    }
    target.Set(TextSpan(text.data(), text.size()));
    return static_cast<int>(text.size());
}

int CreateLink(platform::FileSystem &fs, const TextSpan &linkPath, const TextSpan &target, SysError *error) {
    SysError err;
    if (!fs.CreateSymlink(ToString(target), ToString(linkPath), &err)) {
        if (error) *error = err;
        return -1;
    }
    return 0;
}

// Returns -1 when path cannot be statted, 0 for a non-link and 1 for a link. For a link,
// isDirectory is true only when its target stats as a directory.
int IsLink(platform::FileSystem &fs, const TextSpan &path, bool *isDirectory) {
    FileStatus st;
    SysError err;
    const std::string p = ToString(path);
    if (isDirectory) *isDirectory = false;
    if (!fs.LinkStatus(p, &st, &err)) return -1;
    if (st.type != FileType::Symlink) return 0;
    FileStatus target;
    if (isDirectory) *isDirectory = fs.Status(p, &target, &err) && target.type == FileType::Directory;
    return 1;
}

}  // namespace clientlib

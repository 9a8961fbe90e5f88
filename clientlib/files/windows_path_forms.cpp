/*
 * Chooses how a path reaches the Windows file API. ComputePathFlags decides the flags once from
 * the path's length and form. LongPathText and PathFitsCall then read those flags, to build the
 * prefixed text and to check the length limit of the plain forms.
 */
#include "clientlib/files/windows_path_forms.h"

#include "clientlib/files/path_name.h"

namespace clientlib {
namespace {

bool IsSep(char c) { return c == '/' || c == '\\'; }

// A leading '/' or '\' or a letter followed by ':' counts as absolute, so "C:foo" does too.
bool IsAbsolute(const std::string &path) {
    if (!path.empty() && IsSep(path[0])) return true;
    return path.size() >= 2 && ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')) &&
           path[1] == ':';
}

}  // namespace

int ComputePathFlags(const std::string &path, int lfn, size_t cwdLength, bool unicodeNames) {
    int flags = 0;
    if (lfn != 0) {
        // With lfn 1, a 200-byte current directory and a 60-byte relative path, 260 > 255 selects
        // the long form. An absolute path is judged by its own length alone.
        bool longForm = lfn == 10 || (IsAbsolute(path) ? path.size() > 255 : cwdLength + path.size() > 255);
        if (longForm) {
            flags |= PathLongForm;
            // A share needs two leading separators and at least one more later, as in
            // "\\server\dir".
            if (path.size() >= 2 && IsSep(path[0]) && IsSep(path[1]) &&
                path.find_first_of("/\\", 2) != std::string::npos)
                flags |= PathShareForm;
        }
    }
    if (unicodeNames) flags |= PathWideCalls;
    return flags;
}

std::string LongPathText(const std::string &path, int flags, const std::string &cwd) {
    if (!(flags & PathLongForm)) return path;
    // The long form switches the system's own resolution off: "." and ".." are resolved
    // here, and a relative path is resolved against the current directory.
    PathName resolved(PathStyle::Windows, CharsetUtf8);
    resolved.ResolvePath(TextSpan(cwd.data(), cwd.size()), TextSpan(path.data(), path.size()));
    std::string text = resolved.Text().ToString();
    std::string out;
    if (flags & PathShareForm)
        out = "\\\\?\\UNC" + text.substr(1);
    else
        out = "\\\\?\\" + text;
    for (char &c : out)
        if (c == '/') c = '\\';
    return out;
}

bool PathFitsCall(int flags, size_t narrowBytes, size_t utf16Bytes) {
    if (flags & PathLongForm) return true;
    // 520 bytes of UTF-16 are 260 code units, the same count as the narrow limit.
    if (flags & PathWideCalls) return utf16Bytes <= 520;
    return narrowBytes <= 260;
}

}  // namespace clientlib

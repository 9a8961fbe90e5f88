#include "clientlib/files/path_name.h"

#include <string>
#include <vector>

#include "clientlib/support/charset/char_stepper.h"

namespace clientlib {

PathStyle NativePathStyle() { return PathStyle::Posix; }

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsSep(PathStyle style, char c) { return c == '/' || (style == PathStyle::Windows && c == '\\'); }

}  // namespace

size_t PathName::RootLength(PathStyle style, const TextSpan &text) {
    const char *t = text.Data();
    size_t n = text.Length();
    if (n == 0) return 0;
    if (style == PathStyle::Posix) {
        size_t i = 0;
        while (i < n && t[i] == '/') ++i;  // "//x" is the same root as "/x"
        return i;
    }
    if (n >= 2 && IsAsciiLetter(t[0]) && t[1] == ':') return (n >= 3 && IsSep(style, t[2])) ? 3 : 2;
    if (!IsSep(style, t[0])) return 0;
    if (n >= 2 && IsSep(style, t[1])) {
        // "\\server\share": the root runs to the end of the share name.
        size_t i = 2;
        while (i < n && !IsSep(style, t[i])) ++i;  // server
        if (i < n) ++i;
        while (i < n && !IsSep(style, t[i])) ++i;  // share
        return i;
    }
    return 1;
}

size_t PathName::CharLength(const char *at, const char *end) const {
    // Only the double-byte sets have trail bytes in the ASCII range that could look like a
    // separator. Everywhere else a separator byte is a separator: stepping by lead bytes
    // would swallow one that follows a stray high byte (a Latin-1 name on a UTF-8 system).
    if (style_ != PathStyle::Windows) return 1;
    switch (charset_) {
    case CharsetShiftJis:
    case CharsetCp936:
    case CharsetCp949:
    case CharsetCp950: {
        int n = CharStepper(charset_, at, end).NextLength();
        return n < 1 ? 1 : static_cast<size_t>(n);
    }
    default:
        return 1;
    }
}

void PathName::Join(const TextSpan &directory, const TextSpan &name) {
    TextBuffer out;
    if (!directory.Equals(TextSpan("null"))) {
        out.Append(directory);
        if (!directory.IsEmpty()) {
            PathName dir(style_, charset_, directory);
            if (!dir.EndsWithSeparator()) out.Extend(Separator());
        }
    }
    for (uint32_t i = 0; i < name.Length(); ++i) {
        char c = name[i];
        out.Extend(style_ == PathStyle::Windows && c == '/' ? '\\' : c);
    }
    out.Terminate();
    text_ = std::move(out);
}

void PathName::Normalize() {
    const char *t = text_.Data();
    const size_t n = text_.Length();
    if (n == 0) return;
    size_t rootLen = RootLength(style_, text_);

    // The root in the style's written form.
    std::string root;
    if (style_ == PathStyle::Posix) {
        if (rootLen > 0) root = "/";
    } else {
        for (size_t i = 0; i < rootLen; ++i) root += IsSep(style_, t[i]) ? '\\' : t[i];
    }
    bool rootEndsWithSep = !root.empty() && root.back() == Separator();
    bool driveOnly = style_ == PathStyle::Windows && rootLen == 2 && t[1] == ':';

    std::vector<std::string> parts;
    const char *end = t + n;
    const char *p = t + rootLen;
    while (p < end) {
        while (p < end && IsSeparator(*p)) ++p;
        const char *start = p;
        while (p < end && !IsSeparator(*p)) p += CharLength(p, end);
        if (p > end) p = end;
        std::string part(start, static_cast<size_t>(p - start));
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (root.empty())
                parts.push_back(part);  // leading ".." of a relative path is kept
            continue;                   // at a root it stays at the root
        }
        parts.push_back(part);
    }

    std::string out = root;
    for (size_t i = 0; i < parts.size(); ++i) {
        bool needSep = i > 0 || (!root.empty() && !rootEndsWithSep && !driveOnly);
        if (needSep) out += Separator();
        out += parts[i];
    }
    if (out.empty()) out = ".";
    text_.Set(TextSpan(out.data(), out.size()));
}

void PathName::ResolvePath(const TextSpan &base, const TextSpan &name) {
    if (RootLength(style_, name) > 0)
        text_.Set(name);
    else if (name.IsEmpty())
        text_.Set(base);
    else
        Join(base, name);
    Normalize();
}

bool PathName::EndsWithSeparator() const {
    const char *t = text_.Data();
    const char *end = t + text_.Length();
    bool last = false;
    for (const char *p = t; p < end;) {
        last = IsSeparator(*p);
        p += CharLength(p, end);
    }
    return last;
}

bool PathName::Parent(TextBuffer *last) {
    const char *t = text_.Data();
    size_t n = text_.Length();
    size_t rootLen = RootLength(style_, text_);
    // Trailing separators beyond the root do not make a component.
    while (n > rootLen && IsSeparator(t[n - 1])) {
        // Only a real separator: a trail byte at the end would end in the middle of a character.
        size_t lastSep = std::string::npos;
        for (size_t i = rootLen; i < n;) {
            if (IsSeparator(t[i])) lastSep = i;
            i += CharLength(t + i, t + n);
        }
        if (lastSep != n - 1) break;
        --n;
    }
    if (n <= rootLen) return false;
    size_t cut = std::string::npos;  // position of the separator before the last component
    for (size_t i = rootLen; i < n;) {
        if (IsSeparator(t[i])) cut = i;
        i += CharLength(t + i, t + n);
    }
    size_t componentStart = cut == std::string::npos ? rootLen : cut + 1;
    if (last) last->Set(TextSpan(t + componentStart, n - componentStart));
    size_t keep = cut == std::string::npos ? rootLen : cut;
    while (keep > rootLen && IsSeparator(t[keep - 1])) --keep;
    text_.SetLength(static_cast<uint32_t>(keep));
    text_.Terminate();
    return true;
}

bool PathName::IsUnder(const TextSpan &prefix, TextBuffer *remainder) const {
    PathName path(style_, charset_, text_);
    PathName root(style_, charset_, prefix);
    if (path.text_.IsEmpty() || root.text_.IsEmpty()) return false;
    path.Normalize();
    root.Normalize();
    const TextBuffer &a = path.text_;
    const TextBuffer &b = root.text_;
    if (a.Length() < b.Length()) return false;
    for (uint32_t i = 0; i < b.Length(); ++i) {
        char x = a[i], y = b[i];
        if (style_ == PathStyle::Windows) {
            x = FoldAscii(x);
            y = FoldAscii(y);
        }
        if (x != y) return false;
    }
    size_t rest;
    if (a.Length() == b.Length())
        rest = a.Length();
    else if (root.EndsWithSeparator())
        rest = b.Length();
    else if (IsSeparator(a[b.Length()]))
        rest = b.Length() + 1;
    else
        return false;
    if (remainder) remainder->Set(TextSpan(a.Data() + rest, a.Length() - rest));
    return true;
}

}  // namespace clientlib

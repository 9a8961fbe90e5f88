// PathName: a path text with the rules for joining, splitting, resolving and comparing it.
// Two rule sets exist side by side, so the Windows rules are plain functions that run and
// are tested here too:
//   - PathStyle::Windows: '/' and '\' both separate, '\' is written; roots are a drive
//     ("C:" or "C:\"), a bare separator, or a network share ("\\server\share"); paths
//     compare with ASCII case folding.
//   - PathStyle::Posix: '/' separates and is written; the root is "/"; paths compare
//     exactly.
// The character set is used to step over characters, so that the trail byte of a
// double-byte character (0x5C in Shift-JIS, for one) is never taken for a separator.
//
// Resolution is lexical: every "." and ".." component is resolved before any comparison,
// so "root/../elsewhere" is never under "root". ".." at a root stays at the root; ".."
// leading a relative path is kept.
#pragma once

#include "clientlib/support/charset/charset_id.h"
#include "clientlib/support/text_buffer.h"
#include "clientlib/support/text_span.h"

namespace clientlib {

enum class PathStyle { Windows, Posix };

// The rules of the platform the program runs on (Posix here).
PathStyle NativePathStyle();

class PathName {
public:
    explicit PathName(PathStyle style = NativePathStyle(), CharsetId charset = CharsetUtf8)
        : style_(style), charset_(charset) {}
    PathName(PathStyle style, CharsetId charset, const TextSpan &path) : style_(style), charset_(charset) {
        text_.Set(path);
    }

    const TextBuffer &Text() const { return text_; }
    void Set(const TextSpan &path) { text_.Set(path); }
    PathStyle Style() const { return style_; }

    // directory (unless it is "null", which stands for none), a separator when the
    // directory is not empty and does not end in one, then name (with '/' written as '\'
    // in the Windows style).
    void Join(const TextSpan &directory, const TextSpan &name);

    // name when it stands alone (a root or, Windows, a drive letter); otherwise name joined
    // to base (keeping base's drive). The result is normalised.
    void ResolvePath(const TextSpan &base, const TextSpan &name);

    // Collapses repeated separators, drops "." components and resolves ".." against the
    // component before it; a trailing separator is dropped unless the text is a root.
    // Separators are written in the style's form.
    void Normalize();

    // Removes the last component and its separator, keeping a root; the removed component
    // goes to last (when given). False when nothing was removed (a root or an empty path).
    bool Parent(TextBuffer *last = nullptr);

    // Whether this path, normalised, is prefix (normalised) or lies below it; the part after
    // the prefix and its separator goes to remainder (empty when the paths are the same).
    bool IsUnder(const TextSpan &prefix, TextBuffer *remainder = nullptr) const;

    bool EndsWithSeparator() const;

    // The length of the root at the start of text (0 for a relative path): "/" (Posix);
    // "C:\", "C:", "\", "\\server\share" (Windows).
    static size_t RootLength(PathStyle style, const TextSpan &text);

private:
    bool IsSeparator(char c) const { return c == '/' || (style_ == PathStyle::Windows && c == '\\'); }
    char Separator() const { return style_ == PathStyle::Windows ? '\\' : '/'; }
    // Byte length of the character at text[at].
    size_t CharLength(const char *at, const char *end) const;

    PathStyle style_;
    CharsetId charset_;
    TextBuffer text_;
};

}  // namespace clientlib

// TextOps: stateless byte-string utilities. Text is bytes: nothing here knows character
// sets; the only locale-like behaviour is ASCII folding (A-Z to a-z) under the
// process-wide CaseMode. Arguments typed const char * are NUL-terminated; TextSpan
// arguments are read by their length only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "clientlib/support/text_buffer.h"
#include "clientlib/support/text_span.h"

namespace clientlib {

class VarDict;

class TextOps {
public:
    // Room for any 64-bit value in decimal with its sign and NUL.
    static constexpr size_t kIntegerTextSize = 21;

    // Ordering under the current CaseMode: CaseSensitive gives the difference of the first
    // differing bytes (unsigned); CaseInsensitive the difference of the first differing
    // folded bytes; CaseHybrid the folded difference, or the exact one when the texts are
    // equal folded. CompareNoCase always gives the folded difference.
    static int CompareByMode(const char *a, const char *b);
    static int CompareNoCase(const char *a, const char *b);
    static int CompareCharByMode(unsigned char c1, unsigned char c2);
    // Folds only under exactly CaseInsensitive.
    static bool EqualCharByMode(unsigned char c1, unsigned char c2);
    // Compares the first a.Length() bytes of a with b under the mode: 0 when b begins with a.
    static int ComparePrefixByMode(const TextSpan &a, const TextSpan &b);
    // Exact comparison of the last n bytes; false when n > Length().
    static bool EndsWith(const TextSpan &text, const char *bytes, uint32_t n);

    // Removes leading and trailing spaces (0x20 only), moving the rest to the start.
    static void TrimBlanks(TextBuffer &buffer);
    // Removes trailing spaces only.
    static void TruncateBlanks(TextBuffer &buffer);

    // Skips leading white space, takes one optional sign and the digits that follow,
    // accumulating in unsigned 64-bit arithmetic (so overlong text wraps without undefined
    // behaviour). No digits give 0. The span overload reads no further than its length.
    static int64_t ParseInteger(const char *text);
    static int64_t ParseInteger(const TextSpan &text);
    // True when, after white space and one optional sign, one or more digits run to the end.
    static bool IsNumeric(const char *text);
    static bool IsNumeric(const TextSpan &text);
    // Writes the decimal text of value so that its NUL lands at end - 1 and returns its
    // first character. The caller's buffer must hold kIntegerTextSize bytes before end.
    static char *FormatInteger(int64_t value, char *end);

    // Maps A-Z to a-z over the whole length.
    static void Lower(TextBuffer &buffer);
    // Replaces every byte equal to `from` up to the first NUL.
    static void ReplaceChar(TextBuffer &buffer, char from, char to);
    // out = source with every non-overlapping occurrence of find (left to right) replaced.
    // An empty find copies source unchanged.
    static void ReplaceAll(TextBuffer &out, const TextSpan &source, const TextSpan &find,
                           const char *replace);
    // Drops one trailing line feed, then one trailing carriage return; terminates.
    static void ChopNewline(TextBuffer &buffer);

    // Append two hexadecimal digits per byte, high nibble first, and terminate out.
    static void HexEncodeUpper(const void *bytes, size_t n, TextBuffer &out);
    static void HexEncodeUpper(const TextSpan &bytes, TextBuffer &out);
    static void HexEncodeLower(const void *bytes, size_t n, TextBuffer &out);
    static void HexEncodeLower(const TextSpan &bytes, TextBuffer &out);
    // Exactly 32 hexadecimal digits (either case).
    static bool IsHexDigest(const TextSpan &text);
    // Reads 2 * n characters into n bytes. Characters that are not hexadecimal digits are
    // not detected (they count as 0): check the text first, for example with IsHexDigest.
    static void HexDecode(const char *text, unsigned char *out, size_t n);

    // Writes the bytes through TraceOutput: printable ones as themselves, others as <xx>,
    // then a line feed.
    static void DumpBytes(const TextSpan &bytes);

    // out = source with each byte that may not stay written as %XX (upper-case hex). A byte
    // may stay when it is printable ASCII or 0x80 and above; with alnumOnly only when it is
    // an ASCII letter or digit; with escapePercent "%" never stays.
    static void PercentEscape(const TextSpan &source, TextBuffer &out, bool escapePercent,
                              bool alnumOnly);
    // Appends the template to out with "%%" as "%" and each "%name%" replaced by its value
    // in `values`. A name without a value is copied as it stands and, when `unresolved` is
    // given, stored there with the empty value. A "%" without a closing "%" is copied as it
    // stands, with the rest of the template.
    static void ExpandVariables(TextBuffer &out, const TextSpan &templ, VarDict &values,
                                VarDict *unresolved);
    // Appends the template to out with each literal "%'text'%" replaced by its inner text;
    // every other "%name%" and "%%" is copied unchanged.
    static void StripLiteralMarkers(TextBuffer &out, const TextSpan &templ);
};

// The decimal text of an integer in a small buffer of its own (no allocation).
class IntegerText {
public:
    explicit IntegerText(int64_t value) : first_(TextOps::FormatInteger(value, bytes_ + sizeof bytes_)) {}
    IntegerText(const IntegerText &) = delete;
    IntegerText &operator=(const IntegerText &) = delete;
    const char *Text() const { return first_; }
    TextSpan Span() const { return TextSpan(first_, static_cast<size_t>(bytes_ + sizeof bytes_ - 1 - first_)); }

private:
    char bytes_[TextOps::kIntegerTextSize];
    char *first_;
};

}  // namespace clientlib

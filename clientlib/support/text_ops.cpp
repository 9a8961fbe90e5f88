/*
 * Implements the TextOps byte-string helpers. Comparisons fold through Fold, which covers ASCII
 * A-Z only, and they read the process-wide CaseMode from GetCaseMode on each call. Functions that
 * write into an out buffer from a source span first pass the source through Detach, so clearing or
 * growing out cannot alter the text being read when that source points into out. Parsing goes
 * through a Cursor bounded either by an end pointer or by a NUL, so the char * and TextSpan
 * overloads of ParseInteger and IsNumeric share one implementation each.
 */
#include "clientlib/support/text_ops.h"

#include <cstring>

#include "clientlib/support/case_mode.h"
#include "clientlib/support/trace_output.h"
#include "clientlib/support/var_dict.h"

namespace clientlib {

namespace {

// Only ASCII A-Z fold: bytes 0x80 and above pass through unchanged, so 0xC9 stays 0xC9.
inline unsigned char Fold(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Folded difference from the pair at p, q onwards, until the folded bytes differ or a ends.
int FoldedFrom(const unsigned char *p, const unsigned char *q) {
    for (;; ++p, ++q) {
        int d = Fold(*p) - Fold(*q);
        // The loop stops on a's NUL with d = 0 - Fold(*q), which is negative when b goes on and 0
        // when both end. A NUL in b facing a non-NUL byte in a already gives d != 0, so b is never
        // read past its NUL.
        if (d != 0 || *p == 0) return d;
    }
}

inline bool IsWhite(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Reads at most `length` bytes (or up to a NUL when bounded is false).
struct Cursor {
    const unsigned char *p;
    const unsigned char *end;  // null: NUL-terminated
    // With a null end the cursor stops at the first NUL; otherwise it stops only at end, and a NUL
    // before that is just a non-digit byte.
    bool AtEnd() const { return end ? p >= end : *p == 0; }
    unsigned char Peek() const { return AtEnd() ? 0 : *p; }
};

int64_t ParseFrom(Cursor c) {
    while (!c.AtEnd() && IsWhite(*c.p)) ++c.p;
    bool negative = false;
    if (!c.AtEnd() && (*c.p == '+' || *c.p == '-')) {
        negative = *c.p == '-';
        ++c.p;
    }
    uint64_t value = 0;
    while (!c.AtEnd() && IsDigit(*c.p)) {
        // Arithmetic wraps modulo 2^64 instead of overflowing, and digits stop at the first
        // non-digit, so "-42xyz" yields 42 before the sign is applied.
        value = value * 10 + static_cast<uint64_t>(*c.p - '0');
        ++c.p;
    }
    // Negating in unsigned arithmetic and then converting gives -42 for "-42", and INT64_MIN for
    // "-9223372036854775808", whose magnitude does not fit in int64_t.
    if (negative) value = 0 - value;
    return static_cast<int64_t>(value);
}

bool IsNumericFrom(Cursor c) {
    while (!c.AtEnd() && IsWhite(*c.p)) ++c.p;
    if (!c.AtEnd() && (*c.p == '+' || *c.p == '-')) ++c.p;
    // Empty text or a lone sign after white space has no digits, so it is not numeric.
    if (c.AtEnd()) return false;
    // Every remaining byte must be a digit, so trailing white space as in "7 " fails.
    while (!c.AtEnd()) {
        if (!IsDigit(*c.p)) return false;
        ++c.p;
    }
    return true;
}

// When `source` lies inside `out`'s storage, copies it to `holder` and returns that copy,
// so that writing to out cannot change the text being read.
TextSpan Detach(const TextSpan &source, const TextBuffer &out, TextBuffer &holder) {
    const char *p = source.Data();
    // An out holding the shared empty text never counts as overlapping. Any other out overlaps
    // when p falls anywhere within its Capacity bytes, not just its Length.
    if (!out.HoldsSharedEmpty() && p >= out.Data() && p < out.Data() + out.Capacity()) {
        holder.Set(TextSpan(p, source.Length()));  // holder is empty: this copies
        return holder;
    }
    return source;
}

void HexEncode(const void *bytes, size_t n, TextBuffer &out, const char *digits) {
    TextBuffer holder;
    TextSpan source = Detach(TextSpan(static_cast<const char *>(bytes), n), out, holder);
    const unsigned char *in = reinterpret_cast<const unsigned char *>(source.Data());
    // The digits go after out's existing text, as the Hex test shows with "x=00AB", and p is where
    // Alloc's room for 2 * Length bytes starts.
    char *p = out.Alloc(2 * static_cast<size_t>(source.Length()));
    // Each nibble indexes digits in 0..15, so 0xAB gives digits[10] and then digits[11].
    for (uint32_t i = 0; i < source.Length(); ++i) {
        *p++ = digits[in[i] >> 4];
        *p++ = digits[in[i] & 0x0F];
    }
    out.Terminate();
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // Non-hex characters yield 0 instead of an error, which is why HexDecode cannot report bad
    // input.
    return 0;
}

}  // namespace

int TextOps::CompareByMode(const char *a, const char *b) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *q = reinterpret_cast<const unsigned char *>(b);
    while (*p && *p == *q) ++p, ++q;
    int exact = *p - *q;
    CaseMode mode = GetCaseMode();
    if (mode == CaseSensitive) return exact;
    // Folding resumes at the first exact mismatch, because the earlier bytes are equal and
    // therefore equal folded too. "abd" vs "ABC" folds to 'd' - 'c' = 1.
    int folded = FoldedFrom(p, q);
    // CaseHybrid returns the folded difference when it is nonzero and otherwise falls back to
    // exact. Texts are then equal only when they are identical: "abc" vs "ABC" gives 32.
    if (folded != 0 || mode == CaseInsensitive) return folded;
    return exact;
}

int TextOps::CompareNoCase(const char *a, const char *b) {
    return FoldedFrom(reinterpret_cast<const unsigned char *>(a),
                      reinterpret_cast<const unsigned char *>(b));
}

int TextOps::CompareCharByMode(unsigned char c1, unsigned char c2) {
    // CaseHybrid folds here, unlike EqualCharByMode, so under hybrid 'a' and 'A' order as 0 yet
    // are not equal.
    if (GetCaseMode() == CaseSensitive) return c1 - c2;
    return Fold(c1) - Fold(c2);
}

bool TextOps::EqualCharByMode(unsigned char c1, unsigned char c2) {
    if (GetCaseMode() == CaseInsensitive) return Fold(c1) == Fold(c2);
    return c1 == c2;
}

int TextOps::ComparePrefixByMode(const TextSpan &a, const TextSpan &b) {
    CaseMode mode = GetCaseMode();
    int exact = 0;
    // The loop walks a's length and pads b with 0 past its end. A longer a therefore differs at
    // b's end: "abcd" vs "abc" gives 'd' - 0 > 0.
    for (uint32_t i = 0; i < a.Length(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = i < b.Length() ? static_cast<unsigned char>(b[i]) : 0;
        // Only the first exact difference is kept, as CaseHybrid's tie-break for when the folded
        // prefix matches.
        if (x != y && exact == 0) {
            exact = x - y;
            if (mode == CaseSensitive) return exact;
        }
        if (mode != CaseSensitive && Fold(x) != Fold(y)) return Fold(x) - Fold(y);
        // The loop reaches this point past b's end only when a's byte there is 0, and it stops
        // instead of comparing further against padding.
        if (i >= b.Length()) break;
    }
    // Under CaseHybrid a folded match returns the first exact difference, so "//DEPOT/" vs
    // "//depot/..." is negative; the other modes give 0.
    return mode == CaseHybrid ? exact : 0;
}

bool TextOps::EndsWith(const TextSpan &text, const char *bytes, uint32_t n) {
    if (n > text.Length()) return false;
    // When n is 0 the result is true without memcmp reading any byte.
    return n == 0 || std::memcmp(text.Data() + text.Length() - n, bytes, n) == 0;
}

void TextOps::TrimBlanks(TextBuffer &buffer) {
    uint32_t length = buffer.Length();
    const char *data = buffer.Data();
    uint32_t first = 0;
    while (first < length && data[first] == ' ') ++first;
    uint32_t last = length;
    while (last > first && data[last - 1] == ' ') --last;
    // With no blanks at either end the function returns before Set, leaving the buffer's storage
    // as it was, which a test checks through Data().
    if (first == 0 && last == length) return;
    // All-space text gives first == last, so the buffer becomes empty.
    buffer.Set(TextSpan(data + first, last - first));
}

void TextOps::TruncateBlanks(TextBuffer &buffer) {
    uint32_t length = buffer.Length();
    while (length > 0 && buffer.Data()[length - 1] == ' ') --length;
    // When there are no trailing spaces the buffer is left untouched.
    if (length == buffer.Length()) return;
    buffer.SetLength(length);
    buffer.Terminate();
}

int64_t TextOps::ParseInteger(const char *text) {
    // A null pointer parses as 0.
    if (!text) return 0;
    return ParseFrom(Cursor{reinterpret_cast<const unsigned char *>(text), nullptr});
}

int64_t TextOps::ParseInteger(const TextSpan &text) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text.Data());
    return ParseFrom(Cursor{p, p + text.Length()});
}

bool TextOps::IsNumeric(const char *text) {
    if (!text) return false;
    return IsNumericFrom(Cursor{reinterpret_cast<const unsigned char *>(text), nullptr});
}

bool TextOps::IsNumeric(const TextSpan &text) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text.Data());
    return IsNumericFrom(Cursor{p, p + text.Length()});
}

char *TextOps::FormatInteger(int64_t value, char *end) {
    // The NUL goes at end - 1, and digits are written backwards from there, least significant
    // first.
    char *p = end - 1;
    *p = '\0';
    // The magnitude as unsigned, so that the most negative value has one too.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // The do-while makes 0 still write one digit, "0".
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    // For -305 the digits 5, 0 and 3 go in backwards and then the sign, so the text starts at end
    // - 5.
    if (value < 0) *--p = '-';
    return p;
}

void TextOps::Lower(TextBuffer &buffer) {
    char *data = buffer.Data();
    for (uint32_t i = 0; i < buffer.Length(); ++i)
        data[i] = static_cast<char>(Fold(static_cast<unsigned char>(data[i])));
}

void TextOps::ReplaceChar(TextBuffer &buffer, char from, char to) {
    char *data = buffer.Data();
    // The loop stops at the first NUL even when Length runs further, so "a/\0/" becomes "a+\0/".
    for (uint32_t i = 0; i < buffer.Length() && data[i] != '\0'; ++i)
        if (data[i] == from) data[i] = to;
}

void TextOps::ReplaceAll(TextBuffer &out, const TextSpan &sourceIn, const TextSpan &find,
                         const char *replace) {
    TextBuffer holder;
    TextSpan source = Detach(sourceIn, out, holder);
    // Out can be cleared here because Detach has already copied source if it lay in out, as in
    // ReplaceAll(self, self, ...).
    out.Clear();
    if (find.IsEmpty()) {
        out.Append(source);
        return;
    }
    size_t replaceLength = replace ? std::strlen(replace) : 0;
    const char *p = source.Data();
    const char *end = p + source.Length();
    const char *copied = p;
    // The scan runs while a whole find still fits, and each match skips past itself, so matches
    // never overlap: "aaaa" with "aa" gives "bb".
    while (static_cast<size_t>(end - p) >= find.Length()) {
        if (std::memcmp(p, find.Data(), find.Length()) == 0) {
            out.Extend(copied, static_cast<size_t>(p - copied));
            out.Extend(replace, replaceLength);
            p += find.Length();
            copied = p;
        } else {
            ++p;
        }
    }
    // This appends the tail after the last match, or all of source when nothing matched.
    out.Append(copied, static_cast<size_t>(end - copied));
}

void TextOps::ChopNewline(TextBuffer &buffer) {
    uint32_t length = buffer.Length();
    // LF is checked before CR, so "a\r\n" loses both but "a\n\r" loses only its CR.
    if (length > 0 && buffer.Data()[length - 1] == '\n') --length;
    if (length > 0 && buffer.Data()[length - 1] == '\r') --length;
    buffer.SetLength(length);
    buffer.Terminate();
}

void TextOps::HexEncodeUpper(const void *bytes, size_t n, TextBuffer &out) {
    HexEncode(bytes, n, out, "0123456789ABCDEF");
}

void TextOps::HexEncodeUpper(const TextSpan &bytes, TextBuffer &out) {
    HexEncode(bytes.Data(), bytes.Length(), out, "0123456789ABCDEF");
}

void TextOps::HexEncodeLower(const void *bytes, size_t n, TextBuffer &out) {
    HexEncode(bytes, n, out, "0123456789abcdef");
}

void TextOps::HexEncodeLower(const TextSpan &bytes, TextBuffer &out) {
    HexEncode(bytes.Data(), bytes.Length(), out, "0123456789abcdef");
}

bool TextOps::IsHexDigest(const TextSpan &text) {
    // The length is checked first, so text[i] stays within the span for all 32 positions.
    if (text.Length() != 32) return false;
    for (uint32_t i = 0; i < 32; ++i) {
        char c = text[i];
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

void TextOps::HexDecode(const char *text, unsigned char *out, size_t n) {
    // Text must hold 2 * n characters, each pair giving one byte with the high nibble first: "aB"
    // gives 0xAB.
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>(HexValue(text[2 * i]) << 4 | HexValue(text[2 * i + 1]));
}

void TextOps::DumpBytes(const TextSpan &bytes) {
    for (uint32_t i = 0; i < bytes.Length(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        // Printable ASCII 0x20 to 0x7E is written as itself and every other byte as lower-case
        // <xx>, so 0xFF appears as <ff>.
        if (c >= 0x20 && c <= 0x7E)
            TraceOutput("%c", c);
        else
            TraceOutput("<%02x>", c);
    }
    TraceOutput("\n");
}

void TextOps::PercentEscape(const TextSpan &sourceIn, TextBuffer &out, bool escapePercent,
                            bool alnumOnly) {
    static const char kDigits[] = "0123456789ABCDEF";
    TextBuffer holder;
    TextSpan source = Detach(sourceIn, out, holder);
    out.Clear();
    const char *p = source.Data();
    const char *end = p + source.Length();
    // Run marks the start of bytes not yet copied. Each escaped byte first flushes the run before
    // it and then writes %XX.
    const char *run = p;
    for (; p < end; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        bool stays;
        // Without alnumOnly, control bytes below 0x20 and 0x7F are escaped while bytes 0x80 and
        // above stay.
        if (alnumOnly)
            stays = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        else
            stays = c >= 0x80 || (c >= 0x20 && c <= 0x7E);
        if (escapePercent && c == '%') stays = false;
        if (stays) continue;
        out.Extend(run, static_cast<size_t>(p - run));
        // A tab (0x09) becomes "%09" and '-' (0x2D) becomes "%2D".
        char escaped[3] = {'%', kDigits[c >> 4], kDigits[c & 0x0F]};
        out.Extend(escaped, 3);
        run = p + 1;
    }
    out.Append(run, static_cast<size_t>(end - run));
}

void TextOps::ExpandVariables(TextBuffer &out, const TextSpan &templIn, VarDict &values,
                              VarDict *unresolved) {
    TextBuffer holder;
    // There is no out.Clear here: ExpandVariables, like StripLiteralMarkers, appends to whatever
    // out already holds.
    TextSpan templ = Detach(templIn, out, holder);
    const char *p = templ.Data();
    const char *end = p + templ.Length();
    while (p < end) {
        const char *open = static_cast<const char *>(std::memchr(p, '%', static_cast<size_t>(end - p)));
        // With no further '%', the final Append copies the rest.
        if (!open) break;
        out.Extend(p, static_cast<size_t>(open - p));
        const char *close = static_cast<const char *>(
            std::memchr(open + 1, '%', static_cast<size_t>(end - open - 1)));
        if (!close) {
            p = open;  // no closing sign: the rest is copied as it stands
            break;
        }
        // The name is the bytes between the two signs, so "%%" gives an empty name and is written
        // as one '%'.
        TextSpan name(open + 1, static_cast<size_t>(close - open - 1));
        if (name.IsEmpty()) {
            out.Extend('%');
        } else if (const TextSpan *value = values.Lookup(name)) {
            out.Extend(value->Data(), value->Length());
        } else {
            // An unknown name is copied with both signs and scanning resumes after the closing
            // one. In "50% of %x%" the bytes "% of %" are taken as a name, and "x%" after them is
            // copied as it stands.
            out.Extend(open, static_cast<size_t>(close - open + 1));
            // Only the name is recorded; its value is stored as an empty span.
            if (unresolved) unresolved->Store(name, TextSpan());
        }
        p = close + 1;
    }
    out.Append(p, static_cast<size_t>(end - p));
}

void TextOps::StripLiteralMarkers(TextBuffer &out, const TextSpan &templIn) {
    TextBuffer holder;
    TextSpan templ = Detach(templIn, out, holder);
    const char *p = templ.Data();
    const char *end = p + templ.Length();
    const char *copied = p;
    while (p < end) {
        const char *open = static_cast<const char *>(std::memchr(p, '%', static_cast<size_t>(end - p)));
        if (!open) break;
        const char *close = static_cast<const char *>(
            std::memchr(open + 1, '%', static_cast<size_t>(end - open - 1)));
        if (!close) break;
        size_t innerLength = static_cast<size_t>(close - open - 1);
        // Marker text loses its first and last inner bytes, so "%'x'%" gives "x" and "%''%" gives
        // nothing.
        if (innerLength > 0 && open[1] == '\'') {
            out.Extend(copied, static_cast<size_t>(open - copied));
            if (innerLength >= 2) out.Extend(open + 2, innerLength - 2);
            copied = close + 1;
        }
        // Pairs such as "%name%" stay in the pending copy, because copied advances only past
        // rewritten markers.
        p = close + 1;
    }
    out.Append(copied, static_cast<size_t>(end - copied));
}

}  // namespace clientlib

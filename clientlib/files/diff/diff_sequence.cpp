/*
 * Cuts a file into units (lines, words or tokens, by line mode), keeping for each a 32-bit hash
 * and its start offset in one growing array. Units are compared by rereading their bytes through
 * the sequence's DiffReader. Load opens the reader and runs one splitter, and each splitter
 * reports finished units through AddUnit, which grows units_ by NextCapacity. Entry count_ holds
 * the end offset of the last unit, so consecutive offsets bound every unit. Equal picks a byte,
 * line-end or white-space comparison by the mode stored at Load.
 */
#include "clientlib/files/diff/diff_sequence.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "clientlib/files/diff/diff_output.h"
#include "clientlib/files/file_object.h"
#include "clientlib/platform/sys_error.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/system_errors.h"

namespace clientlib {

namespace {

// Fold computes h * 293 + byte, wrapping modulo 2^32. For "ab" starting from 0: 97 * 293 + 98 =
// 28519.
constexpr uint32_t kHashFactor = 293;

inline uint32_t Fold(uint32_t h, unsigned char byte) { return h * kHashFactor + byte; }

// The C locale's white space.
inline bool IsSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool IsBlank(int c) { return c == ' ' || c == '\t'; }
inline bool IsBlankOrLineEnd(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Token classes: CR 1, alphanumeric or 0x80 and above 2, other white space 3, anything
// else 4, LF 5.
inline int TokenClass(unsigned char c) {
    // Adjacent bytes of one class form a token, so "ab  +=" gives "ab", "  " and "+=". LF is its
    // own class so that it can end a unit.
    if (c == '\r') return 1;
    if (c == '\n') return 5;
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80) return 2;
    if (IsSpace(c)) return 3;
    return 4;
}

// The bytes of one unit, read one at a time with one byte of look-ahead: cur is the
// current byte, -1 past the end of the unit (or of the data).
class UnitBytes {
public:
    UnitBytes(DiffReader &reader, int64_t offset, int64_t length) : reader_(reader), left_(length) {
        // The constructor seeks the reader, so each UnitBytes starts its reader at its unit's
        // first byte.
        reader_.Seek(offset);
        Load();
    }
    int cur() const { return cur_; }
    bool End() const { return cur_ < 0; }
    // Bytes left after the current one.
    int64_t After() const { return left_ - 1; }
    void Next() {
        --left_;
        Load();
    }
    void SkipWhile(bool (*pred)(int)) {
        while (!End() && pred(cur_)) Next();
    }

private:
    void Load() {
        // A byte is read only while left_ is positive. Data that ends early sets left_ to 0, which
        // ends the unit there.
        cur_ = left_ > 0 ? reader_.NextByte() : -1;
        if (cur_ < 0) left_ = 0;
    }
    DiffReader &reader_;
    int64_t left_;
    int cur_ = -1;
};

}  // namespace

DiffSequence::DiffSequence() = default;

DiffSequence::~DiffSequence() { std::free(units_); }

size_t DiffSequence::NextCapacity(int grows, int64_t fileSize, size_t count, int64_t endOffset,
                                  size_t capacity, size_t limit) {
    // The array holds one entry more than there are units (the last end offset), hence limit + 1.
    // A result of 0 means no further growth is allowed, and Grow reports it as out of memory.
    const uint64_t maxEntries = static_cast<uint64_t>(limit) + 1;
    if (static_cast<uint64_t>(count) + 1 >= maxEntries) return 0;
    const uint64_t size = fileSize > 0 ? static_cast<uint64_t>(fileSize) : 0;
    uint64_t want;
    // The first guess is one entry per 32 bytes plus 200: a 64,000-byte file starts with 2,200.
    // The second uses the average unit length so far with 30 % headroom. For example, 10,000 bytes
    // with 100 units ending at 2,000 gives 20 bytes per unit and 1,000 * 13 / 20 = 650 entries.
    // Later growths double, and every result lies between count + 2 and maxEntries.
    if (grows == 0) {
        want = size / 32 + 200;
    } else if (grows == 1 && count > 0 && endOffset > 0 && static_cast<uint64_t>(endOffset) / count > 0) {
        want = (size / 10) * 13 / (static_cast<uint64_t>(endOffset) / count);
    } else {
        want = capacity > UINT64_MAX / 2 ? UINT64_MAX : static_cast<uint64_t>(capacity) * 2;
    }
    want = std::max<uint64_t>(want, static_cast<uint64_t>(count) + 2);
    want = std::min<uint64_t>(want, maxEntries);
    return static_cast<size_t>(want);
}

bool DiffSequence::Grow(ErrorSet &errors) {
    const size_t capacity =
        NextCapacity(grows_, reader_.Size(), count_, units_ ? units_[count_].offset : 0, capacity_, limit_);
    // A larger capacity would overflow the byte count passed to realloc.
    if (capacity == 0 || capacity > SIZE_MAX / sizeof(Unit)) {
        RaiseSystemError(errors, "malloc", "out of memory", platform::OutOfMemoryError());
        return false;
    }
    // realloc leaves the old block in place on failure, so units_ still owns it and the destructor
    // frees it.
    void *grown = std::realloc(units_, capacity * sizeof(Unit));
    if (!grown) {
        RaiseSystemError(errors, "malloc", "out of memory", platform::OutOfMemoryError());
        return false;
    }
    units_ = static_cast<Unit *>(grown);
    capacity_ = capacity;
    ++grows_;
    return true;
}

void DiffSequence::AddUnit(uint32_t hash, int64_t end, ErrorSet &errors) {
    // Growth is needed while count_ + 1 >= capacity_, since adding unit count_ also writes entry
    // count_ + 1. On failure the unit is dropped and errors holds the cause.
    if (count_ + 1 >= capacity_ && !Grow(errors)) return;
    units_[count_].hash = static_cast<int32_t>(hash);
    // The next unit starts where this one ends, so no separate start field is needed.
    units_[count_ + 1].offset = end;
    ++count_;
}

void DiffSequence::Load(FileObject &file, const DiffFlags &flags, ErrorSet &errors) {
    mode_ = flags.lineMode;
    count_ = 0;
    grows_ = 0;
    reader_.Open(file, errors);
    if (errors.Failed()) return;
    // The first Grow yields at least two entries, enough for entries 0 and 1, set next so that an
    // empty file has count 0 with end offset 0.
    if (!Grow(errors)) return;
    units_[0].offset = 0;
    units_[0].hash = 0;
    units_[1].offset = 0;
    switch (mode_) {
        case ExactLines:
            LoadExact(errors);
            break;
        case WordUnits:
            LoadWords(errors);
            break;
        case TokenUnits:
            LoadTokens(errors);
            break;
        // Every mode without its own splitter hashes normalized lines through LoadLines.
        default:
            LoadLines(errors);
            break;
    }
    // A file that could not be read to its end must not be compared as if it were
    // shorter: its reader's failure becomes the caller's.
    if (reader_.Errors().Failed() && !errors.Failed()) errors = reader_.Errors();
}

// Units that end after each byte for which endsUnit holds (and at the end of the file).
template <typename EndsUnit>
void DiffSequence::LoadSplitAfter(EndsUnit endsUnit, ErrorSet &errors) {
    uint32_t h = 0;
    bool pending = false;
    // Each buffer is hashed in place through Cursor and Advance. h and pending carry over a
    // refill, so a unit may span two buffers; base + k + 1 is the offset just past the ending
    // byte.
    while (size_t n = reader_.Available()) {
        const auto *p = reinterpret_cast<const unsigned char *>(reader_.Cursor());
        const int64_t base = reader_.Offset();
        for (size_t k = 0; k < n; ++k) {
            h = Fold(h, p[k]);
            pending = true;
            if (endsUnit(p[k])) {
                AddUnit(h, base + static_cast<int64_t>(k) + 1, errors);
                if (errors.Failed()) return;
                h = 0;
                pending = false;
            }
        }
        reader_.Advance(n);
    }
    // A last unit without its ending byte (no final LF in exact mode) still counts and ends where
    // the data ends.
    if (pending) AddUnit(h, reader_.Offset(), errors);
}

void DiffSequence::LoadExact(ErrorSet &errors) {
    LoadSplitAfter([](unsigned char c) { return c == '\n'; }, errors);
}

void DiffSequence::LoadWords(ErrorSet &errors) {
    // A unit ends after each white-space byte, so "a  b" gives "a ", " " and "b".
    LoadSplitAfter([](unsigned char c) { return IsSpace(c); }, errors);
}

void DiffSequence::LoadLines(ErrorSet &errors) {
    uint32_t h = 0;
    bool pending = false;   // the unit has bytes
    bool sawCr = false;     // the last byte was a CR whose unit is not ended yet
    bool inBlanks = false;  // IgnoreSpaceChange: a run of blanks not folded yet
    const LineMode mode = mode_;
    // In IgnoreLineEnds every unit gets one LF folded in at its end while CR and LF themselves are
    // never folded, so "x\r\n", "x\n", "x\r" and a final "x" hash alike.
    auto endUnit = [&](int64_t end) {
        if (mode == IgnoreLineEnds) h = Fold(h, '\n');
        AddUnit(h, end, errors);
        h = 0;
        pending = sawCr = inBlanks = false;
    };
    while (size_t n = reader_.Available()) {
        const auto *p = reinterpret_cast<const unsigned char *>(reader_.Cursor());
        const int64_t base = reader_.Offset();
        for (size_t k = 0; k < n; ++k) {
            const unsigned char b = p[k];
            const int64_t at = base + static_cast<int64_t>(k);
            // A pending CR ends its line together with a following LF ("x\r\n" is one unit). If
            // any other byte follows, the line ends before that byte, so "a\rb" gives two units.
            if (sawCr) {
                if (b == '\n') {
                    endUnit(at + 1);
                    if (errors.Failed()) return;
                    continue;
                }
                endUnit(at);
                if (errors.Failed()) return;
            }
            if (b == '\r') {
                sawCr = pending = true;
                continue;
            }
            if (b == '\n') {
                endUnit(at + 1);
                if (errors.Failed()) return;
                continue;
            }
            pending = true;
            if (mode == IgnoreLineEnds) {
                h = Fold(h, b);
            } else if (mode == IgnoreSpaceChange) {
                // A run of blanks is folded as one space only when a non-blank follows, so "a  b "
                // and "a b" hash alike while trailing blanks add nothing.
                if (IsBlank(b)) {
                    inBlanks = true;
                } else {
                    if (inBlanks) h = Fold(h, ' ');
                    inBlanks = false;
                    h = Fold(h, b);
                }
            } else if (!IsBlank(b)) {
                h = Fold(h, b);
            }
        }
        reader_.Advance(n);
    }
    // A CR also sets pending, so a file ending in a lone CR still closes that unit here.
    if (pending) endUnit(reader_.Offset());
}

void DiffSequence::LoadTokens(ErrorSet &errors) {
    uint32_t h = 0;
    int cls = 0;  // the class of the unit being built; 0: none
    while (size_t n = reader_.Available()) {
        const auto *p = reinterpret_cast<const unsigned char *>(reader_.Cursor());
        const int64_t base = reader_.Offset();
        for (size_t k = 0; k < n; ++k) {
            const unsigned char b = p[k];
            const int64_t at = base + static_cast<int64_t>(k);
            const int c = TokenClass(b);
            // A byte of another class ends the current token before it is folded, except an LF
            // after CRs, which joins them: "a\r\r\n" gives "a" and "\r\r\n".
            if (cls != 0 && c != cls && !(c == 5 && cls == 1)) {
                AddUnit(h, at, errors);
                if (errors.Failed()) return;
                h = 0;
                cls = 0;
            }
            h = Fold(h, b);
            if (c == 5) {
                // Every LF ends a unit: its own, or the run of CRs before it.
                AddUnit(h, at + 1, errors);
                if (errors.Failed()) return;
                h = 0;
                cls = 0;
            } else {
                cls = c;
            }
        }
        reader_.Advance(n);
    }
    // An unfinished token, including a trailing run of CRs, becomes the last unit.
    if (cls != 0) AddUnit(h, reader_.Offset(), errors);
}

bool DiffSequence::Equal(size_t i, DiffSequence &other, size_t j) {
    switch (mode_) {
        case IgnoreLineEnds:
            return EqualLineEnds(i, other, j);
        case IgnoreSpaceChange:
            return EqualSpaces(i, other, j, false);
        case IgnoreAllSpace:
            return EqualSpaces(i, other, j, true);
        // Modes without a case of their own compare bytes exactly.
        default:
            return EqualBytes(i, other, j);
    }
}

bool DiffSequence::EqualBytes(size_t i, DiffSequence &other, size_t j) {
    const int64_t length = Offset(i + 1) - Offset(i);
    // Unequal lengths answer without reading. Otherwise both readers seek to their units and
    // Compare covers the length, reading only the buffers the units span.
    if (length != other.Offset(j + 1) - other.Offset(j)) return false;
    reader_.Seek(Offset(i));
    other.reader_.Seek(other.Offset(j));
    return reader_.Compare(other.reader_, length) == 0;
}

bool DiffSequence::EqualLineEnds(size_t i, DiffSequence &other, size_t j) {
    const int64_t lengthA = Offset(i + 1) - Offset(i);
    const int64_t lengthB = other.Offset(j + 1) - other.Offset(j);
    // The lengths may differ by one at most, as in "x\r\n" against "x\n". The walk stops at the
    // first mismatch, and the units count as equal only if one of the two bytes is CR or LF: there
    // '\r' meets '\n'.
    if (lengthA - lengthB > 1 || lengthB - lengthA > 1) return false;
    auto lineEnd = [](int c) { return c == '\r' || c == '\n'; };
    UnitBytes a(reader_, Offset(i), lengthA);
    UnitBytes b(other.reader_, other.Offset(j), lengthB);
    int lastA = -1, lastB = -1;
    while (!a.End() && !b.End()) {
        lastA = a.cur();
        lastB = b.cur();
        if (lastA != lastB) return lineEnd(lastA) || lineEnd(lastB);
        a.Next();
        b.Next();
    }
    if (a.End() && b.End()) return true;
    // One side has a byte left (the lengths differ by one at most).
    const UnitBytes &rest = a.End() ? b : a;
    // The longer side has exactly one byte left, and if that byte is a line end the units match:
    // "x\n" against a final "x".
    if (rest.After() == 0 && lineEnd(rest.cur())) return true;
    return lineEnd(lastA) || lineEnd(lastB);
}

bool DiffSequence::EqualSpaces(size_t i, DiffSequence &other, size_t j, bool all) {
    UnitBytes a(reader_, Offset(i), Offset(i + 1) - Offset(i));
    UnitBytes b(other.reader_, other.Offset(j), other.Offset(j + 1) - other.Offset(j));
    for (;;) {
        if (all) {
            a.SkipWhile(IsBlank);
            b.SkipWhile(IsBlank);
        } else if (!a.End() && !b.End() && IsBlankOrLineEnd(a.cur()) && IsBlankOrLineEnd(b.cur())) {
            a.SkipWhile(IsBlank);
            b.SkipWhile(IsBlank);
        }
        if (a.End() || b.End() || a.cur() != b.cur()) break;
        a.Next();
        b.Next();
    }
    a.SkipWhile(IsBlankOrLineEnd);
    b.SkipWhile(IsBlankOrLineEnd);
    return a.End() && b.End();
}

bool DiffSequence::WriteUnits(DiffOutput &out, size_t to, int lineEndMode) {
    // Copying starts at the reader's current offset, so the caller positions the reader first. It
    // stops at the start of unit to, that is after unit to - 1, with to clamped to count_.
    const int64_t end = Offset(std::min(to, count_));
    bool lastIsLf = true;
    char piece[4096];
    while (reader_.Offset() < end) {
        const int64_t before = reader_.Offset();
        const size_t n = reader_.Read(piece, sizeof piece, end - before, lineEndMode);
        // A read that consumes nothing means the data ended short of end; stopping here keeps the
        // loop finite.
        if (reader_.Offset() == before) break;  // the data ended early
        if (n > 0) {
            out.Write(piece, n);
            lastIsLf = piece[n - 1] == '\n';
        }
    }
    // The result tells whether the last byte written, after translation, was LF; it is true also
    // when nothing was written.
    return lastIsLf;
}

}  // namespace clientlib

// DiffSequence: one file cut into units (lines, words or tokens, by the line mode) for the
// diff engine. Only a 32-bit hash and the start offset of each unit are kept (16 bytes a
// unit); unit bytes stay in the file and are read again through the sequence's reader
// when units are compared exactly (Equal) or written (WriteUnits).
//
// Unit i spans [Offset(i), Offset(i + 1)); Offset(Count()) is the end of the last unit.
// Two units that are Equal under the line mode always have the same hash, so a search on
// hashes alone loses nothing; the reverse need not hold, which is why every common run is
// confirmed with Equal before it is reported.
//
// Counts and sizes are 64-bit throughout. A sequence holds at most UnitLimit() units
// (2^31 - 2 unless lowered); loading more fails with the "malloc" / "out of memory" system
// error, as does an allocation that cannot be made. The units read so far are kept.
#pragma once

#include <cstddef>
#include <cstdint>

#include "clientlib/files/diff/diff_flags.h"
#include "clientlib/files/diff/diff_reader.h"

namespace clientlib {

class DiffOutput;
class ErrorSet;
class FileObject;

class DiffSequence {
public:
    static constexpr size_t kMaxUnits = (size_t{1} << 31) - 2;

    DiffSequence();
    ~DiffSequence();
    DiffSequence(const DiffSequence &) = delete;
    DiffSequence &operator=(const DiffSequence &) = delete;

    // Opens the file and cuts it into units. A failure to open, to allocate, or to read
    // (anywhere in the file) is recorded in errors; the file stays open for later reads
    // until the sequence is destroyed.
    void Load(FileObject &file, const DiffFlags &flags, ErrorSet &errors);

    size_t Count() const { return count_; }
    int32_t Hash(size_t i) const { return units_[i].hash; }
    int64_t Offset(size_t i) const { return units_[i].offset; }
    LineMode Mode() const { return mode_; }
    DiffReader &Reader() { return reader_; }

    // Unit i of this sequence equals unit j of other under this sequence's line mode.
    bool Equal(size_t i, DiffSequence &other, size_t j);

    // Copies the bytes from the reader's position up to Offset(min(to, Count())) to out,
    // translated by lineEndMode (DiffLineEndMode). True when the last byte copied is a
    // line feed, or when nothing was copied. Callers Seek the reader first.
    bool WriteUnits(DiffOutput &out, size_t to, int lineEndMode);

    // Lowers the unit limit (tests; callers with a smaller memory budget).
    void SetUnitLimit(size_t limit) { limit_ = limit < kMaxUnits ? limit : kMaxUnits; }
    size_t UnitLimit() const { return limit_; }
    // Capacity in units and the number of times the array grew.
    size_t Capacity() const { return capacity_; }
    int GrowCount() const { return grows_; }

    // The capacity the array takes at its next growth: first fileSize / 32 + 200, then 1.3
    // times the file size over the mean unit length so far, then double; always room for
    // count + 2 entries, never more than limit + 1. Zero when no growth is possible.
    static size_t NextCapacity(int grows, int64_t fileSize, size_t count, int64_t endOffset, size_t capacity,
                               size_t limit);

    // Appends a unit ending at the given absolute offset (the loaders' call).
    void AddUnit(uint32_t hash, int64_t end, ErrorSet &errors);

private:
    struct Unit {
        int32_t hash;
        int64_t offset;
    };
    static_assert(sizeof(Unit) == 16, "16 bytes a unit");

    bool Grow(ErrorSet &errors);
    template <typename EndsUnit>
    void LoadSplitAfter(EndsUnit endsUnit, ErrorSet &errors);
    void LoadExact(ErrorSet &errors);
    void LoadWords(ErrorSet &errors);
    void LoadLines(ErrorSet &errors);  // the three modes that ignore line ends or spaces
    void LoadTokens(ErrorSet &errors);
    bool EqualBytes(size_t i, DiffSequence &other, size_t j);
    bool EqualLineEnds(size_t i, DiffSequence &other, size_t j);
    bool EqualSpaces(size_t i, DiffSequence &other, size_t j, bool all);

    DiffReader reader_;
    LineMode mode_ = ExactLines;
    Unit *units_ = nullptr;
    size_t count_ = 0;
    size_t capacity_ = 0;
    int grows_ = 0;
    size_t limit_ = kMaxUnits;
};

}  // namespace clientlib

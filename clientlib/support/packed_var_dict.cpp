/*
 * Keeps up to kMaxEntries name/value pairs as offset records into one TextBuffer, each name and
 * value followed by a NUL that is counted in its length. Store appends new text and an entry
 * without looking for an existing name. Lookup scans from the first entry. Remove drops only the
 * last entry, so text is reclaimed only by Clear. Spans from Lookup and EntryAt point into text_
 * and stay valid only until a Store grows it.
 */
#include "clientlib/support/packed_var_dict.h"

#include <cstring>

namespace clientlib {

PackedVarDict::PackedVarDict(const PackedVarDict &other)
    : VarDict(), count_(other.count_), text_(other.text_) {
    // Entry holds only integers, so a byte copy is enough, and the offsets still fit because text_
    // is copied byte for byte. found_ stays empty so that it does not point into other's buffer.
    std::memcpy(entries_, other.entries_, sizeof entries_);
}

PackedVarDict &PackedVarDict::operator=(const PackedVarDict &other) {
    if (this != &other) {
        std::memcpy(entries_, other.entries_, sizeof entries_);
        count_ = other.count_;
        text_ = other.text_;
        // found_ may point into this object's previous text.
        found_ = TextSpan();
    }
    return *this;
}

const TextSpan *PackedVarDict::Lookup(const TextSpan &name) {
    for (int i = 0; i < count_; ++i) {
        const Entry &e = entries_[i];
        // The first match wins, so with a duplicate name the earliest stored value is returned.
        if (e.nameLength == name.Length() &&
            std::memcmp(text_.Data() + e.nameOffset, name.Data(), name.Length()) == 0) {
            found_ = TextSpan(text_.Data() + e.valueOffset, e.valueLength);
            return &found_;
        }
    }
    return nullptr;
}

void PackedVarDict::Store(const TextSpan &name, const TextSpan &value) {
    // When the table is full, count_ drops to 19, so the entry below overwrites slot 19 and count_
    // returns to 20.
    if (count_ == kMaxEntries) count_ = kMaxEntries - 1;
    // The name and value may point into text_ (a stored entry, say). Appending the name
    // may move the storage, so the value is found again by its offset.
    const char *base = text_.Data();
    bool valueInside = !text_.HoldsSharedEmpty() && value.Data() >= base &&
                       value.Data() < base + text_.Capacity();
    size_t valueOffset = valueInside ? static_cast<size_t>(value.Data() - base) : 0;
    Entry e;
    // Example: on an empty dict, Store("ab", "xyz") puts the name at 0 with length 2, making the
    // text "ab\0". The value goes at 3 with length 3, and the text becomes "ab\0xyz\0" with length
    // 7.
    e.nameOffset = text_.Length();
    e.nameLength = name.Length();
    text_.Append(name);
    text_.Extend('\0');
    e.valueOffset = text_.Length();
    e.valueLength = value.Length();
    text_.Append(valueInside ? TextSpan(text_.Data() + valueOffset, value.Length()) : value);
    text_.Extend('\0');
    entries_[count_++] = e;
}

void PackedVarDict::Remove(const TextSpan &name) {
    if (count_ == 0) return;
    const Entry &e = entries_[count_ - 1];
    if (e.nameLength == name.Length() &&
        std::memcmp(text_.Data() + e.nameOffset, name.Data(), name.Length()) == 0)
        --count_;
}

bool PackedVarDict::EntryAt(int index, TextSpan &name, TextSpan &value) {
    if (index < 0 || index >= count_) return false;
    const Entry &e = entries_[index];
    name = TextSpan(text_.Data() + e.nameOffset, e.nameLength);
    value = TextSpan(text_.Data() + e.valueOffset, e.valueLength);
    return true;
}

void PackedVarDict::Clear() {
    count_ = 0;
    text_.Clear();
}

}  // namespace clientlib

// PackedVarDict: the dictionary inside every ErrorSet. A fixed table of 20 entries whose
// names and values all live in one TextBuffer, so storing a variable never allocates
// beyond that buffer's growth.
//
// When all 20 entries are used, Store replaces the twentieth (its old text stays in the
// buffer until Clear). Remove takes away only the last entry, and only when its name
// matches. The span Lookup returns is a member: it changes with the next Lookup.
#pragma once

#include <cstdint>

#include "clientlib/support/text_buffer.h"
#include "clientlib/support/var_dict.h"

namespace clientlib {

class PackedVarDict : public VarDict {
public:
    static constexpr int kMaxEntries = 20;

    PackedVarDict() = default;
    PackedVarDict(const PackedVarDict &other);
    PackedVarDict &operator=(const PackedVarDict &other);

    using VarDict::Lookup;
    using VarDict::Remove;
    using VarDict::Store;

    const TextSpan *Lookup(const TextSpan &name) override;
    void Store(const TextSpan &name, const TextSpan &value) override;
    void Remove(const TextSpan &name) override;
    bool EntryAt(int index, TextSpan &name, TextSpan &value) override;
    void Clear() override;

    int Count() const { return count_; }

private:
    struct Entry {
        uint32_t nameOffset;
        uint32_t nameLength;
        uint32_t valueOffset;
        uint32_t valueLength;
    };

    Entry entries_[kMaxEntries] = {};
    int count_ = 0;
    TextBuffer text_;
    TextSpan found_;
};

}  // namespace clientlib

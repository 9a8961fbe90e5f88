// CopyingVarDict and ReferenceVarDict: dictionaries as a list of entries in the order they
// were stored. CopyingVarDict copies names and values into buffers of its own;
// ReferenceVarDict keeps spans of the caller's memory, which the caller keeps alive and
// unchanged while they are in the dictionary.
//
// Remove swaps the last entry into the removed one's place. Clear keeps every entry and
// its storage for reuse; the destructor frees them.
#pragma once

#include "clientlib/support/text_buffer.h"
#include "clientlib/support/var_array.h"
#include "clientlib/support/var_dict.h"

namespace clientlib {

class CopyingVarDict : public VarDict {
public:
    CopyingVarDict() = default;
    CopyingVarDict(const CopyingVarDict &) = delete;
    CopyingVarDict &operator=(const CopyingVarDict &) = delete;
    ~CopyingVarDict() override;

    using VarDict::Lookup;
    using VarDict::Remove;
    using VarDict::Store;

    const TextSpan *Lookup(const TextSpan &name) override;
    void Store(const TextSpan &name, const TextSpan &value) override;
    void Remove(const TextSpan &name) override;
    bool EntryAt(int index, TextSpan &name, TextSpan &value) override;
    void Clear() override { used_ = 0; }

    int Count() const { return used_; }

private:
    struct Entry {
        TextBuffer name;
        TextBuffer value;
    };
    Entry *At(int index) const { return static_cast<Entry *>(entries_.Get(index)); }

    VarArray entries_;  // every entry created so far (allocated = entries_.Count())
    int used_ = 0;
};

class ReferenceVarDict : public VarDict {
public:
    ReferenceVarDict() = default;
    ReferenceVarDict(const ReferenceVarDict &) = delete;
    ReferenceVarDict &operator=(const ReferenceVarDict &) = delete;
    ~ReferenceVarDict() override;

    using VarDict::Lookup;
    using VarDict::Remove;
    using VarDict::Store;

    const TextSpan *Lookup(const TextSpan &name) override;
    void Store(const TextSpan &name, const TextSpan &value) override;
    void Remove(const TextSpan &name) override;
    bool EntryAt(int index, TextSpan &name, TextSpan &value) override;
    void Clear() override { used_ = 0; }

    int Count() const { return used_; }

private:
    struct Entry {
        TextSpan name;
        TextSpan value;
    };
    Entry *At(int index) const { return static_cast<Entry *>(entries_.Get(index)); }

    VarArray entries_;
    int used_ = 0;
};

}  // namespace clientlib

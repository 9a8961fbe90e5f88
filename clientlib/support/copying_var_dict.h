// CopyingVarDict and ReferenceVarDict: dictionaries as a list of entries in the order they
// were stored. CopyingVarDict copies names and values into buffers of its own;
// ReferenceVarDict keeps spans of the caller's memory, which the caller keeps alive and
// unchanged while they are in the dictionary. Both are one template, ListVarDict, over the
// type an entry keeps its texts in.
//
// Remove swaps the last entry into the removed one's place. Clear keeps every entry and
// its storage for reuse; the destructor frees them.
#pragma once

#include "clientlib/support/text_buffer.h"
#include "clientlib/support/var_array.h"
#include "clientlib/support/var_dict.h"

namespace clientlib {

// Text is TextBuffer (copies) or TextSpan (references); explicitly instantiated for both.
template <typename Text>
class ListVarDict : public VarDict {
public:
    ListVarDict() = default;
    ListVarDict(const ListVarDict &) = delete;
    ListVarDict &operator=(const ListVarDict &) = delete;
    ~ListVarDict() override;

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
        Text name;
        Text value;
    };
    Entry *At(int index) const { return static_cast<Entry *>(entries_.Get(index)); }
    int Find(const TextSpan &name) const;

    VarArray entries_;  // every entry created so far (allocated = entries_.Count())
    int used_ = 0;
};

extern template class ListVarDict<TextBuffer>;
extern template class ListVarDict<TextSpan>;

class CopyingVarDict : public ListVarDict<TextBuffer> {};
class ReferenceVarDict : public ListVarDict<TextSpan> {};

}  // namespace clientlib

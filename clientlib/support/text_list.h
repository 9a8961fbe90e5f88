// TextList: a list of texts that it owns, with the ordering its users sort by: exact byte
// order when built with exactOrder, otherwise CompareNoCase.
#pragma once

#include "clientlib/support/text_buffer.h"
#include "clientlib/support/var_array.h"

namespace clientlib {

class TextList {
public:
    explicit TextList(bool exactOrder = false) : exactOrder_(exactOrder) {}
    TextList(const TextList &) = delete;
    TextList &operator=(const TextList &) = delete;
    ~TextList() { Clear(); }

    // A new empty text at the end.
    TextBuffer *AppendNew();
    int Count() const { return texts_.Count(); }
    // None when index is out of range.
    TextBuffer *Get(int index) const { return static_cast<TextBuffer *>(texts_.Get(index)); }
    // Frees every text.
    void Clear();
    // -1, 0 or 1 in exact byte order, or CompareNoCase's result.
    int Compare(const TextBuffer &a, const TextBuffer &b) const;
    // Orders the texts by Compare (stable).
    void Sort();

private:
    VarArray texts_;
    bool exactOrder_;
};

}  // namespace clientlib

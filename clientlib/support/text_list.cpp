/*
 * Keeps heap-allocated TextBuffers as pointers in a VarArray, deletes them in Clear, and has Sort
 * reorder the pointers by Compare: exact byte order when exactOrder_ is set, otherwise
 * case-folded.
 */
#include "clientlib/support/text_list.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "clientlib/support/text_ops.h"

namespace clientlib {

TextBuffer *TextList::AppendNew() {
    TextBuffer *text = new TextBuffer();
    *texts_.NewSlot() = text;
    return text;
}

void TextList::Clear() {
    for (int i = 0; i < texts_.Count(); ++i) delete Get(i);
    texts_.Clear();
}

int TextList::Compare(const TextBuffer &a, const TextBuffer &b) const {
    // The folded comparison reads Data() up to a's NUL, so bytes after an embedded NUL do not
    // count.
    if (!exactOrder_) return TextOps::CompareNoCase(a.Data(), b.Data());
    uint32_t n = std::min(a.Length(), b.Length());
    int c = n ? std::memcmp(a.Data(), b.Data(), n) : 0;
    // With an equal common prefix the shorter text sorts first, so "ab" precedes "abc".
    if (c == 0) c = a.Length() < b.Length() ? -1 : a.Length() > b.Length() ? 1 : 0;
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void TextList::Sort() {
    std::vector<TextBuffer *> order;
    order.reserve(static_cast<size_t>(Count()));
    for (int i = 0; i < Count(); ++i) order.push_back(Get(i));
    std::stable_sort(order.begin(), order.end(),
                     [this](const TextBuffer *a, const TextBuffer *b) { return Compare(*a, *b) < 0; });
    for (int i = 0; i < Count(); ++i) texts_.Put(i, order[static_cast<size_t>(i)]);
}

}  // namespace clientlib

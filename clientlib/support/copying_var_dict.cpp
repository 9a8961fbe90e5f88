#include "clientlib/support/copying_var_dict.h"

namespace clientlib {

namespace {

// The texts may belong to this very entry (a reused one): TextBuffer::Set copes with that.
void Assign(TextBuffer &to, const TextSpan &from) { to.Set(from); }
void Assign(TextSpan &to, const TextSpan &from) { to = from; }

}  // namespace

template <typename Text>
ListVarDict<Text>::~ListVarDict() {
    for (int i = 0; i < entries_.Count(); ++i) delete At(i);
}

template <typename Text>
int ListVarDict<Text>::Find(const TextSpan &name) const {
    for (int i = 0; i < used_; ++i)
        if (At(i)->name.Equals(name)) return i;
    return -1;
}

template <typename Text>
const TextSpan *ListVarDict<Text>::Lookup(const TextSpan &name) {
    int i = Find(name);
    return i < 0 ? nullptr : &At(i)->value;
}

// Takes the entry at position used_, creating it when every created entry is in use.
template <typename Text>
void ListVarDict<Text>::Store(const TextSpan &name, const TextSpan &value) {
    Entry *entry;
    if (used_ < entries_.Count()) {
        entry = At(used_);
    } else {
        entry = new Entry();
        *entries_.NewSlot() = entry;
    }
    Assign(entry->name, name);
    Assign(entry->value, value);
    ++used_;
}

// The first matching entry trades places with the last used one, which is then dropped.
template <typename Text>
void ListVarDict<Text>::Remove(const TextSpan &name) {
    int i = Find(name);
    if (i < 0) return;
    void *removed = entries_.Get(i);
    entries_.Put(i, entries_.Get(used_ - 1));
    entries_.Put(used_ - 1, removed);
    --used_;
}

template <typename Text>
bool ListVarDict<Text>::EntryAt(int index, TextSpan &name, TextSpan &value) {
    if (index < 0 || index >= used_) return false;
    name = At(index)->name;
    value = At(index)->value;
    return true;
}

template class ListVarDict<TextBuffer>;
template class ListVarDict<TextSpan>;

}  // namespace clientlib

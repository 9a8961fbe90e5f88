#include "clientlib/support/copying_var_dict.h"

#include <utility>

namespace clientlib {

namespace {

template <typename Entry>
int FindEntry(const VarArray &entries, int used, const TextSpan &name) {
    for (int i = 0; i < used; ++i)
        if (static_cast<Entry *>(entries.Get(i))->name.Equals(name)) return i;
    return -1;
}

// Takes the entry at position `used`, creating it when every created entry is in use.
template <typename Entry>
Entry *NextEntry(VarArray &entries, int used) {
    if (used < entries.Count()) return static_cast<Entry *>(entries.Get(used));
    Entry *entry = new Entry();
    *entries.NewSlot() = entry;
    return entry;
}

// The first matching entry trades places with the last used one, which is then dropped.
template <typename Entry>
void RemoveEntry(VarArray &entries, int &used, const TextSpan &name) {
    int i = FindEntry<Entry>(entries, used, name);
    if (i < 0) return;
    void *removed = entries.Get(i);
    entries.Put(i, entries.Get(used - 1));
    entries.Put(used - 1, removed);
    --used;
}

}  // namespace

CopyingVarDict::~CopyingVarDict() {
    for (int i = 0; i < entries_.Count(); ++i) delete At(i);
}

const TextSpan *CopyingVarDict::Lookup(const TextSpan &name) {
    int i = FindEntry<Entry>(entries_, used_, name);
    return i < 0 ? nullptr : &At(i)->value;
}

void CopyingVarDict::Store(const TextSpan &name, const TextSpan &value) {
    Entry *entry = NextEntry<Entry>(entries_, used_);
    // The texts may belong to this very entry (a reused one): Set copes with that.
    entry->name.Set(name);
    entry->value.Set(value);
    ++used_;
}

void CopyingVarDict::Remove(const TextSpan &name) { RemoveEntry<Entry>(entries_, used_, name); }

bool CopyingVarDict::EntryAt(int index, TextSpan &name, TextSpan &value) {
    if (index < 0 || index >= used_) return false;
    name = At(index)->name;
    value = At(index)->value;
    return true;
}

ReferenceVarDict::~ReferenceVarDict() {
    for (int i = 0; i < entries_.Count(); ++i) delete At(i);
}

const TextSpan *ReferenceVarDict::Lookup(const TextSpan &name) {
    int i = FindEntry<Entry>(entries_, used_, name);
    return i < 0 ? nullptr : &At(i)->value;
}

void ReferenceVarDict::Store(const TextSpan &name, const TextSpan &value) {
    Entry *entry = NextEntry<Entry>(entries_, used_);
    entry->name = name;
    entry->value = value;
    ++used_;
}

void ReferenceVarDict::Remove(const TextSpan &name) { RemoveEntry<Entry>(entries_, used_, name); }

bool ReferenceVarDict::EntryAt(int index, TextSpan &name, TextSpan &value) {
    if (index < 0 || index >= used_) return false;
    name = At(index)->name;
    value = At(index)->value;
    return true;
}

}  // namespace clientlib

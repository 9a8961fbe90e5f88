// VarDict: the one dictionary interface through which named text values travel (protocol
// variables, message arguments, settings). Names and values are byte strings.
//
// Contract shared by every implementation:
// - A pointer returned by Lookup, and the texts it points at, stay valid until the
//   dictionary is next changed (for PackedVarDict: until its next Lookup, too).
// - Store never replaces: a second Store of a name adds a second entry, and Lookup finds
//   the first.
// - No sorting: EntryAt enumerates in the implementation's own order.
//
// Derived classes override the virtual slots; they add `using VarDict::Lookup;` (and Store,
// Remove) so that the convenience overloads stay visible through the derived type.
#pragma once

#include <cstdint>

#include "clientlib/support/text_span.h"

namespace clientlib {

class ErrorSet;

class VarDict {
public:
    VarDict() = default;
    VarDict(const VarDict &) = default;
    VarDict &operator=(const VarDict &) = default;
    virtual ~VarDict();

    // The value of the first entry with this name, or none.
    virtual const TextSpan *Lookup(const TextSpan &name) = 0;
    // Adds an entry. The base does nothing (a read-only dictionary).
    virtual void Store(const TextSpan &name, const TextSpan &value);
    virtual void Remove(const TextSpan &name);
    // The index-th entry in the dictionary's own order; false when out of range.
    virtual bool EntryAt(int index, TextSpan &name, TextSpan &value);
    // Called when a required variable is absent: raises "Required parameter '%arg%' not
    // set!" with the name.
    virtual void ReportMissing(const TextSpan &name, ErrorSet &errors);
    virtual void Clear();

    const TextSpan *Lookup(const char *name) { return Lookup(TextSpan(name)); }
    // On absence calls ReportMissing and returns none.
    const TextSpan *Lookup(const TextSpan &name, ErrorSet &errors);
    // Looks up name followed by the decimal index ("code" and 3: "code3").
    const TextSpan *Lookup(const TextSpan &name, int index);

    // Does nothing when value is null.
    void Store(const char *name, const char *value);
    // The empty value.
    void Store(const char *name);
    void Store(const char *name, const TextSpan &value) { Store(TextSpan(name), value); }
    // The decimal text of value.
    void Store(const char *name, int value) { StoreInteger(name, value); }
    void StoreInteger(const char *name, int64_t value);
    // Stores under name followed by the decimal index.
    void Store(const char *name, int index, const TextSpan &value);
    void Store(const TextSpan &name, int index, const TextSpan &value);
    // Does nothing when value is null.
    void Store(const char *name, const TextSpan *value);

    void Remove(const char *name) { Remove(TextSpan(name)); }

    // Clear(), then Store of every entry other.EntryAt yields for 0, 1, 2, ...
    void CopyFrom(VarDict &other);
};

}  // namespace clientlib

/*
 * Base versions of the VarDict slots, which do nothing, so a class that overrides only Lookup is
 * read-only. Every convenience overload turns C strings, integers and numbered names into spans
 * and funnels into the virtual Lookup or Store.
 */
#include "clientlib/support/var_dict.h"

#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/numbered_name.h"
#include "clientlib/support/text_ops.h"

namespace clientlib {

VarDict::~VarDict() = default;

void VarDict::Store(const TextSpan &, const TextSpan &) {}

void VarDict::Remove(const TextSpan &) {}

bool VarDict::EntryAt(int, TextSpan &, TextSpan &) { return false; }

void VarDict::ReportMissing(const TextSpan &name, ErrorSet &errors) {
    errors.Raise(MsgSupport::RequiredParameter).AddArg(name);
}

void VarDict::Clear() {}

const TextSpan *VarDict::Lookup(const TextSpan &name, ErrorSet &errors) {
    // Only a null result counts as missing; a present entry with an empty value is found and
    // raises nothing.
    const TextSpan *value = Lookup(name);
    if (!value) ReportMissing(name, errors);
    return value;
}

const TextSpan *VarDict::Lookup(const TextSpan &name, int index) {
    return Lookup(NumberedName(name, index));
}

void VarDict::Store(const char *name, const char *value) {
    if (value) Store(TextSpan(name), TextSpan(value));
}

void VarDict::Store(const char *name) { Store(TextSpan(name), TextSpan()); }

void VarDict::StoreInteger(const char *name, int64_t value) {
    // The text is local to this call, so a dictionary that keeps the span instead of copying its
    // bytes is left pointing at it once this returns.
    IntegerText text(value);
    Store(TextSpan(name), text.Span());
}

void VarDict::Store(const char *name, int index, const TextSpan &value) {
    Store(TextSpan(NumberedName(TextSpan(name), index)), value);
}

void VarDict::Store(const TextSpan &name, int index, const TextSpan &value) {
    Store(TextSpan(NumberedName(name, index)), value);
}

void VarDict::Store(const char *name, const TextSpan *value) {
    if (value) Store(TextSpan(name), *value);
}

void VarDict::CopyFrom(VarDict &other) {
    // The self-copy check must come first; otherwise Clear would empty other before any of its
    // entries were read.
    if (&other == this) return;
    Clear();
    TextSpan name, value;
    for (int i = 0; other.EntryAt(i, name, value); ++i) Store(name, value);
}

}  // namespace clientlib

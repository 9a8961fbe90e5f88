/*
 * Presents a UTF-8 dictionary in a client character set by converting names and values on the way
 * in and out. The client-set results are cached in CopyingVarDict's own entries. Lookup, Store and
 * EntryAt record a failure in lastError_ and failedText_. Report clears the error set before
 * raising the no-translation message, so after a reported call the set holds only that call's
 * failure. LookupTranslatingDict borrows the inner dictionary and converter of a TranslatingDict
 * and keeps one cached entry per name.
 */
#include "clientlib/support/charset/translating_dict.h"

#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/numbered_name.h"
#include "clientlib/support/text_ops.h"

namespace clientlib {

TranslatingDict::TranslatingDict(VarDict *inner, std::unique_ptr<CharsetConverter> toClient, ErrorSet *errors)
    : inner_(inner), toClient_(std::move(toClient)), errors_(errors) {
    // fromClient_ converts from the client set to UTF-8; it stays null when toClient is null.
    if (toClient_) fromClient_ = toClient_->Reverse();
}

TranslatingDict::~TranslatingDict() = default;

void TranslatingDict::Report(const TextSpan &name) {
    if (!errors_) return;
    // Clearing first means a successful call leaves the set empty.
    errors_->Clear();
    if (lastError_ != 0) ReportMissing(name, *errors_);
}

void TranslatingDict::ReportMissing(const TextSpan &name, ErrorSet &errors) {
    if (lastError_ == 0) {
        CopyingVarDict::ReportMissing(name, errors);
        return;
    }
    TextBuffer hex;
    // The failed bytes are shown in upper-case hexadecimal, so E2 82 BF becomes E282BF.
    TextOps::HexEncodeUpper(failedText_, hex);
    errors.Raise(MsgSupport::NoTranslation).AddArg(name).AddArg(hex);
}

const TextSpan *TranslatingDict::Lookup(const TextSpan &name) {
    // Both converters and the error set are reset so that state from an earlier call cannot leak
    // into this call's report.
    toClient_->ClearError();
    fromClient_->ClearError();
    if (errors_) errors_->Clear();
    lastError_ = 0;
    // A cached entry is returned without consulting the inner dictionary, so later changes there
    // are not seen until the own entry is removed.
    if (const TextSpan *cached = CopyingVarDict::Lookup(name)) return cached;

    int32_t n = 0;
    const char *utf8Name = fromClient_->ConvertShared(name.Data(), name.Length(), &n);
    if (!utf8Name) {
        failedText_.Set(name);
        lastError_ = fromClient_->LastError();
        Report(name);
        return nullptr;
    }
    const TextSpan *value = inner_->Lookup(TextSpan(utf8Name, static_cast<size_t>(n)));
    // When the name is absent from the inner dictionary, lastError_ stays 0, so ReportMissing
    // gives the ordinary required-parameter message.
    if (!value) return nullptr;
    const char *converted = toClient_->ConvertShared(value->Data(), value->Length(), &n);
    if (!converted) {
        // Here the failed text is the UTF-8 value, whereas a failed name conversion records the
        // client-set name.
        failedText_.Set(*value);
        lastError_ = toClient_->LastError();
        Report(name);
        return nullptr;
    }
    CopyingVarDict::Store(name, TextSpan(converted, static_cast<size_t>(n)));
    // Returns the span held by the own entries, the stored copy.
    return CopyingVarDict::Lookup(name);
}

void TranslatingDict::Store(const TextSpan &name, const TextSpan &value) {
    int32_t n = 0;
    const char *utf8 = fromClient_->ConvertShared(value.Data(), value.Length(), &n);
    lastError_ = fromClient_->LastError();
    if (utf8) {
        // The inner dictionary gets the UTF-8 value and the own entries get the client-set value,
        // so a later Lookup of the name is answered from the cache.
        lastError_ = 0;
        inner_->Store(name, TextSpan(utf8, static_cast<size_t>(n)));
        CopyingVarDict::Store(name, value);
    } else {
        failedText_.Set(value);
        if (lastError_ == 0) lastError_ = CvtUntranslatable;  // refused for its size
    }
    Report(name);
}

bool TranslatingDict::EntryAt(int index, TextSpan &name, TextSpan &value) {
    TextSpan innerName, innerValue;
    if (!inner_->EntryAt(index, innerName, innerValue)) return false;
    lastError_ = 0;
    int32_t n = 0;
    TextBuffer clientName;
    if (const char *converted = toClient_->ConvertShared(innerName.Data(), innerName.Length(), &n)) {
        clientName.Set(TextSpan(converted, static_cast<size_t>(n)));
    } else {
        // Example: index 1 gives variable1.
        clientName.Set(NumberedName("variable", index));
        failedText_.Set(innerName);
        lastError_ = toClient_->LastError();
    }
    // When both conversions fail, the value's failure overwrites the name's in failedText_ and
    // lastError_.
    const char *converted = toClient_->ConvertShared(innerValue.Data(), innerValue.Length(), &n);
    if (converted) {
        CopyingVarDict::Store(clientName, TextSpan(converted, static_cast<size_t>(n)));
    } else {
        CopyingVarDict::Store(clientName, TextSpan("untranslatable"));
        failedText_.Set(innerValue);
        lastError_ = toClient_->LastError();
    }
    Report(clientName);
    // Reads back the own entry at the last index, so name and value refer to the own entries'
    // storage.
    return CopyingVarDict::EntryAt(Count() - 1, name, value);
}

LookupTranslatingDict::LookupTranslatingDict(TranslatingDict &source)
    : inner_(source.Inner()), toClient_(source.ToClient()) {}

LookupTranslatingDict::~LookupTranslatingDict() = default;

const TextSpan *LookupTranslatingDict::Lookup(const TextSpan &name) {
    // The name is used unchanged, without conversion to UTF-8.
    const TextSpan *value = inner_->Lookup(name);
    if (!value) return nullptr;
    int32_t n = 0;
    const char *converted = toClient_->ConvertWithQuestionMarks(value->Data(), value->Length(), &n);
    if (!converted) return nullptr;
    // One cached entry per name: a later lookup sees the inner dictionary's current value.
    TextBuffer key(name);
    CopyingVarDict::Remove(key);
    CopyingVarDict::Store(key, TextSpan(converted, static_cast<size_t>(n)));
    return CopyingVarDict::Lookup(key);
}

bool LookupTranslatingDict::EntryAt(int index, TextSpan &name, TextSpan &value) {
    TextSpan innerName, innerValue;
    if (!inner_->EntryAt(index, innerName, innerValue)) return false;
    int32_t n = 0;
    // Unlike Lookup, this uses ConvertShared, so an untranslatable character makes the whole entry
    // fail instead of becoming a question mark.
    const char *converted = toClient_->ConvertShared(innerValue.Data(), innerValue.Length(), &n);
    if (!converted) return false;
    CopyingVarDict::Store(innerName, TextSpan(converted, static_cast<size_t>(n)));
    return CopyingVarDict::EntryAt(Count() - 1, name, value);
}

}  // namespace clientlib

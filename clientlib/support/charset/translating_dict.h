// TranslatingDict: presents a dictionary of UTF-8 text (the inner dictionary, for example
// a protocol message's variables) in the client's character set. Lookups translate the
// name to UTF-8 and the value back; stores translate the value to UTF-8. Its own entries
// cache the translated variables. A text that cannot be translated is remembered
// (FailedText) and reported as "No Translation for parameter '%arg%' value '%value%'!"
// with the text's bytes in upper-case hexadecimal.
//
// LookupTranslatingDict: a read-only view over the same inner dictionary and converter
// that does not translate names and turns untranslatable characters of values into "?".
#pragma once

#include <memory>

#include "clientlib/support/charset/charset_converter.h"
#include "clientlib/support/copying_var_dict.h"
#include "clientlib/support/text_buffer.h"

namespace clientlib {

class ErrorSet;

class TranslatingDict : public CopyingVarDict {
public:
    // inner: not owned, outlives this dictionary. toClient: converter from utf8 to the
    // client set (owned). errors: receives translation failures; may be null.
    TranslatingDict(VarDict *inner, std::unique_ptr<CharsetConverter> toClient, ErrorSet *errors);
    ~TranslatingDict() override;

    using CopyingVarDict::Lookup;
    using CopyingVarDict::Remove;
    using CopyingVarDict::Store;

    // name is in the client set. The translated value, cached in this dictionary's own
    // entries; none when absent or untranslatable.
    const TextSpan *Lookup(const TextSpan &name) override;
    // value is in the client set; stored translated in the inner dictionary (name
    // unchanged) and untranslated in the own entries.
    void Store(const TextSpan &name, const TextSpan &value) override;
    // The inner dictionary's index-th entry in the client set. An untranslatable name
    // becomes "variable<index>", an untranslatable value "untranslatable".
    bool EntryAt(int index, TextSpan &name, TextSpan &value) override;
    // "No Translation ..." after a failed translation, else the ordinary "Required
    // parameter ..." message.
    void ReportMissing(const TextSpan &name, ErrorSet &errors) override;
    // Remove and Clear act on the own entries only (CopyingVarDict's).

    VarDict *Inner() const { return inner_; }
    CharsetConverter *ToClient() const { return toClient_.get(); }
    CharsetConverter *FromClient() const { return fromClient_.get(); }
    // The converter error of the last failed translation (0 when the last call had none).
    int32_t LastError() const { return lastError_; }
    const TextBuffer &FailedText() const { return failedText_; }

private:
    void Report(const TextSpan &name);

    VarDict *inner_;
    std::unique_ptr<CharsetConverter> toClient_;
    std::unique_ptr<CharsetConverter> fromClient_;
    ErrorSet *errors_;
    int32_t lastError_ = 0;
    TextBuffer failedText_;
};

class LookupTranslatingDict : public CopyingVarDict {
public:
    // Shares the inner dictionary and the utf8-to-client converter of `source`, which must
    // outlive this dictionary.
    explicit LookupTranslatingDict(TranslatingDict &source);
    ~LookupTranslatingDict() override;

    using CopyingVarDict::Lookup;
    using CopyingVarDict::Store;

    // The inner value of `name` (looked up unchanged) in the client set, with "?" for each
    // untranslatable character; none when absent or when the value ends inside a
    // character.
    const TextSpan *Lookup(const TextSpan &name) override;
    // The inner index-th entry with its value translated; false when out of range or
    // untranslatable.
    bool EntryAt(int index, TextSpan &name, TextSpan &value) override;
    // Store adds to the own entries without translation (CopyingVarDict's).

private:
    VarDict *inner_;
    CharsetConverter *toClient_;
};

}  // namespace clientlib

/*
 * Builds converters for pairs of character sets with UTF-8 on one side, and picks the class by the
 * other side. CJK sets go to NewCjkConverter. The UTF-8 forms go to Utf8Variant or CopyConverter,
 * and Latin-1 has its own pair of classes. UTF-16 and UTF-32 forms go through UnicodeFormOf, and
 * any other set needs a single-byte table. SharedConverter keeps one converter per pair in two
 * static arrays indexed by the non-UTF-8 id, creates it on first use through NewConverter and
 * clears its error each time it hands it out.
 */
#include "clientlib/support/charset/converter_factory.h"

#include "clientlib/support/charset/cjk_converters.h"
#include "clientlib/support/charset/copy_converter.h"
#include "clientlib/support/charset/latin1_converters.h"
#include "clientlib/support/charset/single_byte_converters.h"
#include "clientlib/support/charset/utf16_converters.h"
#include "clientlib/support/charset/utf32_converters.h"
#include "clientlib/support/charset/utf8_variant.h"

namespace clientlib {

namespace {

// How one UTF-16 or UTF-32 charset id is passed on to its converter constructors: code unit width,
// byte order and whether a byte order mark is involved.
struct UnicodeForm {
    int bits;   // 16 or 32
    int order;  // 1 little-endian, 0 big-endian, -1 the machine's
    bool bom;
};

// Covers the twelve UTF-16 and UTF-32 ids; for any other id it returns false and leaves *form
// untouched, so NewConverter goes on to the single-byte tables.
bool UnicodeFormOf(int id, UnicodeForm *form) {
    switch (id) {
    case CharsetUtf16NoBom: *form = {16, -1, false}; return true;
    case CharsetUtf16Le: *form = {16, 1, false}; return true;
    case CharsetUtf16Be: *form = {16, 0, false}; return true;
    case CharsetUtf16LeBom: *form = {16, 1, true}; return true;
    case CharsetUtf16BeBom: *form = {16, 0, true}; return true;
    case CharsetUtf16: *form = {16, -1, true}; return true;
    case CharsetUtf32NoBom: *form = {32, -1, false}; return true;
    case CharsetUtf32Le: *form = {32, 1, false}; return true;
    case CharsetUtf32Be: *form = {32, 0, false}; return true;
    case CharsetUtf32LeBom: *form = {32, 1, true}; return true;
    case CharsetUtf32BeBom: *form = {32, 0, true}; return true;
    case CharsetUtf32: *form = {32, -1, true}; return true;
    default: return false;
    }
}

// The five ids handed to NewCjkConverter instead of the switch below.
bool IsCjk(int id) {
    return id == CharsetShiftJis || id == CharsetEucJp || id == CharsetCp949 || id == CharsetCp936 ||
           id == CharsetCp950;
}

}  // namespace

std::unique_ptr<CharsetConverter> NewConverter(int from, int to) {
    // Invalid ids are rejected first, so no later step sees an id outside the valid range.
    if (!IsValidCharset(from) || !IsValidCharset(to) || from == CharsetNone || to == CharsetNone) return nullptr;
    const bool fromUtf8 = from == CharsetUtf8;
    // Only pairs with UTF-8 on at least one side are built; two other sets need two converters
    // chained through UTF-8.
    if (!fromUtf8 && to != CharsetUtf8) return nullptr;
    // The side that is not UTF-8 chooses the class, for example from=CharsetUtf8,
    // to=CharsetUtf16Le gives other=CharsetUtf16Le. For utf8 to utf8, other is CharsetUtf8 itself.
    const int other = fromUtf8 ? to : from;
    const CharsetId id = static_cast<CharsetId>(other);

    // Both ids are passed so the CJK factory keeps the direction.
    if (IsCjk(other)) return NewCjkConverter(static_cast<CharsetId>(from), static_cast<CharsetId>(to));
    switch (other) {
    case CharsetUtf8:
        // The second argument is the direction: 1 when encoding from UTF-8, -1 when decoding to
        // it. Plain utf8 checks its input but writes no BOM.
        return std::make_unique<Utf8Variant>(CharsetUtf8, fromUtf8 ? 1 : -1, Utf8Variant::kCheck);
    case CharsetUtf8Bom:
        return std::make_unique<Utf8Variant>(id, fromUtf8 ? 1 : -1, Utf8Variant::kBom | Utf8Variant::kCheck);
    case CharsetUtf8UncheckedBom:
        return std::make_unique<Utf8Variant>(id, fromUtf8 ? 1 : -1, Utf8Variant::kBom);
    case CharsetUtf8Unchecked:
        // "utf8unchecked" on either side is a plain byte copy.
        return std::make_unique<CopyConverter>(static_cast<CharsetId>(from), static_cast<CharsetId>(to));
    case CharsetIso8859_1:
        if (fromUtf8) return std::make_unique<Utf8ToLatin1>();
        return std::make_unique<Latin1ToUtf8>();
    default:
        break;
    }
    UnicodeForm form;
    // Only a UTF-16 or UTF-32 form reaches this branch; its width picks the class and its order
    // and BOM flag are passed on.
    if (UnicodeFormOf(other, &form)) {
        if (form.bits == 16) {
            if (fromUtf8) return std::make_unique<Utf8ToUtf16>(id, form.order, form.bom);
            return std::make_unique<Utf16ToUtf8>(id, form.order, form.bom);
        }
        if (fromUtf8) return std::make_unique<Utf8ToUtf32>(id, form.order, form.bom);
        return std::make_unique<Utf32ToUtf8>(id, form.order, form.bom);
    }
    // The last case: a set with a single-byte table; with no table the pair is unsupported.
    if (const SingleByteTable *table = SingleByteTableFor(other)) {
        if (fromUtf8) return std::make_unique<Utf8ToSingleByte>(*table);
        return std::make_unique<SingleByteToUtf8>(*table);
    }
    return nullptr;
}

CharsetConverter *SharedConverter(int from, int to) {
    // The ids index the arrays below, so both must be valid before any indexing.
    if (!IsValidCharset(from) || !IsValidCharset(to)) return nullptr;
    // Two arrays of 38: converters from utf8 by target, converters to utf8 by source.
    static std::unique_ptr<CharsetConverter> fromUtf8[38];
    // A slot is filled lazily and owned until the process ends; the pointer handed out stays valid
    // until then.
    static std::unique_ptr<CharsetConverter> toUtf8[38];
    std::unique_ptr<CharsetConverter> *slot = nullptr;
    if (from == CharsetUtf8)
        slot = &fromUtf8[to];
    else if (to == CharsetUtf8)
        slot = &toUtf8[from];
    else
        return nullptr;
    // A failed NewConverter leaves the slot empty, so an unsupported pair such as utf8 to none
    // returns nullptr on every call.
    if (!*slot) *slot = NewConverter(from, to);
    // Only the error is cleared here, not the conversion state kept from an earlier use.
    if (*slot) (*slot)->ClearError();
    return slot->get();
}

}  // namespace clientlib

/*
 * Builds converters between UTF-8 and the CJK sets. NewCjkConverter sends pairs with UTF-8 as the
 * source to FromUtf8 and pairs with UTF-8 as the target to ToUtf8. Each of these picks Shift-JIS
 * or EUC-JP by id, otherwise builds a double-byte converter from the description
 * DoubleByteCodePageFor returns, and returns nullptr when there is no description.
 */
#include "clientlib/support/charset/cjk_converters.h"

#include "clientlib/support/charset/double_byte_converter.h"
#include "clientlib/support/charset/euc_jp_converter.h"
#include "clientlib/support/charset/shift_jis_converter.h"

namespace clientlib {

namespace {

std::unique_ptr<CharsetConverter> FromUtf8(CharsetId to) {
    if (to == CharsetShiftJis) return std::make_unique<Utf8ToShiftJis>();
    if (to == CharsetEucJp) return std::make_unique<Utf8ToEucJp>();
    if (const DoubleByteCodePage *page = DoubleByteCodePageFor(to)) return std::make_unique<Utf8ToDoubleByte>(*page);
    return nullptr;
}

std::unique_ptr<CharsetConverter> ToUtf8(CharsetId from) {
    if (from == CharsetShiftJis) return std::make_unique<ShiftJisToUtf8>();
    if (from == CharsetEucJp) return std::make_unique<EucJpToUtf8>();
    if (const DoubleByteCodePage *page = DoubleByteCodePageFor(from)) return std::make_unique<DoubleByteToUtf8>(*page);
    return nullptr;
}

}  // namespace

std::unique_ptr<CharsetConverter> NewCjkConverter(CharsetId from, CharsetId to) {
    // The source is tested first, so a pair with UTF-8 on both sides goes to FromUtf8; the tests
    // expect nullptr for it.
    if (from == CharsetUtf8) return FromUtf8(to);
    if (to == CharsetUtf8) return ToUtf8(from);
    return nullptr;
}

}  // namespace clientlib

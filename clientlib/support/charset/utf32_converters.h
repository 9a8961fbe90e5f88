// Converters between UTF-8 and UTF-32 in either byte order, with or without a byte order
// mark; the BOM rules are those of the UTF-16 family (utf_unit_converters.h). Surrogate
// values, values above U+10FFFF and the noncharacters U+FDD0-U+FDEF are untranslatable when
// decoding.
#pragma once

#include "clientlib/support/charset/utf_unit_converters.h"

namespace clientlib {

using Utf32ToUtf8 = UnitsToUtf8<4>;
using Utf8ToUtf32 = Utf8ToUnits<4>;

}  // namespace clientlib

// Converters between UTF-8 and UTF-16 in either byte order, with or without a byte order
// mark (BOM rules in utf_unit_converters.h). A surrogate pair decodes to one character;
// lone surrogates and the noncharacters U+FDD0-U+FDEF are untranslatable when decoding.
#pragma once

#include "clientlib/support/charset/utf_unit_converters.h"

namespace clientlib {

using Utf16ToUtf8 = UnitsToUtf8<2>;
using Utf8ToUtf16 = Utf8ToUnits<2>;

}  // namespace clientlib

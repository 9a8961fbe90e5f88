// The factory hook for the Japanese, Chinese and Korean converter families ("shiftjis",
// "eucjp", "cp949", "cp936", "cp950"). NewConverter routes every pair with one of those
// sets and "utf8" here. The families themselves: shift_jis_converter.h,
// euc_jp_converter.h, double_byte_converter.h; their tables: cjk_tables.h.
#pragma once

#include <memory>

#include "clientlib/support/charset/charset_converter.h"

namespace clientlib {

// A new converter for (from, to), where one side is CharsetUtf8 and the other one of the
// five CJK sets; nullptr for any other pair.
std::unique_ptr<CharsetConverter> NewCjkConverter(CharsetId from, CharsetId to);

}  // namespace clientlib

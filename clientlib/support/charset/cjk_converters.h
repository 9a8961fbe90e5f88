// The factory hook for the Japanese, Chinese and Korean converter families ("shiftjis",
// "eucjp", "cp949", "cp936", "cp950"). NewConverter routes every pair with one of those
// sets and "utf8" here.
//
// NOTE for the CJK families' owner: this header and cjk_converters_stub.cpp are a
// placeholder. Replace the stub with the real implementation (and swap the source in
// clientlib/support/charset/CMakeLists.txt); keep this signature.
#pragma once

#include <memory>

#include "clientlib/support/charset/charset_converter.h"

namespace clientlib {

// A new converter for (from, to), where one side is CharsetUtf8 and the other one of the
// five CJK sets; nullptr for any other pair.
std::unique_ptr<CharsetConverter> NewCjkConverter(CharsetId from, CharsetId to);

}  // namespace clientlib

// Placeholder until the CJK families land: no CJK converter is available.
#include "clientlib/support/charset/cjk_converters.h"

namespace clientlib {

std::unique_ptr<CharsetConverter> NewCjkConverter(CharsetId, CharsetId) { return nullptr; }

}  // namespace clientlib

// Making converters for a pair of character sets. Only pairs with "utf8" on one side and
// a set other than "none" on the other are supported; converting between two other sets
// goes through UTF-8 with two converters.
#pragma once

#include <memory>

#include "clientlib/support/charset/charset_converter.h"

namespace clientlib {

// A new converter owned by the caller, or nullptr for an unsupported pair (either side
// "none", neither side "utf8", or an id outside 0..37).
std::unique_ptr<CharsetConverter> NewConverter(int from, int to);

// A process-wide cached converter for the pair (made by NewConverter on first use), with
// its error cleared; nullptr for an unsupported pair. The caller does not own it and uses
// it only until it returns. Cached converters live until the process ends. Not
// thread-safe: used from the thread that runs client commands.
CharsetConverter *SharedConverter(int from, int to);

}  // namespace clientlib

// The names of the settings this client knows, for the unknown-name warnings.
#pragma once

#include "clientlib/support/text_span.h"

namespace clientlib {

// One of the 51 known VZ* names (compared under the process-wide CaseMode), or a per-port
// charset name: "VZ_" ... "_CHARSET".
bool IsKnownSettingName(const char *name);

// The known names in order, for listings; *count receives their number.
const char *const *KnownSettingNames(int *count);

// True for "VZ_<something>_CHARSET" (the prefix and suffix compared without case).
bool IsPerPortCharsetName(const char *name);

}  // namespace clientlib

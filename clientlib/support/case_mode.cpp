/*
 * Stores the process-wide comparison mode in a plain global, starting at CaseInsensitive.
 */
#include "clientlib/support/case_mode.h"

namespace clientlib {

namespace {
CaseMode g_caseMode = CaseInsensitive;
}

CaseMode GetCaseMode() { return g_caseMode; }
void SetCaseMode(CaseMode mode) { g_caseMode = mode; }

}  // namespace clientlib

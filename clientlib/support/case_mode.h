// The process-wide mode in which names and paths compare. Folding is ASCII only: bytes
// 0x41-0x5A fold to 0x61-0x7A, every other byte compares as itself.
#pragma once

namespace clientlib {

enum CaseMode : int {
    CaseSensitive = 0,    // bytes compare exactly
    CaseInsensitive = 1,  // A-Z equal a-z; order of the folded bytes
    CaseHybrid = 2,       // folded order, ties broken by the exact bytes
};

// Initially CaseInsensitive. Read on every comparison; changed only on the thread that
// runs client commands.
CaseMode GetCaseMode();
void SetCaseMode(CaseMode mode);

}  // namespace clientlib

// The process-wide table of long command-line options (--name, --name=value). Names repeat
// under different codes; the list of codes a caller accepts decides which entry applies.
#pragma once

#include <cstdint>

#include "clientlib/support/message_id.h"

namespace clientlib {

struct LongOption {
    const char *name;  // without the leading dashes; the table ends with a null name
    int32_t code;      // the letter's character code, or 1001-1205 / 2001-2047
    char letter;       // the equivalent short option, or 0
    char kind;         // 0 boolean, ':' value, '#' non-negative integer, '?' optional value
    const MessageId *help;  // "%'--name (-x)'%: description", severity information
};

// Constant, ordered, ended by an entry whose name is null.
const LongOption *LongOptionTable();

// Long-option codes of the options the trust command accepts.
enum LongOptionCode : int32_t {
    LongOptDelete = 100,
    LongOptForce = 102,
    LongOptStatus = 1119,
    LongOptYes = 1167,
    LongOptNo = 1168,
    LongOptValue = 1169,
    LongOptReplacement = 1170,
};

}  // namespace clientlib

/*
 * Holds the long command-line options as a constant array. Each row pairs a long name with an
 * option id, a one-letter short form, a flag character (':' only for "value") and a help message.
 */
#include "clientlib/support/long_option_table.h"

#include "clientlib/support/catalogue/messages.h"

namespace clientlib {

namespace {

const LongOption kTable[] = {
    {"value", LongOptValue, 'i', ':', &MsgOptionHelp::HelpValue},
    {"delete", LongOptDelete, 'd', 0, &MsgOptionHelp::HelpDelete},
    {"status", LongOptStatus, 'l', 0, &MsgOptionHelp::HelpStatus},
    {"yes", LongOptYes, 'y', 0, &MsgOptionHelp::HelpYes},
    {"no", LongOptNo, 'n', 0, &MsgOptionHelp::HelpNo},
    {"force", LongOptForce, 'f', 0, &MsgOptionHelp::HelpForce},
    {"replacement", LongOptReplacement, 'r', 0, &MsgOptionHelp::HelpReplacement},
    {nullptr, 0, 0, 0, nullptr},
};

}  // namespace

// The array ends with an all-null row, so a reader stops at the first null name.
const LongOption *LongOptionTable() { return kTable; }

}  // namespace clientlib

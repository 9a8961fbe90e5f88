// What `oskin help` and `oskin help <word>` print: the command list, and one command's usage
// line derived from the parameters its word is given (global parameters and "cwd" are filled
// in by oskin itself and never shown).
#pragma once

#include <QByteArray>

#include <ostream>

#include "app/frontend/command_message.h"

namespace oskin {

void printCommandList(std::ostream &out);

// word is taken exactly as typed (not lower-cased); a word outside the catalogue is answered
// with "Invalid help command request...".
void printCommandHelp(std::ostream &out, const QByteArray &word);

void printSyntax(std::ostream &out, const CommandMessage &command);
void printParameter(std::ostream &out, const CommandParameter &parameter);

}  // namespace oskin

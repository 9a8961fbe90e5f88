// The command-line phase of oskin: reads the global options, takes the connection defaults
// from a provider, answers -h/-?/-V and help itself, checks the command word against the
// catalogue, builds the CommandMessage, attaches settings and options (options override
// settings), and validates the flags and arguments after the command word. Every text goes to
// the given stream as raw bytes; nothing is written anywhere else.
#pragma once

#include <QByteArray>

#include <ostream>

#include "app/frontend/command_message.h"
#include "app/frontend/connection_defaults.h"

namespace clientlib {
class ErrorSet;
}

namespace oskin {

class CommandLine {
public:
    CommandLine(ConnectionDefaultsProvider &provider, std::ostream &out);
    virtual ~CommandLine();

    // True when a command is ready and the event loop is to run; false when the front end
    // has finished (having printed whatever there was to print).
    bool parse(int argc, char **argv);

    // The lower-cased command word, or "version" after -V; empty until one is taken.
    const QByteArray &commandName() const { return commandName_; }
    // Empty until a command is accepted.
    CommandHandle command() const { return command_; }

    // count/args: the arguments after the command word, advanced past what was used.
    bool validate(CommandMessage &command, int &count, char **&args);
    bool applyFlags(CommandMessage &command, int &count, char **&args);
    bool applyArguments(CommandMessage &command, int &count, char **&args);

private:
    bool parseWithProvider(int argc, char **argv, clientlib::ErrorSet &errors);

    ConnectionDefaultsProvider &provider_;
    std::ostream &out_;
    QByteArray commandName_;
    CommandHandle command_;
};

// The text printed for -h and -?.
extern const char kShortUsage[];

}  // namespace oskin

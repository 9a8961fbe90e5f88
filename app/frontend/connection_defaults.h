// What the driver needs from the client library before it builds a command: the values sent
// when the user names none (workspace, port, user, working directory), the character set in
// which the command line is read, and the argument array the later option passes work on
// (the process's own, or a copy converted to UTF-8).
#pragma once

#include <QByteArray>

#include <optional>

namespace clientlib {
class ErrorSet;
class OptionSet;
}  // namespace clientlib

namespace oskin {

struct ConnectionDefaults {
    std::optional<QByteArray> clientName;  // absent: no "-c" value comes from the defaults
    std::optional<QByteArray> port;
    // Absent only when nothing at all names a user (the driver then sends no user and
    // validation reports it).
    std::optional<QByteArray> userName;
    // Absent when the working directory cannot be read.
    std::optional<QByteArray> workingDirectory;
    QByteArray commandCharset;
    int argc = 0;
    char **argv = nullptr;  // the program name first; argv[argc] is not read
};

// Called in this order within one CommandLine::parse: open (before anything else), resolve
// (once, after the first option pass), close (when parse returns, whatever the outcome).
class ConnectionDefaultsProvider {
public:
    virtual ~ConnectionDefaultsProvider() = default;
    // May contact the version-control server; whatever lands in errors is never shown.
    virtual void open(clientlib::ErrorSet &errors) = 0;
    // options holds the results of the first pass; argc/argv are the process's own.
    virtual ConnectionDefaults resolve(const clientlib::OptionSet &options, int argc, char **argv) = 0;
    virtual void close() = 0;
};

}  // namespace oskin

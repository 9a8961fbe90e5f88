// A ConnectionDefaultsProvider that reads the defaults straight from the environment
// (VZCLIENT, VZPORT, VZUSER, VZCHARSET, VZCOMMANDCHARSET) and the working directory from the
// process, and converts nothing: the arguments stay the process's own. It stands in until
// the client library's connection resolves settings from every source.
#pragma once

#include <functional>

#include "app/frontend/connection_defaults.h"

namespace oskin {

class EnvironmentDefaultsProvider : public ConnectionDefaultsProvider {
public:
    // lookup returns a variable's bytes or nothing; the default reads the process environment.
    using Lookup = std::function<std::optional<QByteArray>(const char *name)>;
    EnvironmentDefaultsProvider();
    explicit EnvironmentDefaultsProvider(Lookup lookup);

    void open(clientlib::ErrorSet &errors) override;
    ConnectionDefaults resolve(const clientlib::OptionSet &options, int argc, char **argv) override;
    void close() override;

    // The charset the command line is read in: the -Q option, else VZCOMMANDCHARSET, else
    // the -C option, else VZCHARSET, else "none".
    QByteArray chooseCommandCharset(const clientlib::OptionSet &options) const;

private:
    // The variable's value when set and not empty.
    std::optional<QByteArray> setting(const char *name) const;

    Lookup lookup_;
};

}  // namespace oskin

// oskin: reads the command line, and when it names a deliverable command, runs the launcher's
// event loop, whose result is the exit code. Everything decided on the command line ends
// with -1.
#include <csignal>
#include <iostream>

#include "app/frontend/command_line.h"
#include "app/frontend/environment_defaults_provider.h"
#include "app/servicelink/fendra_launcher.h"

int main(int argc, char **argv) {
    // A service that goes away mid-write must give an error on the socket, not kill us.
    std::signal(SIGPIPE, SIG_IGN);

    oskin::EnvironmentDefaultsProvider provider;
    oskin::CommandLine line(provider, std::cout);
    if (!line.parse(argc, argv) || line.command().isNull()) {
        std::cout.flush();
        return -1;
    }
    int result;
    {
        oskin::FendraLauncher launcher(argc, argv, line.command());
        result = launcher.exec();
    }
    std::cout.flush();
    return result;
}

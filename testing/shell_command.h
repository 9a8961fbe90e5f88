// Runs a shell command line and collects its standard output and exit status, for tests
// that run a built program or a reference tool.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace testing_support {

struct ShellOutcome {
    int status = -1;  // the exit status; -1 when the command could not run or was killed
    std::string out;
};

inline ShellOutcome RunShellCommand(const std::string &command) {
    ShellOutcome result;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace testing_support

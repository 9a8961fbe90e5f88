/*
 * Joins the folder of the running test binary with relative; when the platform layer cannot find
 * the binary's path, it throws std::runtime_error.
 */
#include "testing/built_program.h"

#include <stdexcept>

#include "clientlib/platform/detached_process.h"

namespace testing_support {

std::string BuiltProgram(const char *relative) {
    std::string self;
    clientlib::platform::SysError error;
    if (!clientlib::platform::RunningExecutablePath(&self, &error))
        throw std::runtime_error("cannot find the running test binary");
    return clientlib::platform::FolderOfPath(self) + "/" + relative;
}

}  // namespace testing_support

#include "testing/built_program.h"

#include <limits.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace testing_support {

std::string BuiltProgram(const char *relative) {
    std::vector<char> buf(PATH_MAX + 1);
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) throw std::runtime_error("cannot read /proc/self/exe");
    std::string self(buf.data(), static_cast<size_t>(n));
    return self.substr(0, self.rfind('/')) + "/" + relative;
}

}  // namespace testing_support

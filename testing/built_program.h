// Programs built beside the tests. A test that runs a built program gets its path as a macro
// relative to the test binary's own folder (oskin_test_uses_program in the CMake helpers), so
// that no object file holds the checkout's folder; BuiltProgram turns it into a full path.
#pragma once

#include <string>

namespace testing_support {

// The folder of the running test binary joined with relative.
std::string BuiltProgram(const char *relative);

}  // namespace testing_support

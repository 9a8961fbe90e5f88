/*
 * Checks that SocketErrorName names only socket and resolver errors and returns null for anything
 * else, and that IsKnownSystemError and SystemErrorMessage agree with the system's own errno and
 * resolver codes.
 */
#include "clientlib/platform/system_error_text.h"

#include <gtest/gtest.h>

#include <netdb.h>

#include <cerrno>
#include <cstring>

namespace clientlib::platform {
namespace {

TEST(SocketErrorName, NamesOnlySocketErrors) {
    // A null name means SocketErrorName must return null; EWOULDBLOCK expects "EAGAIN" because
    // Linux gives both the same number, so only one name can come back.
    struct Case {
        int code;
        const char* name;
    } cases[] = {
        {ECONNREFUSED, "ECONNREFUSED"}, {ETIMEDOUT, "ETIMEDOUT"}, {EWOULDBLOCK, "EAGAIN"},
        {EAI_AGAIN, "EAI_AGAIN"},       {ENOENT, nullptr},        {0, nullptr},
        {123456, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const char* name = SocketErrorName(c.code);
        if (c.name) {
            ASSERT_NE(name, nullptr);
            EXPECT_STREQ(name, c.name);
        } else {
            EXPECT_EQ(name, nullptr);
        }
    }
    EXPECT_TRUE(IsKnownSystemError(ENOENT));
    EXPECT_TRUE(IsKnownSystemError(EAI_NONAME));
    EXPECT_FALSE(IsKnownSystemError(123456));
    EXPECT_EQ(SystemErrorMessage(ENOENT), std::strerror(ENOENT));
}

}  // namespace
}  // namespace clientlib::platform

/*
 * Checks each of the three answers of the system identity against the call the test makes itself:
 * gethostname, uname's node name and the password entry of the effective user.
 */
#include "clientlib/platform/host_identity.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <string>

namespace clientlib::platform {
namespace {

TEST(HostIdentityTest, AnswersWithTheSystemsOwnNames) {
    HostIdentity &identity = SystemHostIdentity();
    std::string name;
    SysError error;

    char host[HOST_NAME_MAX + 1] = {};
    // Passing one byte less than the zero-filled buffer keeps its last byte a terminator, even for
    // a name of HOST_NAME_MAX bytes.
    ASSERT_EQ(gethostname(host, HOST_NAME_MAX), 0);
    ASSERT_TRUE(identity.HostName(&name, &error)) << error.code;
    EXPECT_EQ(name, host);

    struct utsname u;
    ASSERT_EQ(uname(&u), 0);
    ASSERT_TRUE(identity.NodeName(&name, &error)) << error.code;
    EXPECT_EQ(name, u.nodename);

    struct passwd *entry = getpwuid(geteuid());
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(identity.AccountName(&name, &error)) << error.code;
    EXPECT_EQ(name, entry->pw_name);
}

}  // namespace
}  // namespace clientlib::platform

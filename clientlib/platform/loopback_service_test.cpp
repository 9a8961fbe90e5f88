#include "clientlib/platform/loopback_service.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace clientlib::platform {
namespace {

// A listening socket on 127.0.0.1 with a port the system picks.
int Listen(std::uint16_t *port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed address leaves port 0, so bind picks a free port, which getsockname reads back
    // below.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 4) != 0) return -1;
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

// Connects to 127.0.0.1:port; returns the socket and our local port.
int Connect(std::uint16_t port, std::uint16_t *localPort) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) return -1;
    socklen_t len = sizeof a;
    // This local port is the one the lookup receives as clientPort.
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    *localPort = ntohs(a.sin_port);
    return fd;
}

// Every case runs against both sources of the kernel's table.
class FindLoopbackServiceOwner : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { UseProcTcpTableForTesting(GetParam()); }
    // Puts back the default source so that the parameter of this case does not carry over into
    // later tests.
    void TearDown() override { UseProcTcpTableForTesting(false); }
};

// Parameter false is named SockDiag and true ProcTable, the two sources that
// UseProcTcpTableForTesting switches between.
INSTANTIATE_TEST_SUITE_P(Sources, FindLoopbackServiceOwner, ::testing::Values(false, true),
                         [](const auto &info) { return std::string(info.param ? "ProcTable" : "SockDiag"); });

TEST_P(FindLoopbackServiceOwner, OurOwnListenerIsTrusted) {
    std::uint16_t port = 0, local = 0;
    int listener = Listen(&port);
    ASSERT_GE(listener, 0);
    int client = Connect(port, &local);
    ASSERT_GE(client, 0);
    ServiceOwner owner;
    SysError err;
    ASSERT_EQ(clientlib::platform::FindLoopbackServiceOwner(local, port, &owner, &err), OwnerLookup::Found) << err.code;
    EXPECT_TRUE(owner.trusted);
    EXPECT_EQ(owner.account, std::to_string(geteuid()));
    close(client);
    close(listener);

    // With the listener gone nothing serves the port.
    owner = ServiceOwner{};
    EXPECT_EQ(clientlib::platform::FindLoopbackServiceOwner(local, port, &owner, &err), OwnerLookup::NoSuchSocket);
}

TEST_P(FindLoopbackServiceOwner, AnotherUsersListenerIsNamed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
    // A child takes the identity of "nobody" (65534), listens, reports its port and waits
    // until we close the pipe.
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::uint16_t p = 0;
        // The group goes first: once the uid is no longer 0 the child could not change its group
        // any more.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
        int fd = Listen(&p);
        if (fd < 0) _exit(2);
        if (write(toParent[1], &p, sizeof p) != sizeof p) _exit(3);
        char c;
        close(toChild[1]);
        (void)!read(toChild[0], &c, 1);
        _exit(0);
    }
    close(toParent[1]);
    close(toChild[0]);
    std::uint16_t port = 0, local = 0;
    ASSERT_EQ(read(toParent[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    int client = Connect(port, &local);
    ASSERT_GE(client, 0);
    ServiceOwner owner;
    SysError err;
    // The result is checked only after the cleanup below, so that a failed assertion cannot leave
    // the child blocked on its read.
    OwnerLookup found = clientlib::platform::FindLoopbackServiceOwner(local, port, &owner, &err);
    close(client);
    close(toChild[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_EQ(found, OwnerLookup::Found) << err.code;
    EXPECT_FALSE(owner.trusted);
    EXPECT_EQ(owner.account, "65534");
}

}  // namespace
}  // namespace clientlib::platform

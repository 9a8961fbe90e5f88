/*
 * Checks WriteDescriptorLocked on a regular file and on a pipe. Two opens of one file give two
 * open file descriptions, and open-file-description locks on them conflict even inside one
 * process. So a helper lock taken through one description stands in for another process holding
 * the journal's lock.
 */
#include "clientlib/platform/console_output.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstring>
#include <limits>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "testing/temp_dir.h"

namespace clientlib::platform {
namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Tries, without waiting, to lock the single byte at the largest off_t, the byte the writer locks;
// false when the other description holds it. The memset leaves l_pid at 0, which this kind of lock
// requires.
bool LockLastByteOfd(int fd, short type) {
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = std::numeric_limits<off_t>::max();
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

TEST(ConsoleOutput, WriterOfASharedRegularFileWaitsForTheOtherHolder) {
    testing_support::TempDir dir;
    std::string path = dir.file("shared.log");
    int holder = ::open(path.c_str(), O_CREAT | O_WRONLY | O_APPEND, 0600);
    int writer = ::open(path.c_str(), O_WRONLY | O_APPEND);  // a second open file description
    ASSERT_GE(holder, 0);
    ASSERT_GE(writer, 0);
    ASSERT_TRUE(LockLastByteOfd(holder, F_WRLCK));

    // Blocks until the holder unlocks; a SysError that tests false means the write succeeded.
    std::thread t([&] { EXPECT_FALSE(WriteDescriptorLocked(writer, "line\n", 5)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(ReadAll(path), "") << "the write went out while another process held the lock";
    ASSERT_TRUE(LockLastByteOfd(holder, F_UNLCK));
    t.join();
    EXPECT_EQ(ReadAll(path), "line\n");
    // The writer released its lock: the holder gets it again at once.
    EXPECT_TRUE(LockLastByteOfd(holder, F_WRLCK));
    ::close(holder);
    ::close(writer);
}

TEST(ConsoleOutput, PipesGetOnePlainWrite) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_FALSE(WriteDescriptorLocked(fds[1], "abc", 3));
    char got[4] = {};
    ASSERT_EQ(::read(fds[0], got, 3), 3);
    EXPECT_STREQ(got, "abc");
    ::close(fds[0]);
    ::close(fds[1]);
    // Both ends are closed now, so the plain write fails and its EBADF comes back in the SysError.
    EXPECT_EQ(WriteDescriptorLocked(fds[1], "abc", 3).code, EBADF);
}

}  // namespace
}  // namespace clientlib::platform

// A bound for tests of code that must never block on a FIFO. Opening a FIFO for reading
// waits for a writer; when the code under test is still inside such an open after the
// limit, the watchdog opens the FIFO for writing itself, which lets the open go on (and the
// reader then sees an empty file), and Released() reports that it had to. The test fails
// instead of hanging.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace testing_support {

class FifoWatchdog {
public:
    explicit FifoWatchdog(std::string fifo, std::chrono::milliseconds limit = std::chrono::seconds(5))
        : fifo_(std::move(fifo)), thread_([this, limit] { Watch(limit); }) {}
    ~FifoWatchdog() { Disarm(); }
    FifoWatchdog(const FifoWatchdog &) = delete;
    FifoWatchdog &operator=(const FifoWatchdog &) = delete;

    // Stops watching; after this Released() no longer changes.
    void Disarm() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            disarmed_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    // True when a reader was still waiting after the limit and had to be let go.
    bool Released() const { return released_; }

private:
    void Watch(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> hold(lock_);
        if (wake_.wait_for(hold, limit, [this] { return disarmed_; })) return;
        // A non-blocking open for writing succeeds only while some reader has the FIFO open
        // (or is waiting in open); keep trying until the test disarms.
        while (!disarmed_) {
            int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                released_ = true;
                ::close(fd);
            }
            wake_.wait_for(hold, std::chrono::milliseconds(20), [this] { return disarmed_; });
        }
    }

    std::string fifo_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool disarmed_ = false;
    std::atomic<bool> released_{false};
    std::thread thread_;
};

}  // namespace testing_support

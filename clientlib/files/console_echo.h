// ConsoleEcho: switches off the echo of what the user types while a password is read, and
// back on afterwards. While echo is off an interrupt clean-up is registered
// (InterruptHandlers), so Ctrl-C in the middle of the prompt leaves the terminal echoing.
// Restoring writes one line feed to standard output, since the user's Enter was not echoed.
//
// When standard input is no terminal (a pipe, a file) nothing is changed and no line feed is
// written: the password is read from the pipe as it comes.
#pragma once

namespace clientlib {

class ConsoleEcho {
public:
    ConsoleEcho() = default;
    // Restores the echo when it is still off.
    ~ConsoleEcho();
    ConsoleEcho(const ConsoleEcho &) = delete;
    ConsoleEcho &operator=(const ConsoleEcho &) = delete;

    void Off();
    void Restore();
    bool IsOff() const { return off_; }

private:
    static void OnInterrupt(void *self);
    void PutBack();

    bool off_ = false;
    bool wasOn_ = true;
};

}  // namespace clientlib

// POSIX back-end of console_echo.h. System calls: isatty, tcgetattr, tcsetattr.
#include <errno.h>
#include <termios.h>
#include <unistd.h>

#include "clientlib/platform/console_echo.h"

namespace clientlib::platform {

bool StdinIsConsole() { return isatty(0) == 1; }

// A stdin that is not a terminal counts as echoing, since there is nothing to switch. *on is set
// before any return, so the caller has a value even on failure.
bool GetInputEcho(bool *on, SysError *error) {
    *on = true;
    if (!StdinIsConsole()) return true;
    struct termios mode;
    if (tcgetattr(0, &mode) != 0) {
        if (error) *error = SysError{errno};
        return false;
    }
    *on = (mode.c_lflag & ECHO) != 0;
    return true;
}

bool SetInputEcho(bool on, SysError *error) {
    if (!StdinIsConsole()) return true;
    struct termios mode;
    if (tcgetattr(0, &mode) != 0) {
        if (error) *error = SysError{errno};
        return false;
    }
    // Only the ECHO bit changes; the other modes read by tcgetattr are written back as they were.
    if (on)
        mode.c_lflag |= ECHO;
    else
        mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    int rc;
    do {
        // Switching off drops typed-ahead input, as a password prompt expects.
        rc = tcsetattr(0, on ? TCSANOW : TCSAFLUSH, &mode);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        if (error) *error = SysError{errno};
        return false;
    }
    return true;
}

}  // namespace clientlib::platform

// Echo of what the user types on the console, switched off while a password is read.
//
// Contract: only the echo of standard input changes; every other console or terminal
// setting stays as it is. When standard input is no console (a pipe, a file), nothing is
// changed and the calls succeed, so a password can be piped in. Safe to call from the
// interrupt watcher thread.
//
// POSIX back-end (posix_console_echo.cpp): isatty, tcgetattr/tcsetattr (TCSAFLUSH off,
// TCSANOW back on) on descriptor 0, the ECHO bit only. Windows: GetConsoleMode/SetConsoleMode
// and ENABLE_ECHO_INPUT.
#pragma once

#include "clientlib/platform/sys_error.h"

namespace clientlib::platform {

// Whether standard input is a console (a terminal here).
bool StdinIsConsole();

// Whether input is echoed now; *on is true when standard input is no console.
bool GetInputEcho(bool *on, SysError *error);

// Switches the echo of input on or off; nothing when standard input is no console.
bool SetInputEcho(bool on, SysError *error);

}  // namespace clientlib::platform

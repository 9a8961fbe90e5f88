/*
 * Switches terminal echo off for a password prompt and back on, through platform::GetInputEcho and
 * SetInputEcho. While echo is off, OnInterrupt is registered with InterruptHandlers. Off, Restore
 * and the destructor share off_ and wasOn_.
 */
#include "clientlib/files/console_echo.h"

#include <cstdio>

#include "clientlib/platform/console_echo.h"
#include "clientlib/support/interrupt_handlers.h"

namespace clientlib {

ConsoleEcho::~ConsoleEcho() { Restore(); }

void ConsoleEcho::Off() {
    if (off_ || !platform::StdinIsConsole()) return;
    platform::SysError err;
    bool on = true;
    if (!platform::GetInputEcho(&on, &err)) return;
    // Registered before the change, so an interrupt right after it finds the clean-up.
    wasOn_ = on;
    off_ = true;
    InterruptHandlers::Instance().Add(&ConsoleEcho::OnInterrupt, this);
    // If the switch fails, the clean-up is withdrawn and off_ is reset, so Restore later does
    // nothing.
    if (!platform::SetInputEcho(false, &err)) {
        InterruptHandlers::Instance().Remove(this);
        off_ = false;
    }
}

void ConsoleEcho::PutBack() {
    platform::SysError err;
    // Puts back the state saved by Off rather than forcing echo on.
    platform::SetInputEcho(wasOn_, &err);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void ConsoleEcho::Restore() {
    if (!off_) return;
    PutBack();
    off_ = false;
    InterruptHandlers::Instance().Remove(this);
}

void ConsoleEcho::OnInterrupt(void *self) { static_cast<ConsoleEcho *>(self)->PutBack(); }

}  // namespace clientlib

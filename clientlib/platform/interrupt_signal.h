// The interrupt signal (Ctrl-C): how the process reacts to it, and a watcher that turns it
// into an ordinary call on a thread of its own.
//
// Why a watcher: a clean-up that takes a mutex cannot run inside a signal handler, because
// the signal may arrive while the interrupted thread holds that very mutex. The handler
// installed here only wakes the watcher thread (one byte into a pipe, which is
// async-signal-safe); the watcher calls the callback, where taking locks is fine.
//
// Contract: one watcher per process. After fork() the child has no watcher thread; until the
// child installs the watcher again, an interrupt ends it at once with exit status 255 and
// runs no callback (whatever it inherited belongs to the parent). The saved ("previous")
// disposition is the one in force before the first install; a later install replaces it
// only when it finds a handler that is neither ours, the default nor "ignore" (a host
// program's own handler).
//
// POSIX back-end (posix_interrupt_signal.cpp): sigaction with SA_RESTART for SIGINT, a
// close-on-exec pipe, a detached std::thread. On Windows the console control handler
// already runs on a thread of its own and calls the callback directly.
#pragma once

namespace clientlib::platform {

enum class InterruptDisposition {
    Default,  // the system's action: end the process
    Ignore,
    Watcher,  // the handler of this file
    Foreign,  // some other handler function, installed by the host program
};

// Makes the watcher's handler the interrupt disposition and returns the kind of disposition
// it replaced. Starts this process's watcher thread first when there is none; onInterrupt
// is called on that thread once per interrupt (a later interrupt waits until the call
// returns). The replaced disposition is kept as the saved one on the first call and
// whenever it is Foreign.
InterruptDisposition InstallInterruptWatcher(void (*onInterrupt)());

// Starts this process's watcher thread when it has none (after fork()), without touching
// the disposition. Cheap when the watcher runs already.
void EnsureInterruptWatcher();

// Puts the saved disposition back.
void RestoreSavedInterruptDisposition();

// Sets the interrupt disposition to "ignore".
void IgnoreInterrupt();

// The disposition in force now.
InterruptDisposition CurrentInterruptDisposition();

// Flushes the C standard streams and ends the process at once with the given status,
// without running exit-time handlers or destructors (other threads may still be running).
[[noreturn]] void EndProcessNow(int status);

}  // namespace clientlib::platform

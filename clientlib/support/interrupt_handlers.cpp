/*
 * Keeps a mutex-guarded singly linked list of (callback, context) pairs, pushed at the head so Run
 * walks them newest first. The process-wide instance is built before main, puts its interrupt
 * watcher in place through the platform layer and registers an exit hook that disables the list
 * and frees its entries. On an interrupt the list runs and the process then ends with status 255.
 */
#include "clientlib/support/interrupt_handlers.h"

#include <cstdlib>

#include "clientlib/platform/interrupt_signal.h"

namespace clientlib {


InterruptHandlers &InterruptHandlers::Instance() {
    // Never destroyed: objects with static storage may still Remove during exit; the exit-time
    // clean-up only frees the entries and disables the list.
    static InterruptHandlers *list = new InterruptHandlers(true);
    return *list;
}

InterruptHandlers::InterruptHandlers() : attached_(false) {}

InterruptHandlers::InterruptHandlers(bool attached) : attached_(attached) {
    if (attached_) {
        Install(true);
        std::atexit(&InterruptHandlers::ReleaseAtExit);
    }
}

InterruptHandlers::~InterruptHandlers() {
    std::lock_guard<std::mutex> hold(lock_);
    FreeEntries();
}

void InterruptHandlers::FreeEntries() {
    while (head_) {
        Entry *next = head_->next;
        delete head_;
        head_ = next;
    }
}

void InterruptHandlers::ReleaseAtExit() {
    InterruptHandlers &list = Instance();
    // Disabled before locking, so a later Add, Remove or Run returns at once instead of touching
    // freed entries, while a Run already in progress is waited for by the lock.
    list.disabled_.store(1);
    std::lock_guard<std::mutex> hold(list.lock_);
    list.FreeEntries();
}

void InterruptHandlers::Install(bool atStart) {
    if (ignoredAtStart_) {
        platform::IgnoreInterrupt();
        return;
    }
    platform::InterruptDisposition replaced = platform::InstallInterruptWatcher(&InterruptHandlers::OnInterrupt);
    // Foreign means a handler installed first by the host, so the previous disposition is put back
    // and the list's own handler stays out.
    if (replaced == platform::InterruptDisposition::Foreign) {
        platform::RestoreSavedInterruptDisposition();
    } else if (atStart && replaced == platform::InterruptDisposition::Ignore) {
        // Started with the interrupt ignored (a background job): Ctrl-C typed for the
        // foreground job must not end this one.
        ignoredAtStart_ = true;
        platform::RestoreSavedInterruptDisposition();
    }
}

// Only the thread inside Run sees its own id here, so an Add or Remove from a callback returns
// before trying the non-recursive mutex that Run holds.
bool InterruptHandlers::CalledFromRun() const { return runningThread_.load() == std::this_thread::get_id(); }

void InterruptHandlers::Add(Callback function, void *context) {
    if (IsDisabled() || CalledFromRun()) return;
    if (attached_) platform::EnsureInterruptWatcher();
    // Allocated before locking, so the locked part only links the entry.
    Entry *entry = new Entry{nullptr, function, context};
    std::lock_guard<std::mutex> hold(lock_);
    entry->next = head_;
    head_ = entry;
}

void InterruptHandlers::Remove(void *context) {
    if (IsDisabled() || CalledFromRun()) return;
    std::lock_guard<std::mutex> hold(lock_);
    for (Entry **link = &head_; *link; link = &(*link)->next) {
        if ((*link)->context == context) {
            Entry *found = *link;
            *link = found->next;
            delete found;
            return;
        }
    }
}

void InterruptHandlers::Disable() { disabled_.store(1); }

void InterruptHandlers::Ignore() { platform::IgnoreInterrupt(); }

void InterruptHandlers::Restore() {
    if (attached_) Install(false);
}

void InterruptHandlers::Run() {
    if (IsDisabled()) return;
    // Putting the earlier disposition back first means a second interrupt during the callbacks is
    // handled by that disposition, not by the list again.
    if (attached_) platform::RestoreSavedInterruptDisposition();
    std::lock_guard<std::mutex> hold(lock_);
    runningThread_.store(std::this_thread::get_id());
    for (Entry *entry = head_; entry; entry = entry->next) entry->function(entry->context);
    runningThread_.store(std::thread::id());
}

void InterruptHandlers::OnInterrupt() {
    Instance().Run();
    platform::EndProcessNow(255);
}

namespace {
// Installs the process-wide list before main, as soon as this file is part of the program.
struct InstallAtStart {
    InstallAtStart() { InterruptHandlers::Instance(); }
} installAtStart;
}  // namespace

}  // namespace clientlib

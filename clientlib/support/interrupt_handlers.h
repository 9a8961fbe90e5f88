// InterruptHandlers: the one process-wide list of clean-ups to run when the user interrupts
// the process (Ctrl-C). An object that holds something to undo (a delete-on-close file, a
// console with echo switched off, buffered output) adds a callback while it holds it and
// removes it when it lets go. On an interrupt the callbacks run, most recently added first,
// the standard streams are flushed, and the process ends with exit status -1 (255 here).
//
// Start-up (before main, when this file is linked): the list's handler becomes the interrupt
// disposition, except that
//   - a handler function the host program installed first keeps precedence (the list's is
//     not installed; the host may call Run itself), and
//   - an interrupt that was ignored at start (a background job) stays ignored, also across
//     Restore.
//
// Threads: the callbacks run on a watcher thread, never inside the signal handler, so a
// callback may take locks that the interrupted thread held a moment before. Add, Remove and
// Run hold the list's mutex for their whole work: a Remove that races with an interrupt waits
// until every callback has returned, so a callback never sees its object destroyed. A
// callback must not block on the thread that was interrupted; an Add or Remove made from
// inside a callback does nothing.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace clientlib {

class InterruptHandlers {
public:
    using Callback = void (*)(void *context);

    // The process-wide list, attached to the interrupt signal.
    static InterruptHandlers &Instance();

    // A list of its own, not attached to the signal (Run only calls the callbacks).
    InterruptHandlers();
    ~InterruptHandlers();
    InterruptHandlers(const InterruptHandlers &) = delete;
    InterruptHandlers &operator=(const InterruptHandlers &) = delete;

    // Puts (function, context) at the head of the list. Nothing once disabled.
    void Add(Callback function, void *context);
    // Unlinks the most recently added entry with this context (only that one).
    void Remove(void *context);
    // From now on Add, Remove and Run do nothing; an interrupt only ends the process. Never
    // undone.
    void Disable();
    bool IsDisabled() const { return disabled_.load() != 0; }
    // The interrupt is ignored until Restore (around a program that owns the console).
    void Ignore();
    // The start-up rules again.
    void Restore();
    // Puts back the disposition that was in force before the list, then calls every entry
    // from the most recent to the oldest. Nothing once disabled.
    void Run();

private:
    struct Entry {
        Entry *next;
        Callback function;
        void *context;
    };

    explicit InterruptHandlers(bool attached);
    void Install(bool atStart);
    void FreeEntries();
    bool CalledFromRun() const;
    static void OnInterrupt();
    static void ReleaseAtExit();

    std::mutex lock_;
    Entry *head_ = nullptr;
    std::atomic<int> disabled_{0};
    std::atomic<std::thread::id> runningThread_{};
    const bool attached_;
    bool ignoredAtStart_ = false;
};

}  // namespace clientlib

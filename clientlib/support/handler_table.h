// HandlerTable and NamedHandler: objects that one protocol message registers by name and a
// later message finds again (a handle). The table has 10 entries and owns the objects
// registered in it: its destructor destroys those still present.
//
// An entry is free, occupied (object present), or detached: its object was destroyed,
// with the object's failure (anyError) kept in the entry's errors until TakeErrors
// collects it. Only then is the slot free for another name.
#pragma once

#include <cstdint>

#include "clientlib/support/text_buffer.h"

namespace clientlib {

class ErrorSet;
class HandlerTable;
struct HandlerEntry;

class NamedHandler {
public:
    NamedHandler() = default;
    NamedHandler(const NamedHandler &) = delete;
    NamedHandler &operator=(const NamedHandler &) = delete;
    // A registered handler leaves its entry detached, with anyError added to its errors.
    virtual ~NamedHandler();

    // Set by the handler when its work failed; reported through TakeErrors.
    void SetAnyError() { anyError_ = 1; }
    int32_t AnyError() const { return anyError_; }
    bool IsRegistered() const { return entry_ != nullptr; }

protected:
    int32_t anyError_ = 0;

private:
    friend class HandlerTable;
    HandlerEntry *entry_ = nullptr;
};

struct HandlerEntry {
    TextBuffer name;
    int32_t errors = 0;  // failures of the objects registered under this name
    NamedHandler *object = nullptr;
};

class HandlerTable {
public:
    static constexpr int kMaxEntries = 10;

    HandlerTable() = default;
    HandlerTable(const HandlerTable &) = delete;
    HandlerTable &operator=(const HandlerTable &) = delete;
    ~HandlerTable();

    // Registers object under name, in the first entry that has this name or is free.
    // An object still registered there is destroyed first (its failure kept in the entry).
    // With all 10 entries taken, raises "%handle%: too many handles!" and changes nothing.
    // The table owns the object from here on.
    void Install(const TextSpan &name, NamedHandler *object, ErrorSet *errors);
    // The object registered under name; none (with a message in errors) when the name is
    // unknown or its object was destroyed (which also counts as a failure of the entry).
    NamedHandler *Find(const TextSpan &name, ErrorSet *errors);
    // Returns the entry's errors and resets them; 0 for an unknown name.
    int32_t TakeErrors(const TextSpan &name);

    int Count() const { return count_; }

private:
    HandlerEntry *Named(const TextSpan &name);

    HandlerEntry entries_[kMaxEntries];
    int count_ = 0;
};

}  // namespace clientlib

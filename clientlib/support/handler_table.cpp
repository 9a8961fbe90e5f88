/*
 * Keeps a fixed array of named entries, filled from the front and never shrunk, each pointing at a
 * NamedHandler that points back at its entry. Install picks or appends an entry and links both
 * sides, and a handler's destructor unlinks itself and folds its anyError into the entry's errors.
 * Find returns the linked object or reports why it cannot, and TakeErrors hands back and clears
 * the errors, which is what frees a detached entry for another name.
 */
#include "clientlib/support/handler_table.h"

#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/configurables.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/trace_output.h"

namespace clientlib {

namespace {

bool Tracing() { return ConfigValue(DebugHandle) >= 1; }

// A null error set means nothing is raised, and the caller only sees the null return or missing
// effect.
void RaiseHandleError(ErrorSet *errors, const MessageId &id, const TextSpan &name) {
    if (errors) errors->Raise(id).AddArg(name);
}

}  // namespace

NamedHandler::~NamedHandler() {
    // An object that was never installed has no entry to update.
    if (!entry_) return;
    if (Tracing()) TraceOutput("finish handle %s\n", entry_->name.Data());
    entry_->object = nullptr;
    // Merged with |=, so errors 0 with anyError 1 gives 1.
    entry_->errors |= anyError_;
    entry_ = nullptr;
}

HandlerTable::~HandlerTable() {
    for (int i = 0; i < count_; ++i) {
        NamedHandler *object = entries_[i].object;
        if (object) delete object;  // the destructor detaches it from the entry
    }
}

HandlerEntry *HandlerTable::Named(const TextSpan &name) {
    for (int i = 0; i < count_; ++i)
        if (entries_[i].name.Equals(name)) return &entries_[i];
    return nullptr;
}

void HandlerTable::Install(const TextSpan &name, NamedHandler *object, ErrorSet *errors) {
    TextBuffer nameText(name);  // a C string for the trace line, and stable if name moves
    if (Tracing()) TraceOutput("set handle %s\n", nameText.Data());
    HandlerEntry *entry = nullptr;
    for (int i = 0; i < count_ && !entry; ++i) {
        HandlerEntry &e = entries_[i];
        // A detached entry whose errors were not yet taken is not free, so a destroyed object's
        // failure is not lost to a new name.
        if (e.name.Equals(nameText) || (!e.object && e.errors == 0)) entry = &e;
    }
    if (!entry) {
        if (count_ == kMaxEntries) {
            RaiseHandleError(errors, MsgSystem::TooManyHandles, nameText);
            return;
        }
        entry = &entries_[count_++];
        entry->errors = 0;
    }
    if (entry->object && entry->object != object) {
        // The old object would leak, and its destructor would later clear this new
        // registration: destroy it now, keeping its failure in the entry.
        delete entry->object;
    }
    // An object moved from another entry leaves that entry detached, without adding its anyError
    // there.
    if (object && object->entry_ && object->entry_ != entry) object->entry_->object = nullptr;
    entry->name.Set(nameText);
    entry->object = object;
    if (object) object->entry_ = entry;
}

NamedHandler *HandlerTable::Find(const TextSpan &name, ErrorSet *errors) {
    TextBuffer nameText(name);
    if (Tracing()) TraceOutput("get handle %s\n", nameText.Data());
    HandlerEntry *entry = Named(nameText);
    if (!entry) {
        RaiseHandleError(errors, MsgSystem::NoSuchHandle, nameText);
        return nullptr;
    }
    if (!entry->object) {
        RaiseHandleError(errors, MsgSystem::HandleDeleted, nameText);
        // Asking for a destroyed object counts as one more failure: a clean destroyed handler then
        // gives TakeErrors 1, a failed one 2.
        ++entry->errors;
        return nullptr;
    }
    return entry->object;
}

int32_t HandlerTable::TakeErrors(const TextSpan &name) {
    HandlerEntry *entry = Named(name);
    if (!entry) return 0;
    int32_t errors = entry->errors;
    if (Tracing()) TraceOutput("anyError handle %s = %d\n", entry->name.Data(), errors);
    // Resetting to 0 is what lets Install reuse a detached entry for another name.
    entry->errors = 0;
    return errors;
}

}  // namespace clientlib

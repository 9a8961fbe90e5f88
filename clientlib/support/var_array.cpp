/*
 * Grows, trims and frees the slot array behind VarArray; slots are moved as raw pointer bytes, and
 * nothing they point at is ever freed here.
 */
#include "clientlib/support/var_array.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "clientlib/support/configurables.h"
#include "clientlib/support/trace_output.h"

namespace clientlib {

VarArray::~VarArray() {
    if (ConfigValue(DebugRecords) >= 4) TraceOutput("~VarArray %d/%d\n", count_, capacity_);
    std::free(slots_);
}

void **VarArray::NewSlot() {
    if (count_ >= capacity_) {
        // From zero capacity this gives (0*3+150)/2 = 75, then (75*3+150)/2 = 187. The 64-bit
        // arithmetic keeps the product from overflowing before the 2^30 check.
        int64_t capacity = (int64_t{capacity_} * 3 + 150) / 2;
        if (capacity >= (int64_t{1} << 30)) throw std::bad_alloc();
        void **slots = static_cast<void **>(std::malloc(static_cast<size_t>(capacity) * sizeof(void *)));
        if (!slots) throw std::bad_alloc();
        if (count_ > 0) std::memcpy(slots, slots_, static_cast<size_t>(count_) * sizeof(void *));
        std::free(slots_);
        slots_ = slots;
        capacity_ = static_cast<int32_t>(capacity);
        if (ConfigValue(DebugRecords) >= 5) TraceOutput("VarArray extend %d\n", capacity_);
    }
    return &slots_[count_++];
}

void VarArray::RemoveAt(int index) {
    if (index < 0 || index >= count_) return;
    // Moves the count_ - index - 1 later slots down; removing the last slot moves zero bytes.
    std::memmove(&slots_[index], &slots_[index + 1],
                 static_cast<size_t>(count_ - index - 1) * sizeof(void *));
    --count_;
}

}  // namespace clientlib

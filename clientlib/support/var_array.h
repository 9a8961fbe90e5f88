// VarArray: a growable array of untyped pointers that it does not own. The dictionaries
// and TextList build on it. Growth takes (capacity * 3 + 150) / 2 slots (75, 187, 355, ...);
// a capacity of 2^30 slots or more is refused with std::bad_alloc.
#pragma once

#include <cstdint>

namespace clientlib {

class VarArray {
public:
    VarArray() = default;
    VarArray(const VarArray &) = delete;
    VarArray &operator=(const VarArray &) = delete;
    // Frees only the slot array, never what the slots point at.
    ~VarArray();

    // Appends one slot and returns its address for the caller to fill.
    void **NewSlot();
    // The pointer in slot index; none when index is out of range.
    void *Get(int index) const {
        return index >= 0 && index < count_ ? slots_[index] : nullptr;
    }
    // Replaces the pointer in slot index; ignored when out of range.
    void Put(int index, void *p) {
        if (index >= 0 && index < count_) slots_[index] = p;
    }
    int Count() const { return count_; }
    int Capacity() const { return capacity_; }
    // Later slots move down by one; ignored when out of range.
    void RemoveAt(int index);
    void Clear() { count_ = 0; }

private:
    int32_t capacity_ = 0;
    int32_t count_ = 0;
    void **slots_ = nullptr;
};

}  // namespace clientlib

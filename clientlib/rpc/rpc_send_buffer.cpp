/*
 * Writes variables into the body in the wire layout, filling in each value's length once its end
 * is known. Store and StoreSecret both go through Append, which opens, copies, closes and then
 * traces. BeginValue only opens a value; the next OpenValue or an explicit EndValue closes it, and
 * such values are never traced.
 */
#include "clientlib/rpc/rpc_send_buffer.h"

#include "clientlib/rpc/rpc_trace.h"

namespace clientlib {

void RpcSendBuffer::Store(const TextSpan &name, const TextSpan &value) { Append(name, value, false); }

void RpcSendBuffer::StoreSecret(const TextSpan &name, const TextSpan &value) { Append(name, value, true); }

void RpcSendBuffer::Append(const TextSpan &name, const TextSpan &value, bool secret) {
    OpenValue(name);
    data_.Extend(value.Data(), value.Length());
    EndValue();
    TraceVariable(TracedBuffer::Send, name, value, secret);
}

TextBuffer &RpcSendBuffer::BeginValue(const char *name) {
    OpenValue(TextSpan(name));
    return data_;
}

void RpcSendBuffer::OpenValue(const TextSpan &name) {
    // Closing first writes any open value's length and terminator before the next name's bytes
    // follow it.
    EndValue();
    data_.Extend(name.Data(), name.Length());
    data_.Extend('\0');
    // Four bytes are reserved for the length. openValueStart_ points just past them, which is
    // never 0.
    data_.Alloc(4);
    openValueStart_ = data_.Length();
}

void RpcSendBuffer::EndValue() {
    if (openValueStart_ == 0) return;
    // The length is the bytes appended since opening; "abc" gives 3, written as 03 00 00 00.
    uint32_t length = data_.Length() - openValueStart_;
    // The reserved slot is the four bytes just before the value's first byte, found from the
    // stored offset.
    char *room = data_.Data() + openValueStart_ - 4;
    room[0] = static_cast<char>(length & 0xFF);
    room[1] = static_cast<char>((length >> 8) & 0xFF);
    room[2] = static_cast<char>((length >> 16) & 0xFF);
    room[3] = static_cast<char>((length >> 24) & 0xFF);
    // Counted as part of the body: it is the value's terminator on the wire.
    *data_.Alloc(1) = '\0';
    // Marking the value closed makes a second EndValue do nothing.
    openValueStart_ = 0;
}

void RpcSendBuffer::Clear() {
    data_.Clear();
    // Clear drops an open value without writing its length, so the next Store starts a fresh body.
    openValueStart_ = 0;
}

}  // namespace clientlib

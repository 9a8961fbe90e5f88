// RpcSendBuffer: builds the body of one RPC message. A body is the message's variables back
// to back, each as
//   name bytes, 0x00, value length L (4 bytes, little-endian), L value bytes, 0x00
// with nothing before, between or after them. A variable with an empty name is a
// positional argument.
//
// A value may be built in place: BeginValue writes the name and leaves room for the length,
// the caller appends the value's bytes to the returned buffer, and the next Store,
// BeginValue or EndValue writes the length. While a value is open the body is not complete;
// whoever sends it calls EndValue first.
//
// Trace ("rpc" level 3 and above): every Store writes "RpcSendBuffer <name> = <value>", the
// value replaced by "<big>" from 110 bytes (at level 9 and above by "<truncated> " and its
// first 40 bytes, escaped). StoreSecret writes "<secret>" instead of the value at every
// level; use it for passwords and answers typed without echo. Values built with BeginValue
// are not traced.
#pragma once

#include <cstdint>

#include "clientlib/support/text_buffer.h"
#include "clientlib/support/text_span.h"

namespace clientlib {

class RpcSendBuffer {
public:
    RpcSendBuffer() = default;
    // Copies the body bytes (a value still open in other is copied open, without its length).
    RpcSendBuffer(const RpcSendBuffer &other) = default;
    RpcSendBuffer &operator=(const RpcSendBuffer &other) = default;

    void Store(const TextSpan &name, const TextSpan &value);
    void Store(const char *name, const char *value) { Store(TextSpan(name), TextSpan(value)); }
    void Store(const char *name, const TextSpan &value) { Store(TextSpan(name), value); }
    // The same bytes on the wire; only the trace differs (see above).
    void StoreSecret(const TextSpan &name, const TextSpan &value);

    // Closes an open value, writes name, 0x00 and room for the length, and returns the body
    // for the caller to append the value's bytes to (Alloc, Extend, Append). The caller must
    // not change anything before the end of the body.
    TextBuffer &BeginValue(const char *name);
    // Writes the open value's length and its terminator; nothing when no value is open.
    void EndValue();
    bool HasOpenValue() const { return openValueStart_ != 0; }

    void Clear();

    const TextBuffer &Data() const { return data_; }
    uint32_t Length() const { return data_.Length(); }

private:
    void Append(const TextSpan &name, const TextSpan &value, bool secret);
    void OpenValue(const TextSpan &name);

    TextBuffer data_;
    // Offset of the open value's first byte, 0 when none is open (a value never starts at 0:
    // at least the name's terminator and the length lie before it).
    uint32_t openValueStart_ = 0;
};

}  // namespace clientlib

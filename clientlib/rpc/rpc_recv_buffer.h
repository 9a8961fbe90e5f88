// RpcRecvBuffer: one received message body taken apart. Parse reads the variables (the
// layout is in rpc_send_buffer.h): named ones into a dictionary, where a lookup finds the
// first of several with one name, and those with an empty name, in order, into the list of
// positional arguments.
//
// Names and values are views into the body, never copies: they stay valid until the body is
// changed (Data(), Reset). The body comes from a peer and has no terminator; Parse reads only
// inside it, whatever it holds, and keeps the variables it read before a fault.
#pragma once

#include <cstdint>
#include <vector>

#include "clientlib/support/copying_var_dict.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/text_buffer.h"

namespace clientlib {

class RpcRecvBuffer {
public:
    RpcRecvBuffer() = default;
    RpcRecvBuffer(const RpcRecvBuffer &) = delete;
    RpcRecvBuffer &operator=(const RpcRecvBuffer &) = delete;

    // The body, for the receiver to fill. Changing it invalidates what Parse found.
    TextBuffer &Data() { return data_; }

    // Fills the dictionary and the argument list from the body. A malformed body adds
    // "RpcTransport: partner is not a Morvanti client/server." to errors and stops there.
    void Parse(ErrorSet &errors);

    VarDict &Vars() { return vars_; }
    int ArgCount() const { return static_cast<int>(args_.size()); }
    // The index-th positional argument; the empty span when out of range.
    TextSpan ArgAt(int index) const;

    // Empties the body, the dictionary and the argument list (storage is kept).
    void Reset();

private:
    TextBuffer data_;
    ReferenceVarDict vars_;
    std::vector<TextSpan> args_;
};

}  // namespace clientlib

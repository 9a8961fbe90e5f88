// RpcServiceHost: what stays the same across the connections of a channel: the endpoint
// made from the port string, the handler tables, and the variables every "protocol"
// message carries.
#pragma once

#include <memory>
#include <vector>

#include "clientlib/net/net_end_point_base.h"
#include "clientlib/rpc/rpc_function.h"
#include "clientlib/rpc/rpc_send_buffer.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/text_span.h"

namespace clientlib {

class RpcServiceHost {
public:
    // How a channel gets its connection.
    enum Mode : int { kAccept = 1, kConnect = 2 };

    // A connecting host with the built-in functions registered.
    RpcServiceHost();
    ~RpcServiceHost();
    RpcServiceHost(const RpcServiceHost &) = delete;
    RpcServiceHost &operator=(const RpcServiceHost &) = delete;

    void SetMode(int mode) { mode_ = mode; }
    int Mode() const { return mode_; }

    // Makes the endpoint the port string names (replacing an earlier one); a bad port string
    // shows when the endpoint is used.
    void SetEndpoint(const TextSpan &port, ErrorSet &errors);
    void SetEndpoint(std::unique_ptr<NetEndPointBase> endpoint) { endpoint_ = std::move(endpoint); }
    NetEndPointBase *Endpoint() { return endpoint_.get(); }

    // Registers a table; it is searched before the ones registered earlier. Not owned: it
    // must outlive the host.
    void AddFunctions(RpcFunctionTable table) { tables_.push_back(table); }
    // The entry named exactly name in the most recently registered table that has one, or
    // none.
    const RpcFunction *FindFunction(const TextSpan &name) const;

    // Appends a variable to every "protocol" message (a second one of a name does not
    // replace the first).
    void AddProtocolValue(const TextSpan &name, const TextSpan &value) { protocolValues_.Store(name, value); }
    const RpcSendBuffer &ProtocolValues() const { return protocolValues_; }

private:
    int mode_ = kConnect;
    std::vector<RpcFunctionTable> tables_;
    std::unique_ptr<NetEndPointBase> endpoint_;
    RpcSendBuffer protocolValues_;
};

}  // namespace clientlib

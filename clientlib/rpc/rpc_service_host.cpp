/*
 * The host starts with the built-in function table registered. Lookups walk the tables from newest
 * to oldest, so a later table shadows an earlier one, including the built-ins.
 */
#include "clientlib/rpc/rpc_service_host.h"

#include "clientlib/net/net_end_point_factory.h"

namespace clientlib {

RpcServiceHost::RpcServiceHost() { AddFunctions(kBuiltInRpcFunctions); }

RpcServiceHost::~RpcServiceHost() = default;

void RpcServiceHost::SetEndpoint(const TextSpan &port, ErrorSet &errors) {
    endpoint_ = CreateEndPoint(port, errors);
}

const RpcFunction *RpcServiceHost::FindFunction(const TextSpan &name) const {
    for (auto t = tables_.rbegin(); t != tables_.rend(); ++t)
        if (const RpcFunction *f = FindInTable(*t, name)) return f;
    return nullptr;
}

}  // namespace clientlib

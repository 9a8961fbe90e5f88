// The functions every service host knows: compression switch, echo, flow control, the
// peer's "protocol" message and the end of a dispatch.
#include <cstdio>

#include "clientlib/rpc/rpc_channel.h"
#include "clientlib/rpc/rpc_counters.h"
#include "clientlib/rpc/rpc_function.h"

namespace clientlib {

namespace {

// The peer compresses from its next message on and expects this side to compress everything
// after "compress2".
void Compress1(RpcChannel &channel, ErrorSet &errors) {
    channel.StartRecvCompression(errors);
    channel.InvokeOne("compress2");
    channel.StartSendCompression(errors);
}

void Compress2(RpcChannel &channel, ErrorSet &errors) { channel.StartRecvCompression(errors); }

void Echo(RpcChannel &channel, ErrorSet &) {
    const TextSpan *arg = channel.Lookup("arg");
    TextSpan text = arg ? *arg : TextSpan();
    std::fwrite(text.Data(), 1, text.Length(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Flush1(RpcChannel &channel, ErrorSet &) {
    channel.CopyReplyVars();
    channel.Invoke("flush2");
}

void Flush2(RpcChannel &channel, ErrorSet &) {
    channel.Acknowledge(channel.Lookup("fseq"), channel.Lookup("rseq"));
}

void Protocol(RpcChannel &channel, ErrorSet &) {
    const TextSpan *level = channel.Lookup("server2");
    if (!level) level = channel.Lookup("server");
    if (!level) return;
    int64_t value = ParseSaturatingDecimal(*level);
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    channel.SetServerProtocol(static_cast<int>(value));
}

void Release(RpcChannel &channel, ErrorSet &) { channel.SetEndDispatch(true); }

}  // namespace

const RpcFunction kBuiltInRpcFunctions[] = {
    {"compress1", Compress1}, {"compress2", Compress2}, {"echo", Echo},
    {"flush1", Flush1},       {"flush2", Flush2},       {"protocol", Protocol},
    {"release", Release},     {"release2", Release},    {nullptr, nullptr},
};

}  // namespace clientlib

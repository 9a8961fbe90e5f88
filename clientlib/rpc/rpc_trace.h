// Trace lines of the "rpc" debug category shared by the message buffers and the channel.
#pragma once

#include "clientlib/support/configurables.h"
#include "clientlib/support/text_span.h"

namespace clientlib {

inline bool RpcTraceOn(int level) { return ConfigValue(DebugRpc) >= level; }

// Values of this many bytes or more are "big": written as "<big>" below level 9 and as
// "<truncated> " plus their first kTruncatedBytes bytes, escaped, from level 9 up.
constexpr uint32_t kBigValue = 110;
constexpr uint32_t kTruncatedBytes = 40;

enum class TracedBuffer { Send, Receive };

// One variable as the buffers trace it: "RpcSendBuffer <name> = <value>\n" (or
// "RpcRecvBuffer ...") from level 3 up. A big value at level 9 and above keeps the " = " on
// the send side and has a single space on the receive side. A secret value is written as
// "<secret>" at every level. Names and values are written by their length, up to a NUL.
void TraceVariable(TracedBuffer buffer, const TextSpan &name, const TextSpan &value, bool secret);

}  // namespace clientlib

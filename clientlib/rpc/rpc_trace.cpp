/*
 * Writes one trace line per buffer variable. The debug level and value size choose between the
 * whole value, "<secret>", "<big>", or an escaped prefix.
 */
#include "clientlib/rpc/rpc_trace.h"

#include "clientlib/support/text_buffer.h"
#include "clientlib/support/text_ops.h"
#include "clientlib/support/trace_output.h"

namespace clientlib {

void TraceVariable(TracedBuffer buffer, const TextSpan &name, const TextSpan &value, bool secret) {
    const char *label = buffer == TracedBuffer::Send ? "RpcSendBuffer" : "RpcRecvBuffer";
    int level = ConfigValue(DebugRpc);
    if (level < 3) return;
    const int nameLength = static_cast<int>(name.Length());
    if (secret) {
        TraceOutput("%s %.*s = <secret>\n", label, nameLength, name.Data());
        return;
    }
    // The secret check comes first, so no level ever shows a secret value. Values under kBigValue
    // bytes print whole from level 3.
    if (value.Length() < kBigValue) {
        TraceOutput("%s %.*s = %.*s\n", label, nameLength, name.Data(), static_cast<int>(value.Length()),
                    value.Data());
        return;
    }
    if (level < 9) {
        TraceOutput("%s %.*s = <big>\n", label, nameLength, name.Data());
        return;
    }
    TextBuffer escaped;
    // Here the value has at least kBigValue bytes, so its first kTruncatedBytes exist. Only that
    // prefix is percent-escaped.
    TextOps::PercentEscape(TextSpan(value.Data(), kTruncatedBytes), escaped, false, false);
    const char *separator = buffer == TracedBuffer::Receive ? " " : " = ";
    TraceOutput("%s %.*s%s<truncated> %.*s\n", label, nameLength, name.Data(), separator,
                static_cast<int>(escaped.Length()), escaped.Data());
}

}  // namespace clientlib

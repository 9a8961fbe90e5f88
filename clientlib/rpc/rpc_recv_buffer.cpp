/*
 * Parses a received body front to back, checking each variable's frame against the body length
 * before taking views into it. Named variables go to the dictionary and empty-named ones to the
 * argument list. On the first bad frame, ReportParseFailure traces the name and overshoot and
 * raises the partner error, and variables already stored stay. Parse and Reset both empty the
 * dictionary and list; only Reset empties the body.
 */
#include "clientlib/rpc/rpc_recv_buffer.h"

#include <cstring>

#include "clientlib/rpc/rpc_trace.h"
#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/trace_output.h"

namespace clientlib {

namespace {

// name: the bytes taken for the failing variable's name; overshoot: how far the variable
// would reach past the end of the body.
void ReportParseFailure(const char *name, size_t nameLength, int64_t overshoot, ErrorSet &errors) {
    // Parse failures are traced only from "rpc" level 3. The overshoot is signed: a missing value
    // terminator inside the body gives 0.
    if (RpcTraceOn(3))
        TraceOutput("Rpc Buffer parse failure %.*s %lld!\n", static_cast<int>(nameLength), name,
                    static_cast<long long>(overshoot));
    errors.Raise(MsgRpc::NotAPartner);
}

}  // namespace

TextSpan RpcRecvBuffer::ArgAt(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= args_.size()) return TextSpan();
    return args_[static_cast<size_t>(index)];
}

void RpcRecvBuffer::Reset() {
    args_.clear();
    vars_.Clear();
    data_.Clear();
}

void RpcRecvBuffer::Parse(ErrorSet &errors) {
    args_.clear();
    vars_.Clear();
    const char *body = data_.Data();
    const size_t end = data_.Length();
    size_t p = 0;
    while (p < end) {
        const char *name = body + p;
        // The search is bounded by the bytes left, so a name without a terminator is never
        // followed past the body.
        const void *terminator = std::memchr(name, '\0', end - p);
        if (!terminator) {
            // At least the name's terminator is missing.
            ReportParseFailure(name, end - p, 1, errors);
            return;
        }
        const size_t nameLength = static_cast<size_t>(static_cast<const char *>(terminator) - name);
        const size_t lengthAt = p + nameLength + 1;
        // This cannot wrap: the terminator lies inside the body, so lengthAt is at most end. For a
        // name ending the body, lengthAt equals end and the reported overshoot is 4.
        if (end - lengthAt < 4) {
            ReportParseFailure(name, nameLength, static_cast<int64_t>(lengthAt + 4 - end), errors);
            return;
        }
        const unsigned char *l = reinterpret_cast<const unsigned char *>(body + lengthAt);
        // The four length bytes are read little-endian, byte by byte, so neither alignment nor
        // host byte order matters.
        const uint32_t valueLength = static_cast<uint32_t>(l[0]) | static_cast<uint32_t>(l[1]) << 8 |
                                     static_cast<uint32_t>(l[2]) << 16 | static_cast<uint32_t>(l[3]) << 24;
        const size_t valueAt = lengthAt + 4;
        // 64-bit: a length near 2^31 must not wrap on a 32-bit size_t either.
        const uint64_t next = static_cast<uint64_t>(valueAt) + valueLength + 1;
        // Three faults are rejected here: a set top bit, a value reaching past the body, or a
        // value not followed by a NUL. Example: an 8-byte variable, then "f", NUL and length
        // 0x80000001. The body ends at 16, the value starts at 14, and next is 2147483664, so the
        // overshoot is 2147483648.
        if ((valueLength & 0x80000000u) || next > end || body[next - 1] != '\0') {
            ReportParseFailure(name, nameLength, static_cast<int64_t>(next) - static_cast<int64_t>(end),
                               errors);
            return;
        }
        TextSpan nameSpan(name, nameLength);
        TextSpan value(body + valueAt, valueLength);
        // An empty name marks a positional argument, and these keep their order in the list.
        if (nameLength > 0) {
            vars_.Store(nameSpan, value);
        } else {
            args_.push_back(value);
        }
        TraceVariable(TracedBuffer::Receive, nameSpan, value, false);
        // Safe to narrow: the check above proved next is at most end.
        p = static_cast<size_t>(next);
    }
}

}  // namespace clientlib

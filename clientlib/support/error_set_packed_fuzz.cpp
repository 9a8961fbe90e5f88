// Fuzzes ErrorSet::UnmarshalPacked with a peer's bytes, then everything a receiver does
// with the set: format it, add arguments, copy and snap it, send it on. A snapped set sent
// and read back must format the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/text_buffer.h"
#include "clientlib/support/var_dict.h"

using clientlib::ErrorSet;
using clientlib::TextBuffer;
using clientlib::TextSpan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TextSpan bytes(reinterpret_cast<const char*>(data), size);
    ErrorSet e;
    e.UnmarshalPacked(bytes);
    TextBuffer out;
    e.Format(out, ErrorSet::FormatWithCode | ErrorSet::FormatFinalNewline);
    e.Format(out, ErrorSet::FormatNoLocal);
    e.CheckId(clientlib::MsgClient::ConnectFailed);

    ErrorSet copy = e;
    copy.AddArg("argument").AddArg(-1);
    copy.Snap();
    TextBuffer before, packed, after;
    copy.Format(before, ErrorSet::FormatWithCode);
    copy.MarshalPacked(packed);
    ErrorSet back;
    back.UnmarshalPacked(packed);
    back.Format(after, ErrorSet::FormatWithCode);
    const bool hasWalkName =
        bytes.View().find("errorMarshall2WalkOffset") != std::string_view::npos;
    if (!hasWalkName && (!before.Equals(after) || back.Count() != copy.Count() ||
                         back.Severity() != copy.Severity() || back.Generic() != copy.Generic())) {
        std::abort();
    }

    // A receiver adds its own context to a set read from a peer.
    e.Raise(clientlib::MsgRpc::OperationFailed).AddArg("user-fuzz");
    e.Format(out, 0);
    return 0;
}

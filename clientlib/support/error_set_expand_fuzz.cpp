// Fuzzes the format expander and the AddArg placeholder scanner with formats a peer sends
// (a format read from the network, or an "lfmt" replacement). Input: variables as
// "name=value" lines up to the first NUL byte, then the format, which is passed as a span
// with no NUL after it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "clientlib/support/error_set.h"
#include "clientlib/support/packed_var_dict.h"
#include "clientlib/support/text_buffer.h"

using clientlib::ErrorSet;
using clientlib::TextBuffer;
using clientlib::TextSpan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    const char* nul = static_cast<const char*>(std::memchr(bytes, 0, size));
    size_t varsLength = nul ? static_cast<size_t>(nul - bytes) : 0;
    const char* format = nul ? nul + 1 : bytes;
    size_t formatLength = size - (nul ? varsLength + 1 : 0);

    clientlib::PackedVarDict vars;
    size_t p = 0;
    while (p < varsLength) {
        const char* line = bytes + p;
        const char* end = static_cast<const char*>(std::memchr(line, '\n', varsLength - p));
        size_t n = end ? static_cast<size_t>(end - line) : varsLength - p;
        const char* eq = static_cast<const char*>(std::memchr(line, '=', n));
        if (eq) {
            vars.Store(TextSpan(line, static_cast<size_t>(eq - line)),
                       TextSpan(eq + 1, n - static_cast<size_t>(eq - line) - 1));
        }
        p += n + 1;
    }

    // The format in a heap block of its exact size: any read past it is caught.
    std::vector<char> exact(format, format + formatLength);
    TextBuffer out;
    ErrorSet::ExpandFormat(out, TextSpan(exact.data(), exact.size()), vars);
    if (out.Data()[out.Length()] != '\0') __builtin_trap();

    // The same text as a raised message: AddArg walks it, Format expands it.
    std::string asCString(format, formatLength);
    ErrorSet e;
    e.Raise(clientlib::MessageId{0x30000000u, asCString.c_str()});
    for (int i = 0; i < 20; ++i) e.AddArg("v");
    e.Vars().Store("lfmt1", TextSpan(exact.data(), exact.size()));
    e.Raise(clientlib::MessageId{0x30000001u, "%lfmt0%"});
    e.Format(out, ErrorSet::FormatWithCode);
    return 0;
}

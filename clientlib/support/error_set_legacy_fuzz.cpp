// Fuzzes ErrorSet::UnmarshalLegacy with a peer's bytes: the rebuilt texts are owned by the
// set and must expand to exactly what was rebuilt (every percent sign was doubled).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/packed_var_dict.h"
#include "clientlib/support/text_buffer.h"

using clientlib::ErrorSet;
using clientlib::TextBuffer;
using clientlib::TextSpan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ErrorSet e;
    e.UnmarshalLegacy(TextSpan(reinterpret_cast<const char*>(data), size));
    if (e.Severity() < 0 || e.Severity() > 4 || e.Count() > ErrorSet::kMaxMessages) std::abort();
    clientlib::PackedVarDict none;
    for (int i = 0; i < e.Count(); ++i) {
        // Undo the doubling by hand and compare with the expander's result.
        const char* f = e.IdAt(i)->format;
        TextBuffer expected;
        for (size_t k = 0; f[k]; ++k) {
            expected.Extend(f[k]);
            if (f[k] == '%') {
                if (f[k + 1] != '%') std::abort();  // a lone percent sign was not doubled
                ++k;
            }
        }
        TextBuffer expanded;
        ErrorSet::ExpandFormat(expanded, TextSpan(f), none);
        if (!expanded.Equals(expected)) std::abort();
    }
    TextBuffer out;
    e.Format(out, ErrorSet::FormatIndent);
    ErrorSet copy = e;
    copy.Raise(clientlib::MsgClient::FatalClientError);
    copy.Snap();
    copy.Format(out, ErrorSet::FormatWithCode);
    return 0;
}

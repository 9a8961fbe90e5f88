// DiffFlags: how a comparison cuts files into units and how it writes the result, parsed
// from the short flag text a server or a user gives ("u", "c5", "lb", "h" ...).
//
// Every character counts on its own and the later letter wins; all digits anywhere in the
// text join into one context count ("c1u2" is the unified form with 12 lines). The text
// comes from a peer, so the count saturates instead of wrapping.
#pragma once

#include <cstdint>

#include "clientlib/support/text_span.h"

namespace clientlib {

enum DiffForm : int32_t {
    NormalForm = 0,
    ContextForm = 1,
    UnifiedForm = 2,
    RcsForm = 3,
    HtmlForm = 4,
    SummaryForm = 5,
};

enum LineMode : int32_t {
    ExactLines = 0,
    WordUnits = 1,
    IgnoreLineEnds = 2,
    IgnoreSpaceChange = 3,
    IgnoreAllSpace = 4,
    TokenUnits = 5,
};

struct DiffFlags {
    // The largest context count the text can give; more digits keep it there.
    static constexpr int32_t kMaxContext = 1 << 30;

    DiffForm form = NormalForm;
    LineMode lineMode = ExactLines;
    int32_t mergeMark = 0;  // 0 none, 1-4 from g, t, x; nothing here reads it
    int32_t context = -1;   // -1: the text held no digit

    // Resets all four fields, then applies the text (empty or absent: all defaults).
    void Parse(const TextSpan &text);
    void Parse(const char *text) { Parse(TextSpan(text)); }

    // The context count the context and unified forms use: 3 when none was given.
    int64_t ContextLines() const { return context < 0 ? 3 : context; }
};

}  // namespace clientlib

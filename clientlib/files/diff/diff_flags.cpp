/*
 * Parses the flag text in one pass. Each letter overwrites the form, the line mode or the merge
 * mark, and every digit extends a single decimal context count.
 */
#include "clientlib/files/diff/diff_flags.h"

namespace clientlib {

void DiffFlags::Parse(const TextSpan &text) {
    // Resetting first means a reused DiffFlags keeps nothing from an earlier text.
    form = NormalForm;
    lineMode = ExactLines;
    mergeMark = 0;
    int64_t count = 0;
    bool sawDigit = false;
    for (uint32_t i = 0; i < text.Length(); ++i) {
        const char c = text[i];
        switch (c) {
            case 'c':
            case 'C':
                form = ContextForm;
                break;
            case 'u':
            case 'U':
                form = UnifiedForm;
                break;
            case 'n':
                form = RcsForm;
                break;
            case 's':
                form = SummaryForm;
                break;
            case 'h':
            case 'H':
                form = HtmlForm;
                // 'h' sets the mode too, so a later 'l', 'b' or 'w' changes only the mode: "hl"
                // stays HtmlForm.
                lineMode = WordUnits;
                break;
            case 'v':
                form = HtmlForm;
                lineMode = TokenUnits;
                break;
            case 'l':
                lineMode = IgnoreLineEnds;
                break;
            case 'b':
                lineMode = IgnoreSpaceChange;
                break;
            case 'w':
                lineMode = IgnoreAllSpace;
                break;
            case 'g':
            case 'G':
                // g after x gives 4, while g alone or repeated gives 1. "gx" goes 1 then 4, and
                // "xg" goes 3 then 4.
                mergeMark = mergeMark == 3 ? 4 : 1;
                break;
            case 'x':
            case 'X':
                mergeMark = mergeMark == 1 ? 4 : 3;
                break;
            case 't':
            case 'T':
                mergeMark = 2;
                break;
            default:
                if (c >= '0' && c <= '9') {
                    sawDigit = true;
                    count = count * 10 + (c - '0');
                    // Clamping after each digit keeps count at most 2^30, so count * 10 + 9 always
                    // fits in int64_t.
                    if (count > kMaxContext) count = kMaxContext;
                }
                break;
        }
    }
    // With no digit, context is -1 and ContextLines falls back to 3. "c0" keeps 0.
    context = sawDigit ? static_cast<int32_t>(count) : -1;
}

}  // namespace clientlib

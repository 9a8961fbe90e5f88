// Pattern text and path from the input: matching must stay inside both, finish in bounded
// time whatever the wildcards, keep every span inside the path, and give exactly the first
// match of the literal backtracking when the inputs are small enough to ask it.
//
// Input: one byte of flags (case modes), one byte for the pattern's length, the pattern, the
// path.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "clientlib/files/map/path_pattern.h"
#include "clientlib/files/map/path_pattern_reference.h"
#include "clientlib/support/case_mode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace clientlib;
    if (size < 2) return 0;
    const int elementMode = data[0] % 3 - 1;
    SetCaseMode(data[0] & 4 ? CaseSensitive : CaseInsensitive);
    size_t patternLength = data[1];
    data += 2;
    size -= 2;
    if (patternLength > size) patternLength = size;
    const size_t pathLength = size - patternLength;
    // Exact-size copies, so that a read past either end is caught.
    std::unique_ptr<char[]> pattern(new char[patternLength ? patternLength : 1]);
    std::unique_ptr<char[]> path(new char[pathLength ? pathLength : 1]);
    std::memcpy(pattern.get(), data, patternLength);
    std::memcpy(path.get(), data + patternLength, pathLength);

    PathPattern p;
    p.Parse(TextSpan(pattern.get(), patternLength), elementMode);
    const bool matched = p.Matches(TextSpan(path.get(), pathLength));
    if (matched) {
        if (p.Spans().size() != static_cast<size_t>(p.WildcardCount())) __builtin_trap();
        for (const auto &s : p.Spans())
            if (s.start > pathLength || s.length > pathLength - s.start) __builtin_trap();
    }
    if (p.WildcardCount() <= 4 && pathLength <= 24) {
        std::vector<PathPattern::Span> spans;
        const bool naive = map_reference::NaiveMatches(p, path.get(), pathLength, &spans);
        if (naive != matched) __builtin_trap();
        for (size_t i = 0; matched && i < spans.size(); ++i)
            if (spans[i].start != p.Spans()[i].start || spans[i].length != p.Spans()[i].length)
                __builtin_trap();
    }
    return 0;
}

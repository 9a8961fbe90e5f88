// The matching rule of PathPattern written out literally, for tests and fuzzing only: the
// fixed prefix, the fixed suffix, then a left-to-right search in which each wildcard takes
// its longest span first and gives back one character at a time, the most recent wildcard
// first. Exponential in the number of wildcards: keep its inputs small.
#pragma once

#include <vector>

#include "clientlib/files/map/path_pattern.h"
#include "clientlib/support/text_ops.h"

namespace map_reference {

using clientlib::PathPattern;

inline bool SameChar(const PathPattern::Element &e, unsigned char c) {
    const unsigned char p = static_cast<unsigned char>(e.ch);
    if (p == c) return true;
    auto lower = [](unsigned char x) { return x >= 'A' && x <= 'Z' ? x + 32 : x; };
    if (e.caseMode == 1) return lower(p) == lower(c);
    if (e.caseMode == 0) return false;
    return clientlib::TextOps::EqualCharByMode(p, c);
}

inline bool IsWild(const PathPattern::Element &e) {
    return e.cls == PathPattern::ClassStar || e.cls == PathPattern::ClassAnyRun ||
           e.cls == PathPattern::ClassPositional;
}

struct Search {
    const std::vector<PathPattern::Element> &e;
    const char *s;
    size_t n;
    std::vector<PathPattern::Span> spans;

    bool From(size_t i, size_t j, size_t wild) {
        const PathPattern::Element &el = e[i];
        if (el.cls == PathPattern::ClassEnd) return j == n;
        if (!IsWild(el))
            return j < n && SameChar(el, static_cast<unsigned char>(s[j])) && From(i + 1, j + 1, wild);
        size_t end = j;
        if (el.cls == PathPattern::ClassAnyRun)
            end = n;
        else
            while (end < n && s[end] != '/') ++end;
        for (size_t len = end - j + 1; len-- > 0;) {
            if (From(i + 1, j + len, wild + 1)) {
                spans[wild] =
                    PathPattern::Span{el.number, static_cast<uint32_t>(j), static_cast<uint32_t>(len)};
                return true;
            }
        }
        return false;
    }
};

// Whether the pattern matches, with the spans of the first match in *spans.
inline bool NaiveMatches(const PathPattern &pattern, const char *path, size_t n,
                         std::vector<PathPattern::Span> *spans) {
    const auto &e = pattern.Elements();
    if (pattern.TooManyWildcards()) return false;
    const size_t prefix = pattern.FixedPrefix();
    if (n < prefix) return false;
    for (size_t i = 0; i < prefix; ++i)
        if (!SameChar(e[i], static_cast<unsigned char>(path[i]))) return false;
    if (pattern.HasWildcards()) {
        const size_t suffix = pattern.FixedSuffix();
        if (n < suffix) return false;
        for (size_t k = 1; k <= suffix; ++k)
            if (!SameChar(e[e.size() - 1 - k], static_cast<unsigned char>(path[n - k]))) return false;
    }
    Search search{e, path, n, std::vector<PathPattern::Span>(pattern.WildcardCount())};
    bool ok = search.From(0, 0, 0);
    if (spans) *spans = search.spans;
    return ok;
}

}  // namespace map_reference

#include "clientlib/files/map/path_pattern.h"

#include <string>

#include "clientlib/support/case_mode.h"
#include "clientlib/support/configurables.h"
#include "clientlib/support/trace_output.h"

namespace clientlib {

namespace {

constexpr uint32_t kUnknown = 0xFFFFFFFFu;

inline unsigned char Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

}  // namespace

void PathPattern::Add(char ch, uint8_t cls, uint8_t number, int caseMode) {
    if (cls == ClassStar || cls == ClassAnyRun || cls == ClassPositional) {
        wildcards_.push_back(static_cast<uint32_t>(elements_.size()));
        runs_.push_back(Run{static_cast<uint32_t>(elements_.size() + 1), 0});
    } else if (cls != ClassEnd) {
        ++runs_.back().length;
    }
    elements_.push_back(Element{ch, cls, number, static_cast<int8_t>(caseMode)});
}

void PathPattern::Parse(const TextSpan &literal, const TextSpan &pattern, int caseMode) {
    elements_.clear();
    runs_.assign(1, Run{0, 0});
    wildcards_.clear();
    spans_.clear();
    for (uint32_t i = 0; i < literal.Length(); ++i)
        Add(literal[i], literal[i] == '/' ? ClassSlash : ClassLiteral, 0, caseMode);
    int stars = 0, anyRuns = 0;
    const char *t = pattern.Data();
    const uint32_t n = pattern.Length();
    for (uint32_t i = 0; i < n;) {
        if (t[i] == '.' && n - i >= 3 && t[i + 1] == '.' && t[i + 2] == '.') {
            // Numbers stay distinct up to the bound; beyond it nothing matches anyway.
            Add('.', ClassAnyRun, static_cast<uint8_t>(20 + anyRuns++ % 236), caseMode);
            i += 3;
        } else if (t[i] == '*') {
            Add('*', ClassStar, static_cast<uint8_t>(10 + stars++ % 246), caseMode);
            ++i;
        } else if (t[i] == '%' && n - i >= 3 && t[i + 1] == '%' && t[i + 2] >= '0' && t[i + 2] <= '9') {
            Add('%', ClassPositional, static_cast<uint8_t>(t[i + 2] - '0'), caseMode);
            i += 3;
        } else {
            Add(t[i], t[i] == '/' ? ClassSlash : ClassLiteral, 0, caseMode);
            ++i;
        }
    }
    Add('\0', ClassEnd, 0, caseMode);
    if (TooManyWildcards() && ConfigValue(DebugMap) >= 1) {
        std::string text = literal.ToString() + pattern.ToString();
        TraceOutput("map: pattern %s has %d wildcards, more than %d: it matches nothing\n", text.c_str(),
                    WildcardCount(), kMaxWildcards);
    }
}

bool PathPattern::RunAt(uint32_t run, uint32_t at) const {
    const Run &r = runs_[run];
    if (r.length > length_ - at) return false;
    const Element *e = &elements_[r.first];
    const unsigned char *s = reinterpret_cast<const unsigned char *>(path_) + at;
    for (uint32_t i = 0; i < r.length; ++i) {
        const unsigned char c = static_cast<unsigned char>(e[i].ch);
        if (c == s[i]) continue;
        const bool fold = e[i].caseMode == 1 || (e[i].caseMode == -1 && fold_);
        if (!fold || Lower(c) != Lower(s[i])) return false;
    }
    return true;
}

// The largest end position of wildcard w's span when it starts at p.
uint32_t PathPattern::Upper(uint32_t w, uint32_t p) const {
    if (elements_[wildcards_[w]].cls == ClassAnyRun) return length_;
    if (!nextSlash_.empty()) return nextSlash_[p];
    uint32_t u = p;
    while (u < length_ && path_[u] != '/') ++u;
    return u;
}

// Wildcard w starts at p: try its spans from the longest down. Every end position q whose
// continuation (After) failed is remembered for w: the continuation depends on w and q
// only, and any continuation that succeeds ends the whole search, so everything tried and
// returned before belongs to the failures. For one upper end u the failures form the range
// [memo, u], because every search from u runs downwards without gaps.
bool PathPattern::Wild(uint32_t w, uint32_t p) {
    const uint32_t u = Upper(w, p);
    uint32_t *low = w == 0 ? nullptr : &memo_[(w - 1) * (static_cast<size_t>(length_) + 1) + u];
    uint32_t q = u;
    if (low && *low != kUnknown) {
        if (*low <= p) return false;
        q = *low - 1;
    }
    for (;;) {
        if (After(w, q)) {
            const Element &e = elements_[wildcards_[w]];
            spans_[w] = Span{e.number, p, q - p};
            return true;
        }
        if (low) *low = q;
        if (q == p) return false;
        --q;
    }
}

// Wildcard w's span ended at q: the run after it, then the next wildcard or the end.
bool PathPattern::After(uint32_t w, uint32_t q) {
    if (!RunAt(w + 1, q)) return false;
    const uint32_t next = q + runs_[w + 1].length;
    if (w + 1 == wildcards_.size()) return next == length_;
    return Wild(w + 1, next);
}

bool PathPattern::Matches(const TextSpan &path) {
    if (TooManyWildcards()) return false;
    path_ = path.Data();
    length_ = path.Length();
    fold_ = GetCaseMode() == CaseInsensitive;
    // The fixed suffix (with wildcards), then the fixed prefix: cheap refusals that the
    // search below would also reach. The suffix goes first because the patterns of one
    // ignore file share their prefix, the file's directory, and differ at the end.
    const uint32_t w = static_cast<uint32_t>(wildcards_.size());
    if (w == 0) return runs_[0].length == length_ && RunAt(0, 0);
    if (FixedSuffix() > length_ || FixedPrefix() > length_ - FixedSuffix()) return false;
    if (!RunAt(w, length_ - FixedSuffix()) || !RunAt(0, 0)) return false;

    spans_.assign(w, Span{0, 0, 0});
    nextSlash_.clear();
    if (w >= 2) {
        const size_t width = static_cast<size_t>(length_) + 1;
        memo_.assign((w - 1) * width, kUnknown);
        bool components = false;
        for (uint32_t i = 1; i < w; ++i) components |= elements_[wildcards_[i]].cls != ClassAnyRun;
        if (components) {
            nextSlash_.resize(width);
            uint32_t next = length_;
            for (uint32_t i = length_ + 1; i-- > 0;) {
                if (i < length_ && path_[i] == '/') next = i;
                nextSlash_[i] = next;
            }
        }
    }
    return Wild(0, FixedPrefix());
}

}  // namespace clientlib

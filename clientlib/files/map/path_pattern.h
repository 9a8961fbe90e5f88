// PathPattern: one pattern of the library's path pattern language (the language of view
// mappings and ignore rules), compiled for matching whole paths.
//
//   "..."      any run of characters, '/' included (class 5; the k-th gets number 20 + k)
//   "*"        any run within one path component (class 4; the k-th gets number 10 + k)
//   "%%n"      a numbered component, n a digit (class 3; number n); it matches as "*" does
//   '/'        a separator (class 2); every other byte, one or two dots and a '%' that does
//              not start "%%n" are literals (class 1)
//
// Matches gives the answer of a left-to-right backtracking search in which every wildcard
// first takes the longest span it can and gives back one character at a time, the most
// recent wildcard first; the spans it records are those of the first assignment that search
// finds. Such a search is exponential in the number of wildcards on some paths
// ("*a*a*a*a*b" against a long run of 'a's), so Matches finds the same first assignment
// with a memo of failed (wildcard, position) states: the work is O(wildcards x path length
// x literal run) at worst and linear in the path for ordinary patterns.
//
// A pattern holds at most kMaxWildcards wildcards. One with more matches nothing; Parse
// says so with a "map" trace line (level 1).
//
// Case: each element compares under its own mode: 0 exact, 1 ASCII letters fold, -1 the
// process-wide CaseMode (folding only under CaseInsensitive, as TextOps::EqualCharByMode).
//
// A PathPattern is used by one thread at a time (Matches keeps its spans and scratch space).
#pragma once

#include <cstdint>
#include <vector>

#include "clientlib/support/text_span.h"

namespace clientlib {

class PathPattern {
public:
    static constexpr int kMaxWildcards = 20;

    enum ElementClass : uint8_t {
        ClassEnd = 0,
        ClassLiteral = 1,
        ClassSlash = 2,
        ClassPositional = 3,
        ClassStar = 4,
        ClassAnyRun = 5,
    };

    struct Element {
        char ch;
        uint8_t cls;
        uint8_t number;   // wildcards only
        int8_t caseMode;  // -1, 0 or 1
    };

    // The text a wildcard took in the last successful match, as offsets into that path.
    struct Span {
        int number;
        uint32_t start;
        uint32_t length;
    };

    PathPattern() { Parse(TextSpan()); }

    // Compiles text; every element gets caseMode.
    void Parse(const TextSpan &text, int caseMode = -1) { Parse(TextSpan(), text, caseMode); }
    // Compiles literal (every byte a literal or '/', whatever it holds) followed by pattern.
    // Used where part of a pattern is a real directory name, whose "*" or "..." must not
    // become wildcards.
    void Parse(const TextSpan &literal, const TextSpan &pattern, int caseMode);

    // Whether the whole path matches. On success Spans() holds one span per wildcard, in
    // pattern order; after a failure its contents are unspecified.
    bool Matches(const TextSpan &path);
    const std::vector<Span> &Spans() const { return spans_; }

    // Derived values.
    const std::vector<Element> &Elements() const { return elements_; }  // ends with ClassEnd
    uint32_t FixedPrefix() const { return runs_.front().length; }
    uint32_t FixedSuffix() const { return runs_.back().length; }
    int WildcardCount() const { return static_cast<int>(wildcards_.size()); }
    bool HasWildcards() const { return !wildcards_.empty(); }
    bool TooManyWildcards() const { return WildcardCount() > kMaxWildcards; }

private:
    // The elements alternate: run 0, wildcard 0, run 1, ..., wildcard W-1, run W, where a run
    // is a (possibly empty) sequence of literal and '/' elements.
    struct Run {
        uint32_t first;
        uint32_t length;
    };

    void Add(char ch, uint8_t cls, uint8_t number, int caseMode);
    bool RunAt(uint32_t run, uint32_t at) const;
    bool Wild(uint32_t w, uint32_t p);
    bool After(uint32_t w, uint32_t q);
    uint32_t Upper(uint32_t w, uint32_t p) const;

    std::vector<Element> elements_;
    std::vector<Run> runs_;
    std::vector<uint32_t> wildcards_;  // element index of each wildcard
    std::vector<Span> spans_;

    // Per Matches call.
    const char *path_ = nullptr;
    uint32_t length_ = 0;
    bool fold_ = false;  // the process-wide mode folds
    std::vector<uint32_t> nextSlash_;
    // memo_[(w - 1) * (length_ + 1) + u]: for wildcard w >= 1 and the upper end u of its
    // span, the lowest q such that every end position in [q, u] is known to fail.
    std::vector<uint32_t> memo_;
};

}  // namespace clientlib

// Test support: appliers written for the tests. ApplyRcs applies the RCS form ("dN C" and
// "aN C" plus C lines, numbered by the original file) as an RCS-style consumer would;
// ApplyUnified applies the unified form. Header-only.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace clientlib::diff_test {

// Splits into lines that keep their LF (the last may lack one).
inline std::vector<std::string> SplitLines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// False when the script is malformed or does not fit the original.
inline bool ApplyRcs(const std::string &original, const std::string &script, std::string *result) {
    const std::vector<std::string> lines = SplitLines(original);
    std::vector<bool> deleted(lines.size() + 1, false);
    std::map<size_t, std::string> after;  // text added after original line N (0: at the start)
    size_t pos = 0;
    while (pos < script.size()) {
        const size_t eol = script.find('\n', pos);
        if (eol == std::string::npos) return false;
        const std::string command = script.substr(pos, eol - pos);
        pos = eol + 1;
        unsigned long n = 0, count = 0;
        char letter = 0;
        if (std::sscanf(command.c_str(), "%c%lu %lu", &letter, &n, &count) != 3) return false;
        if (letter == 'd') {
            if (n == 0 || n + count - 1 > lines.size()) return false;
            for (size_t k = n; k < n + count; ++k) deleted[k] = true;
        } else if (letter == 'a') {
            if (n > lines.size()) return false;
            for (unsigned long k = 0; k < count; ++k) {
                if (pos >= script.size()) return false;
                size_t end = script.find('\n', pos);
                end = end == std::string::npos ? script.size() : end + 1;
                after[n] += script.substr(pos, end - pos);
                pos = end;
            }
        } else {
            return false;
        }
    }
    result->clear();
    if (after.count(0)) *result += after[0];
    for (size_t k = 1; k <= lines.size(); ++k) {
        if (!deleted[k]) *result += lines[k - 1];
        if (after.count(k)) *result += after[k];
    }
    return true;
}

// Applies the unified form (as standard-output mode writes it, exact lines) to original.
// False when a hunk does not fit or its counts are wrong.
inline bool ApplyUnified(const std::string &original, const std::string &patch, std::string *result) {
    const std::vector<std::string> lines = SplitLines(original);
    const std::vector<std::string> body = SplitLines(patch);
    result->clear();
    size_t next = 0;  // the next original line (0-based) not yet used
    size_t i = 0;
    while (i < body.size()) {
        unsigned long lo = 0, lenA = 0, loB = 0, lenB = 0;
        if (std::sscanf(body[i].c_str(), "@@ -%lu,%lu +%lu,%lu @@", &lo, &lenA, &loB, &lenB) != 4)
            return false;
        ++i;
        const size_t start = lenA ? lo - 1 : lo;  // an empty side names the line before it
        if (start < next || start > lines.size()) return false;
        for (; next < start; ++next) *result += lines[next];
        std::vector<std::pair<char, std::string>> entries;
        while (i < body.size() && body[i].compare(0, 2, "@@") != 0) {
            const std::string &l = body[i++];
            if (l.compare(0, 2, "\\ ") == 0) {
                // The marker: the line before it had no line feed of its own.
                if (entries.empty() || entries.back().second.empty() || entries.back().second.back() != '\n')
                    return false;
                entries.back().second.pop_back();
                continue;
            }
            if (l.empty() || l.back() != '\n') return false;
            entries.emplace_back(l[0], l.substr(1));
        }
        unsigned long seenA = 0, seenB = 0;
        for (const auto &e : entries) {
            if (e.first != ' ' && e.first != '-' && e.first != '+') return false;
            if (e.first != '+') {
                if (next >= lines.size() || lines[next] != e.second) return false;
                ++next;
                ++seenA;
            }
            if (e.first != '-') {
                *result += e.second;
                ++seenB;
            }
        }
        if (seenA != lenA || seenB != lenB) return false;
    }
    for (; next < lines.size(); ++next) *result += lines[next];
    return true;
}

}  // namespace clientlib::diff_test

/*
 * Turns ignore-file text into ordered IgnoreEntry lists that a caller matches against paths.
 * IgnoreTextCompiler takes a file's bytes through any number of Feed calls, cuts them into
 * numbered lines and passes each rule line to CompileIgnoreLine; Finish then returns a FileMarker
 * followed by the entries in reverse, so the last line comes first and, within each line, its
 * LineMarker precedes its patterns. CompileIgnoreDefaults builds the same shape for the built-in
 * rules.
 */
#include "clientlib/files/map/ignore_rules.h"

#include <algorithm>
#include <cstring>

#include "clientlib/support/configurables.h"
#include "clientlib/support/text_ops.h"
#include "clientlib/support/trace_output.h"

namespace clientlib {

namespace {

constexpr char kSenseless[] = "### SENSELESS JUXTAPOSITION ";

void ReplaceAllIn(std::string &s, const std::string &from, const std::string &to) {
    // The search resumes after the inserted text, so the replacement itself is never scanned
    // again.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

bool EndsWith(const std::string &s, const char *tail) {
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

void CompileIgnoreLine(int lineNumber, const TextSpan &line, const TextSpan &directory, bool withContents,
                       std::vector<IgnoreEntry> *out) {
    // Inside the line '\' is the separator; it becomes '/' again in every entry.
    std::string l = line.ToString();
    // Both '/' and '\' end up as '\' here, so either can separate names in an ignore line; emit
    // turns them back into '/'.
    std::replace(l.begin(), l.end(), '/', '\\');
    // Such a line gets kSenseless in front of its directory prefix instead of the directory alone,
    // as with "a...b", which then matches neither "a...b" nor "axxb".
    const bool senseless = l.find("*****") != std::string::npos || l.find("...") != std::string::npos;
    const bool negated = !l.empty() && l[0] == '!';
    if (negated) l.erase(0, 1);
    const bool rooted = !l.empty() && l[0] == '\\';
    if (rooted) l.erase(0, 1);

    std::string literal = senseless ? kSenseless : "";
    literal += directory.ToString();
    if (!directory.IsEmpty() && directory[directory.Length() - 1] != '/') literal += '/';

    const size_t afterStars = l.find_first_not_of('*');
    const bool leadingStar = !l.empty() && l[0] == '*';
    std::string a = l;
    std::string b = "...";
    // b matches the rule at any depth below the directory: "k.o" gives ".../k.o"; for a leading
    // star its stars are dropped, so "*.o" gives "....o".
    if (rooted || !leadingStar)
        b += "\\" + l;
    else if (afterStars != std::string::npos)
        b += l.substr(afterStars);
    const bool directoryLine = !l.empty() && l.back() == '\\';
    if (directoryLine) {
        a += "...";
        b += "...";
    }
    // a, anchored at the directory, is needed only when rooted, starless, or holding a '*' after
    // the leading ones; for "*.o" b alone covers every case.
    const bool emitA = rooted || l.find('*') == std::string::npos ||
                       (afterStars != std::string::npos && l.find('*', afterStars) != std::string::npos);
    const bool emitB = !rooted;

    auto emit = [&](std::string pattern) {
        ReplaceAllIn(pattern, "**", "...");
        std::replace(pattern.begin(), pattern.end(), '\\', '/');
        IgnoreEntry e;
        e.kind = IgnoreEntry::Pattern;
        e.negated = negated;
        e.literalLength = static_cast<uint32_t>(literal.size());
        e.text = (negated ? "!" : "") + literal + pattern;
        out->push_back(std::move(e));
    };
    if (emitA) emit(a);
    if (emitB) emit(b);
    // A rule ending in "/" or "**" already reaches into the directory, so no extra "/..." entries
    // are added for it.
    if (!directoryLine && !EndsWith(a, "**")) {
        // The contents of a directory with that name.
        if (withContents && emitA) emit(a + "\\...");
        if (withContents && emitB) emit(b + "\\...");
    }
    IgnoreEntry marker;
    marker.kind = IgnoreEntry::LineMarker;
    marker.text = "#LINE " + std::to_string(lineNumber) + ":" + line.ToString();
    std::replace(marker.text.begin(), marker.text.end(), '\\', '/');
    out->push_back(std::move(marker));
}

std::vector<IgnoreEntry> CompileIgnoreDefaults(const TextSpan &configName) {
    std::vector<IgnoreEntry> lines;
    int n = 0;
    if (!configName.IsEmpty()) {
        std::string line = "**/" + configName.ToString();
        CompileIgnoreLine(++n, TextSpan(line.data(), line.size()), TextSpan(), false, &lines);
    }
    // Only .vzroot also covers what is inside; the configuration name matches just the file
    // itself.
    CompileIgnoreLine(++n, "**/.vzroot", TextSpan(), true, &lines);
    std::vector<IgnoreEntry> list(1);
    list[0].kind = IgnoreEntry::FileMarker;
    list[0].text = "#FILE - defaults";
    // Reversed like a file's lines, so .vzroot (the last line) is checked first.
    list.insert(list.end(), lines.rbegin(), lines.rend());
    return list;
}

IgnoreTextCompiler::IgnoreTextCompiler(const TextSpan &filePath, const TextSpan &directory, size_t maxLine)
    : filePath_(filePath.ToString()), directory_(directory.ToString()), maxLine_(maxLine) {}

void IgnoreTextCompiler::Feed(const char *data, size_t size) {
    while (size > 0) {
        const char *lf = static_cast<const char *>(std::memchr(data, '\n', size));
        const size_t take = lf ? static_cast<size_t>(lf - data) : size;
        if (!cut_) {
            // line_ never grows past maxLine_, so this subtraction cannot wrap; a line that would
            // exceed it is dropped whole, and the rest of its bytes are skipped until the next LF.
            if (take > maxLine_ - line_.Length()) {
                cut_ = true;
                line_.Clear();
            } else {
                line_.Extend(data, take);
            }
        }
        if (!lf) return;
        EndLine();
        data = lf + 1;
        // Only '\n' ends a line, so a CR LF split across two Feed calls still closes one line.
        size -= take + 1;
    }
}

void IgnoreTextCompiler::EndLine() {
    ++lineNumber_;
    if (cut_) {
        if (ConfigValue(DebugMap) >= 1)
            TraceOutput("map: %s: line %d is longer than %zu bytes: skipped\n", filePath_.c_str(),
                        lineNumber_, maxLine_);
        cut_ = false;
        line_.Clear();
        return;
    }
    line_.Terminate();
    TextOps::TrimBlanks(line_);
    if (line_.Length() > 0 && line_[0] != '#') {
        TextSpan text = line_;
        // "\#" keeps a rule that starts with '#', which would otherwise be a comment.
        if (line_.Length() >= 2 && line_[0] == '\\' && line_[1] == '#')
            text = TextSpan(line_.Data() + 1, line_.Length() - 1);
        CompileIgnoreLine(lineNumber_, text, TextSpan(directory_.data(), directory_.size()), true, &entries_);
    }
    line_.Clear();
}

std::vector<IgnoreEntry> IgnoreTextCompiler::Finish() {
    // Flushes a last line with no LF; the counter reset lets the same compiler start another file.
    if (cut_ || line_.Length() > 0) EndLine();
    std::vector<IgnoreEntry> list(1);
    list[0].kind = IgnoreEntry::FileMarker;
    list[0].text = "#FILE " + filePath_;
    list.insert(list.end(), entries_.rbegin(), entries_.rend());
    entries_.clear();
    lineNumber_ = 0;
    return list;
}

}  // namespace clientlib

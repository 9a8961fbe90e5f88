// The ignore-rule compiler: ignore-file text to the entries of an ignore list. Pure: no file
// access, so the rules are table-tested and fuzzed on their own (IgnoreList does the I/O).
//
// Each ignore line becomes up to four path patterns and a "#LINE n:line" marker:
//   - a line with "*****" or "..." makes patterns that start "### SENSELESS JUXTAPOSITION "
//     and so never match;
//   - a leading "!" negates (a match keeps the file) and stays at the front of each pattern;
//   - a leading '/' roots the line at the ignore file's directory; otherwise it applies at
//     any depth below it ("...");
//   - a trailing '/' means a directory: everything below it;
//   - a line that does not end with '/' also covers the contents of a directory of that name;
//   - "**" becomes "...".
// Ignore lines use '/' and '\' alike as the separator. The ignore file's directory is
// different: it is a real path, so every byte of it is taken literally (a '\' or a '*' in a
// directory name stays what it is) and the entry records how many bytes that is.
//
// Ignore files are text written by people and may hold anything. Lines are trimmed of
// spaces; empty lines and lines starting with '#' are skipped; "\#" starts a line with a
// literal '#'; line numbers count every line from 1. A line longer than the reader's limit is
// dropped whole, with a "map" trace line (level 1): a cut-off tail read as a rule of its own
// could ignore everything ("*").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "clientlib/support/text_buffer.h"
#include "clientlib/support/text_span.h"

namespace clientlib {

struct IgnoreEntry {
    enum Kind : uint8_t { Pattern, FileMarker, LineMarker };

    Kind kind = Pattern;
    bool negated = false;  // Pattern: the text starts with '!'
    // Pattern: the bytes after the '!' (if any) that are literal, whatever they hold.
    uint32_t literalLength = 0;
    // As listed: "[!]pattern", "#FILE path" or "#LINE n:line".
    std::string text;

    // Pattern: the pattern without its '!'.
    std::string PatternText() const { return negated ? text.substr(1) : text; }
    // Markers: the text after "#FILE " or "#LINE ".
    std::string MarkerText() const { return text.size() > 6 ? text.substr(6) : std::string(); }
};

// Appends the entries of one ignore line (already trimmed, "\#" resolved), in the order
// they are made: patterns, then the "#LINE" marker. directory is the ignore file's
// directory (empty for rules that apply at any place). withContents false leaves out the
// patterns for the contents of a directory named by the line.
void CompileIgnoreLine(int lineNumber, const TextSpan &line, const TextSpan &directory, bool withContents,
                       std::vector<IgnoreEntry> *out);

// The list every ignore list starts with: "#FILE - defaults", then the reversed entries of
// "**/" + configName (line 1, without the directory-contents patterns; left out when
// configName is empty) and of "**/.vzroot".
std::vector<IgnoreEntry> CompileIgnoreDefaults(const TextSpan &configName);

// Compiles an ignore file's text fed block by block: "#FILE path", then the entries of all
// its lines in reverse order (the last line is tested first; each "#LINE" marker comes just
// before its patterns).
class IgnoreTextCompiler {
public:
    // filePath is what the "#FILE" marker shows; directory as for CompileIgnoreLine.
    IgnoreTextCompiler(const TextSpan &filePath, const TextSpan &directory, size_t maxLine);

    // Lines end at LF (line-end translation, if any, happened before).
    void Feed(const char *data, size_t size);
    // The end of the text; the entries in list order.
    std::vector<IgnoreEntry> Finish();

private:
    void EndLine();

    std::string filePath_;
    std::string directory_;
    size_t maxLine_;
    TextBuffer line_;
    bool cut_ = false;  // the current line passed the limit; the rest of it is skipped
    int lineNumber_ = 0;
    std::vector<IgnoreEntry> entries_;
};

}  // namespace clientlib

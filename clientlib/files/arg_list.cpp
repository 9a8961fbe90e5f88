/*
 * Builds argument vectors and Windows command-line text. ArgList::Text joins arguments quoted by
 * QuoteWindowsArgument, and ForUserProgram wraps a user's program setting in /bin/sh -c.
 * AppendProgram splits a setting into words and adds each one through AppendQuoted.
 */
#include "clientlib/files/arg_list.h"

namespace clientlib {

// Clears out first, so it holds only these arguments; {"prog", "a b", "c"} gives prog "a b" c.
void ArgList::Text(TextBuffer &out) const {
    out.Clear();
    for (size_t i = 0; i < args_.size(); ++i) {
        if (i) out.Extend(' ');
        std::string q = QuoteWindowsArgument(args_[i]);
        out.Append(q.data(), q.size());
    }
    out.Terminate();
}

ArgList ArgList::ForUserProgram(const TextSpan &setting, const ArgList &args) {
    // "sh" becomes $0 of the script, so the added arguments are $1 onward, and "$@" expands each
    // to one word without re-splitting.
    ArgList out{"/bin/sh", "-c", setting.ToString() + " \"$@\"", "sh"};
    for (const std::string &a : args.args_) out.args_.push_back(a);
    return out;
}

void AppendQuoted(TextBuffer &line, const TextSpan &argument) {
    if (!line.IsEmpty()) line.Extend(' ');
    bool quoted = !argument.IsEmpty() && argument[0] == '"';
    if (!quoted) line.Extend('"');
    line.Append(argument);
    if (!quoted) line.Extend('"');
    line.Terminate();
}

void AppendProgram(TextBuffer &line, const TextSpan &text) {
    const char *t = text.Data();
    uint32_t n = text.Length();
    uint32_t split = n;
    // Stops one short of the end because the space must be followed by a character; "vim -f +10"
    // splits at 3, giving "vim" "-f" "+10".
    for (uint32_t i = 0; i + 1 < n; ++i) {
        if (t[i] == ' ' && (t[i + 1] == '-' || t[i + 1] == '+' || t[i + 1] == '/')) {
            split = i;
            break;
        }
    }
    AppendQuoted(line, TextSpan(t, split));
    uint32_t i = split;
    // Runs of spaces separate the later words, so no empty words are appended.
    while (i < n) {
        while (i < n && t[i] == ' ') ++i;
        uint32_t start = i;
        while (i < n && t[i] != ' ') ++i;
        if (i > start) AppendQuoted(line, TextSpan(t + start, i - start));
    }
}

std::string QuoteWindowsArgument(const std::string &argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // The pending backslashes are doubled and one more escapes the quote: a\"b becomes
            // "a\\\"b".
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

}  // namespace clientlib

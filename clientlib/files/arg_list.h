// What a program to run is made of: ArgList, the argument vector handed to the child
// (argv[0] first), and the Windows command-line texts built from arguments and settings.
//
// Safety: the library never splices text into a shell command. A program setting the user
// chose (editor, diff, merge, pager) is a command line by nature and runs through the
// shell as `/bin/sh -c '<setting> "$@"' sh ARGS...` (ForUserProgram): the setting is the
// shell's text, and every argument the library adds reaches the program as an argv entry
// of its own, whatever characters it holds.
//
// The Windows texts (AppendQuoted, AppendProgram, QuoteWindowsArgument, ArgList::Text) are
// pure functions used by the Windows back-end and for messages here.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "clientlib/support/text_buffer.h"
#include "clientlib/support/text_span.h"

namespace clientlib {

class ArgList {
public:
    ArgList() = default;
    ArgList(std::initializer_list<std::string> args) : args_(args) {}

    void Add(const TextSpan &arg) { args_.push_back(arg.ToString()); }
    void Add(const std::string &arg) { args_.push_back(arg); }
    int Count() const { return static_cast<int>(args_.size()); }
    const std::string &operator[](int i) const { return args_[static_cast<size_t>(i)]; }
    const std::vector<std::string> &Args() const { return args_; }

    // The arguments as one Windows command line: joined by single spaces, each quoted as
    // QuoteWindowsArgument does, so that the child's argument parsing gives them back
    // unchanged (also for quotes and backslashes inside an argument).
    void Text(TextBuffer &out) const;

    // The vector that runs a user's program setting with the given arguments:
    // /bin/sh -c '<setting> "$@"' sh args...
    static ArgList ForUserProgram(const TextSpan &setting, const ArgList &args);

private:
    std::vector<std::string> args_;
};

// Appends argument to a Windows command line: a space first when the line is not empty,
// then the argument in double quotes unless it already begins with one.
void AppendQuoted(TextBuffer &line, const TextSpan &argument);

// Appends a program setting (a path followed by options, for example) to a Windows command
// line: the text up to the first space that is followed by '-', '+' or '/' is one quoted
// argument (it may hold spaces, as a folder name can), and each further space-separated
// word is quoted on its own. Without such a space the whole text is one quoted argument.
void AppendProgram(TextBuffer &line, const TextSpan &text);

// One argument quoted for the Windows run-time's command-line parsing: unchanged when it
// has no space, tab, newline or quote and is not empty; otherwise in double quotes, with a
// backslash before each quote and the backslashes before a quote or the closing quote
// doubled.
std::string QuoteWindowsArgument(const std::string &argument);

}  // namespace clientlib

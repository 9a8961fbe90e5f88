/*
 * Classifies each leading argument either as a long option, matched in LongOptionTable against the
 * caller's accepted codes, or as a run of short letters, matched in the flag string. Each accepted
 * option is appended through Record to parallel arrays that FindValue and ItemAt read. Every
 * problem raises a specific message, and then FinishWithError adds the usage and, in help mode,
 * the help texts. Count and position are updated in place, so a later call resumes where this one
 * stopped.
 */
#include "clientlib/support/option_set.h"

#include <cstring>
#include <string>
#include <vector>

#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/long_option_table.h"
#include "clientlib/support/text_ops.h"

namespace clientlib {

namespace {

const char kTrue[] = "true";

bool AnyAccepted(const int32_t *acceptedCodes) { return acceptedCodes && acceptedCodes[0] != 0; }

// A value counts only if it is numeric and parses to zero or more; the tests show both "-3" and
// "1x" rejected.
bool IsCount(const TextSpan &value) { return TextOps::IsNumeric(value) && TextOps::ParseInteger(value) >= 0; }

// The flag-string position of c, or null. A NUL byte inside an argument must not match the
// flag string's terminator, which strchr would report.
const char *FindFlag(const char *flagString, unsigned char c) {
    if (c == 0) return nullptr;
    return std::strchr(flagString, static_cast<char>(c));
}

TextSpan Tail(const TextSpan &arg, uint32_t from) {
    return from >= arg.Length() ? TextSpan() : TextSpan(arg.Data() + from, arg.Length() - from);
}

}  // namespace

// Appends one item to the parallel arrays; at kMaxItems it raises TooManyOptions and records
// nothing. ParseArgs checks the limit itself before each call, so this branch is not reached from
// there.
bool OptionSet::Record(int32_t code, unsigned char subflag, TextSpan value, ErrorSet &errors) {
    if (count_ >= kMaxItems) {
        errors.Raise(MsgSupport::TooManyOptions);
        return false;
    }
    codes_[count_] = code;
    subflags_[count_] = subflag;
    values_[count_] = value;
    ++count_;
    return true;
}

// Raises the caller's usage after the specific error. In help mode it then raises the help text of
// every accepted code, in acceptedCodes order, taking the first table entry with each code.
void OptionSet::FinishWithError(const int32_t *acceptedCodes, const MessageId &usage, ErrorSet &errors) const {
    errors.Raise(usage);
    if (!helpMode_ || !AnyAccepted(acceptedCodes)) return;
    for (const int32_t *code = acceptedCodes; *code; ++code)
        for (const LongOption *e = LongOptionTable(); e->name; ++e)
            if (e->code == *code) {
                errors.Raise(*e->help);
                break;
            }
}

// Loops until an argument is not an option. Each error path returns at once, leaving count and
// args on the failing argument (or on a value argument already taken) and skipping the
// argument-count check at the end.
void OptionSet::ParseArgs(int32_t &count, const TextSpan *&args, const char *flagString,
                          const int32_t *acceptedCodes, int countFlags, const MessageId &usage,
                          ErrorSet &errors) {
    if (!flagString) flagString = "";
    while (count > 0) {
        const TextSpan arg = args[0];
        if (arg.Length() < 2 || arg[0] != '-') break;  // not an option, or a lone "-"

        if (arg[1] == '-') {
            // --name or --name=value; messages name it as "-" + name, which prints "--name".
            const TextSpan body = Tail(arg, 2);
            const void *eq = std::memchr(body.Data(), '=', body.Length());
            const uint32_t nameLength =
                eq ? static_cast<uint32_t>(static_cast<const char *>(eq) - body.Data()) : body.Length();
            const TextSpan name(body.Data(), nameLength);
            const std::string label = "-" + name.ToString();
            const TextSpan labelSpan(label.data(), label.size());

            // Only the first --explain switches help mode on; once it is on, a further --explain
            // is looked up like any other name.
            if (!helpMode_ && name.Equals("explain")) {
                helpMode_ = true;
                --count;
                ++args;
                continue;
            }
            // A match needs the same name, compared case-sensitively, and a code from the caller's
            // list; the same name under an unlisted code is ignored.
            const LongOption *entry = nullptr;
            if (AnyAccepted(acceptedCodes))
                for (const int32_t *code = acceptedCodes; *code && !entry; ++code)
                    for (const LongOption *e = LongOptionTable(); e->name; ++e)
                        if (e->code == *code && name.Equals(e->name)) {
                            entry = e;
                            break;
                        }
            if (!entry) {
                errors.Raise(MsgSupport::InvalidOption).AddArg(labelSpan);
                FinishWithError(acceptedCodes, usage, errors);
                return;
            }
            if (helpMode_) {
                errors.Raise(usage);
                errors.Raise(*entry->help);
                return;
            }
            if (count_ >= kMaxItems) {
                errors.Raise(MsgSupport::TooManyOptions);
                return;
            }
            // An entry with a short letter is recorded under that letter's code, so --force and -f
            // give the same item; only entries without a letter keep their own code.
            const int32_t code = entry->letter ? static_cast<unsigned char>(entry->letter) : entry->code;
            const TextSpan afterEq = eq ? Tail(body, nameLength + 1) : TextSpan();
            TextSpan value(kTrue, 4);
            int used = 1;
            switch (entry->kind) {
            case ':':
            case '#':
                if (eq) {
                    value = afterEq;
                } else if (count > 1) {
                    // The next argument is taken whatever it looks like, even if it starts with a
                    // dash.
                    value = args[1];
                    used = 2;
                } else {
                    errors.Raise(MsgSupport::OptionNeedsArg).AddArg(labelSpan);
                    FinishWithError(acceptedCodes, usage, errors);
                    return;
                }
                if (entry->kind == '#' && !IsCount(value)) {
                    errors.Raise(MsgSupport::OptionNeedsCount).AddArg(labelSpan);
                    FinishWithError(acceptedCodes, usage, errors);
                    return;
                }
                break;
            // An optional value comes only after '='; without one an empty span is recorded and
            // the next argument is left alone.
            case '?':
                value = afterEq;
                break;
            default:
                if (eq) {
                    errors.Raise(MsgSupport::UnexpectedArgs);
                    FinishWithError(acceptedCodes, usage, errors);
                    return;
                }
                break;
            }
            Record(code, 0, value, errors);
            count -= used;
            args += used;
            continue;
        }

        // Short options: walk the letters after the dash.
        bool finished = false;
        for (uint32_t i = 1; i < arg.Length() && !finished; ++i) {
            const unsigned char c = static_cast<unsigned char>(arg[i]);
            const char letter[1] = {static_cast<char>(c)};
            const TextSpan letterSpan(letter, 1);
            const char *flag = FindFlag(flagString, c);
            if (!flag) {
                // The message names the unknown letter and everything after it, so "-Vxyz" with
                // flags "Vh?" records V and then reports "xyz".
                errors.Raise(MsgSupport::InvalidOption).AddArg(Tail(arg, i));
                FinishWithError(acceptedCodes, usage, errors);
                return;
            }
            // In help mode a letter found in the flag string is explained by the accepted entry
            // with the same short letter. With no accepted codes only the usage is raised; with
            // codes but no such entry the letter is reported invalid after the usage.
            if (helpMode_) {
                const LongOption *entry = nullptr;
                if (AnyAccepted(acceptedCodes))
                    for (const int32_t *code = acceptedCodes; *code && !entry; ++code)
                        for (const LongOption *e = LongOptionTable(); e->name; ++e)
                            if (e->code == *code && static_cast<unsigned char>(e->letter) == c) {
                                entry = e;
                                break;
                            }
                errors.Raise(usage);
                if (entry)
                    errors.Raise(*entry->help);
                else if (AnyAccepted(acceptedCodes))
                    errors.Raise(MsgSupport::InvalidOption).AddArg(Tail(arg, i));
                return;
            }
            if (count_ >= kMaxItems) {
                errors.Raise(MsgSupport::TooManyOptions);
                return;
            }
            // This is the byte after the letter in the flag string. At the end of the string it is
            // the NUL, which falls to the boolean case, as does a following letter, so ':' in "p:"
            // also matches as a letter and is recorded as a boolean.
            const char modifier = flag[1];
            unsigned char subflag = 0;
            uint32_t valueFrom = i + 1;
            switch (modifier) {
            case '+':
                // The sub-flag must be in the same argument; "-X" alone fails before the count
                // drops, so the position stays on it.
                if (i + 1 >= arg.Length()) {
                    errors.Raise(MsgSupport::OptionNeedsFlagAndArg).AddArg(letterSpan);
                    FinishWithError(acceptedCodes, usage, errors);
                    return;
                }
                subflag = static_cast<unsigned char>(arg[i + 1]);
                valueFrom = i + 2;
                [[fallthrough]];
            case ':':
            case '#': {
                TextSpan value = Tail(arg, valueFrom);
                if (value.IsEmpty()) {
                    // The value is the next argument. The count drops first, so a missing
                    // value leaves the count at 0 with the position still on this option.
                    if (--count == 0) {
                        errors.Raise(MsgSupport::OptionNeedsArg).AddArg(letterSpan);
                        FinishWithError(acceptedCodes, usage, errors);
                        return;
                    }
                    ++args;
                    value = args[0];
                }
                // A failure here after the value was taken from the next argument leaves the
                // position on that value: "-n", "-3" ends with one argument consumed and one left.
                if (modifier == '#' && !IsCount(value)) {
                    errors.Raise(MsgSupport::OptionNeedsCount).AddArg(letterSpan);
                    FinishWithError(acceptedCodes, usage, errors);
                    return;
                }
                Record(c, subflag, value, errors);
                finished = true;
                break;
            }
            // The rest of the argument, even when empty: "-d", "x" records an empty value and
            // leaves x as an argument.
            case '.':
                Record(c, 0, Tail(arg, i + 1), errors);
                finished = true;
                break;
            default:
                Record(c, 0, TextSpan(kTrue, 4), errors);
                break;
            }
        }
        --count;
        ++args;
    }

    if (helpMode_) {
        FinishWithError(acceptedCodes, usage, errors);
        return;
    }
    const int32_t left = count;
    // Each bit allows one number of remaining arguments, and zero is allowed by either CountNone
    // or CountNoneAsOne. Example: flags 0x01 allow exactly one, so both nothing left and two left
    // fail.
    const bool allowed = (left <= 0 && (countFlags & (CountNone | CountNoneAsOne))) ||
                         (left == 1 && (countFlags & CountOne)) || (left == 2 && (countFlags & CountTwo)) ||
                         (left == 3 && (countFlags & CountThree)) || (left > 3 && (countFlags & CountMore));
    if (!allowed) {
        errors.Raise((countFlags & CountNone) ? MsgSupport::UnexpectedArgs : MsgSupport::WrongArgCount);
        FinishWithError(acceptedCodes, usage, errors);
        return;
    }
    // Reached only with CountNoneAsOne set and CountNone clear: nothing left becomes a count of 1
    // and a null position.
    if (left <= 0 && !(countFlags & CountNone)) {
        count = 1;
        args = nullptr;
    }
}

void OptionSet::ParseArgs(int &count, char **&argv, const char *flagString, int countFlags,
                          const MessageId &usage, ErrorSet &errors) {
    std::vector<TextSpan> spans;
    spans.reserve(count > 0 ? static_cast<size_t>(count) : 0);
    for (int i = 0; i < count; ++i) spans.emplace_back(argv[i]);
    const TextSpan none;
    const TextSpan *base = spans.empty() ? &none : spans.data();
    const TextSpan *position = base;
    int32_t left = count;
    static const int32_t kNoCodes[] = {0};
    ParseArgs(left, position, flagString, kNoCodes, countFlags, usage, errors);
    if (position)
        argv += position - base;
    else
        argv = nullptr;  // CountNoneAsOne
    count = left;
}

// n counts matches down: with n = 1 the first match only decrements it and the second match is
// returned. The subflag is compared as a byte, and 0 selects items without one.
const TextSpan *OptionSet::FindValue(int32_t code, int subflag, int n) const {
    for (int32_t i = 0; i < count_; ++i)
        if (codes_[i] == code && subflags_[i] == static_cast<unsigned char>(subflag) && n-- == 0) return &values_[i];
    return nullptr;
}

}  // namespace clientlib

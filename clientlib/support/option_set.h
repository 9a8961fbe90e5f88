// OptionSet: reads the options at the front of an argument list against a compact flag
// string and records each with its value, in parse order. It stops at the first argument
// that is not an option (or a lone "-", or the first problem) and leaves the count and
// position there, so a caller can parse in several passes, take a command word, and parse
// again; passes over one set accumulate. Problems are raised in an ErrorSet, never thrown.
//
// Flag string: letters, each followed by at most one modifier:
//   (none) boolean, value "true"; letters may be combined (-ab)
//   ':'    value: rest of the argument (-pvalue) or the next argument (-p value)
//   '#'    as ':' and the value must be a non-negative integer
//   '+'    a required sub-flag character, then a value as for ':' (-Xavalue, -Xa value)
//   '.'    the rest of the argument, possibly empty; never the next argument
// Long options (--name, --name=value) come from LongOptionTable() and are accepted only by
// the codes the caller lists. "--explain" switches on help mode, in which the help texts of
// the options are raised instead of the options being recorded.
//
// Lifetime: recorded values point into the caller's argument bytes or into constant text;
// the set owns no text, so the arguments must outlive it.
#pragma once

#include <cstdint>

#include "clientlib/support/error_set.h"
#include "clientlib/support/message_id.h"
#include "clientlib/support/text_span.h"

namespace clientlib {

class OptionSet {
public:
    static constexpr int kMaxItems = 256;

    // Argument-count flags: which numbers of arguments may be left after the options.
    enum : int {
        CountOne = 0x01,
        CountTwo = 0x02,
        CountThree = 0x04,
        CountMore = 0x08,     // more than three
        CountNone = 0x10,
        CountNoneAsOne = 0x20,  // none, and then count = 1 with no argument array
        CountAny = 0x1f,
    };

    // count and args are advanced past what was consumed. acceptedCodes is ended by 0 (null
    // accepts no long option). Success is an ErrorSet in which nothing was raised.
    void ParseArgs(int32_t &count, const TextSpan *&args, const char *flagString,
                   const int32_t *acceptedCodes, int countFlags, const MessageId &usage,
                   ErrorSet &errors);
    // NUL-terminated arguments, no long options accepted; argv is advanced by the number of
    // arguments consumed.
    void ParseArgs(int &count, char **&argv, const char *flagString, int countFlags,
                   const MessageId &usage, ErrorSet &errors);

    // The value of the n-th recorded item with this code and subflag, or null.
    const TextSpan *FindValue(int32_t code, int subflag = 0, int n = 0) const;

    // The recorded items in parse order.
    struct Item {
        int32_t code;
        unsigned char subflag;
        TextSpan value;
    };
    int Count() const { return count_; }
    Item ItemAt(int index) const { return Item{codes_[index], subflags_[index], values_[index]}; }
    bool HelpMode() const { return helpMode_; }

private:
    enum class Step { Continue, Stop };
    bool Record(int32_t code, unsigned char subflag, TextSpan value, ErrorSet &errors);
    void FinishWithError(const int32_t *acceptedCodes, const MessageId &usage, ErrorSet &errors) const;

    int32_t count_ = 0;
    int32_t codes_[kMaxItems] = {};
    unsigned char subflags_[kMaxItems] = {};
    TextSpan values_[kMaxItems];
    bool helpMode_ = false;
};

}  // namespace clientlib

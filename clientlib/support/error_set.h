// ErrorSet: the error accumulator every fallible call of the client library takes instead
// of throwing or returning a code. It holds up to 20 messages (a MessageId each) and the
// named arguments that fill their placeholders, the worst severity seen and the generic
// code of the message that set it. Text is produced only when someone calls Format.
//
//   errors.Raise(MsgSupport::InvalidOption).AddArg(option);
//   if (errors.Failed()) return;
//
// The same sets travel over the protocol: Marshal/UnmarshalDict write and read them as
// dictionary variables ("code0", "fmt0", ...), UnmarshalPacked and UnmarshalLegacy read
// the two byte forms. Bytes given to the Unmarshal functions come from a peer: whatever
// they hold, reading stays inside them and keeps what could be read.
//
// Lifetime: after UnmarshalDict the set reads its arguments from the source dictionary
// (and after UnmarshalPacked its formats may point into the given bytes); that storage
// must stay unchanged while the set is used, or the set is Snap()ped first. Raise on such
// a set snaps it by itself, so arguments are never written into a peer's message.
//
// An ErrorSet is used by one thread at a time. No operation throws.
#pragma once

#include <cstdint>

#include "clientlib/support/message_id.h"
#include "clientlib/support/text_span.h"

namespace clientlib {

class TextBuffer;
class VarDict;

class ErrorSet {
public:
    // Format flags.
    enum : int {
        FormatWithCode = 1,      // "8195:" before each message (the identity)
        FormatIndent = 2,        // a tab before each message
        FormatFinalNewline = 4,  // a line feed after the last message too
        FormatNoLocal = 8,       // ignore "lfmt<n>" replacement formats in the variables
    };
    static constexpr int kMaxMessages = 20;

    ErrorSet() = default;
    ~ErrorSet();
    ErrorSet(const ErrorSet& other);
    ErrorSet& operator=(const ErrorSet& other);
    ErrorSet(ErrorSet&& other) noexcept;
    ErrorSet& operator=(ErrorSet&& other) noexcept;

    // Severity 0; storage is kept for the next Raise.
    void Clear() { severity_ = 0; }

    // Adds a message (the 21st and later replace the 20th) and points the argument cursor
    // at its first placeholder. The set's severity and generic code follow the message
    // when its severity is at least the set's.
    ErrorSet& Raise(const MessageId& id);
    // Gives the next placeholder of the latest message its value (by position; %!name%
    // consumes a value without storing it). Ignored when no placeholder is left.
    ErrorSet& AddArg(TextSpan value);
    ErrorSet& AddArg(const char* value);
    ErrorSet& AddArg(int32_t value);

    int Severity() const { return severity_; }
    int Generic() const { return generic_; }
    bool Failed() const { return severity_ >= SeverityWarning; }
    bool IsEmpty() const { return severity_ == SeverityEmpty; }
    int Count() const;
    // The index-th message, oldest first; none when out of range.
    const MessageId* IdAt(int index) const;
    // True when the set is not empty and its oldest message has id's identity.
    bool CheckId(const MessageId& id) const;
    // The dictionary that holds the arguments (after UnmarshalDict: the source dictionary).
    VarDict& Vars() const;

    // Expands the messages newest first, one line each. An empty set leaves out untouched;
    // an information set appends to out, any other severity replaces its text.
    void Format(TextBuffer& out, int flags = 0) const;

    // Makes the set independent of outside storage (formats copied into the set, outside
    // variables copied into its own dictionary) and drops the argument cursor.
    void Snap();

    // Writes "code<i>", "fmt<i>" and the variables (except "func", "code*", "fmt*") into
    // target. Without keepLiterals the formats lose their %'..'% markers.
    void Marshal(VarDict& target, bool keepLiterals) const;
    // Reads "code<i>"/"fmt<i>" pairs from source; the set then uses source as its
    // variables (see the lifetime note above).
    void UnmarshalDict(VarDict& source);
    // The length-prefixed little-endian byte form.
    void UnmarshalPacked(TextSpan bytes);
    // The older form with decimal texts and two-character placeholders.
    void UnmarshalLegacy(TextSpan bytes);
    // Writes the byte form UnmarshalPacked reads (with the argument cursor's offset as
    // "errorMarshall2WalkOffset" when arguments are pending).
    void MarshalPacked(TextBuffer& out) const;

    // Appends format expanded with vars: %name%, %%, %'literal'%, [before%name%after|other].
    // Malformed constructs end the expansion; the rest is copied unchanged.
    static void ExpandFormat(TextBuffer& out, TextSpan format, VarDict& vars);

    // Printed names of the severities ("empty", "info", "warning", "error", "error");
    // out-of-range values are clamped.
    static const char* SeverityName(int severity);

private:
    struct Detail;
    Detail* Prepare();
    void RaiseNoSnap(const MessageId& id);

    int severity_ = 0;
    int generic_ = 0;
    Detail* detail_ = nullptr;  // created on first Raise or copy; kept until destruction
};

}  // namespace clientlib

// MessageId: one message of a catalogue, a packed numeric code plus the constant format
// text it is printed with. Every failure the client library records in an ErrorSet is a
// MessageId from one of the catalogues in clientlib/support/catalogue/, referred to by name.
//
// Packing of the 32-bit code:
//   bits  0-9   code within the subsystem (0-1023)
//   bits 10-15  subsystem, i.e. the catalogue (0-63)
//   bits 16-23  generic code: the kind of failure callers react to (MessageGeneric)
//   bits 24-27  number of placeholders in the format (documentation only)
//   bits 28-31  severity (MessageSeverity)
// The low 16 bits (subsystem * 1024 + code) are the message's identity: what CheckId
// compares and what FormatWithCode prints.
#pragma once

#include <cstdint>

namespace clientlib {

// Severities; a set whose severity is SeverityWarning or more counts as failed.
enum MessageSeverity : int {
    SeverityEmpty = 0,
    SeverityInfo = 1,
    SeverityWarning = 2,
    SeverityFailed = 3,
    SeverityFatal = 4,
};

// Generic codes: the kind of failure, for callers that react to a class of errors.
enum MessageGeneric : int {
    GenericNone = 0,           // information, help, prompts
    GenericUsage = 1,          // bad usage or syntax
    GenericUnknown = 2,        // not found or not accepted
    GenericContext = 3,        // wrong context for the operation
    GenericIllegal = 4,        // not available or not allowed here
    GenericNotYet = 5,         // a precondition is not met
    GenericEmpty = 17,         // nothing to do, empty result
    GenericFault = 33,         // internal fault
    GenericClient = 34,        // failure on the client side
    GenericAdmin = 35,         // server role or administration
    GenericConfig = 36,        // a requirement of the server is not met
    GenericUpgrade = 37,       // needs a newer client
    GenericComm = 38,          // communication failure
};

// Counts the placeholders of a format the way AddArg consumes them: every %name%
// (including those inside [..] alternatives) counts; %% and %'literal'% do not.
// Saturates at 15, the width of the field.
constexpr int CountFormatPlaceholders(const char* format) {
    int count = 0;
    const char* p = format;
    while (*p) {
        if (*p != '%') {
            ++p;
            continue;
        }
        if (p[1] == '\'') {
            // A literal: skip to the percent sign that closes it.
            const char* q = p + 2;
            while (*q && *q != '%') ++q;
            if (!*q) break;
            p = q + 1;
            continue;
        }
        const char* q = p + 1;
        while (*q && *q != '%') ++q;
        if (!*q) break;
        if (q != p + 1) ++count;
        p = q + 1;
    }
    return count > 15 ? 15 : count;
}

constexpr uint32_t PackMessageCode(int severity, int argCount, int generic, int subsystem,
                                   int code) {
    return (static_cast<uint32_t>(severity & 0xF) << 28) |
           (static_cast<uint32_t>(argCount & 0xF) << 24) |
           (static_cast<uint32_t>(generic & 0xFF) << 16) |
           (static_cast<uint32_t>(subsystem & 0x3F) << 10) | static_cast<uint32_t>(code & 0x3FF);
}

struct MessageId {
    uint32_t code;
    const char* format;  // NUL-terminated; catalogue constants live for the whole run

    constexpr int Severity() const { return static_cast<int>(code >> 28); }
    constexpr int ArgCount() const { return static_cast<int>((code >> 24) & 0xF); }
    constexpr int Generic() const { return static_cast<int>((code >> 16) & 0xFF); }
    constexpr int Subsystem() const { return static_cast<int>((code >> 10) & 0x3F); }
    constexpr int Code() const { return static_cast<int>(code & 0x3FF); }
    constexpr int Identity() const { return static_cast<int>(code & 0xFFFF); }
    // Same subsystem and code; severity, generic and argument count are ignored.
    constexpr bool SameIdentity(const MessageId& other) const {
        return Identity() == other.Identity();
    }
};

// A catalogue entry; the argument count is derived from the format.
constexpr MessageId MakeMessageId(int subsystem, int code, int severity, int generic,
                                  const char* format) {
    return MessageId{PackMessageCode(severity, CountFormatPlaceholders(format), generic,
                                     subsystem, code),
                     format};
}

}  // namespace clientlib

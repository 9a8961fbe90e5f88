/*
 * Tests ErrorSet case by case: raising and argument filling, formatting and the format language,
 * copies and snaps, the dictionary form, and the packed and legacy byte forms, then checks the
 * message catalogues for consistency. Most tests are tables of cases, each run under SCOPED_TRACE
 * so a failure names its case. Byte input for the Unmarshal functions is copied into a vector of
 * exactly its size, so the last input byte is the last byte of the block and a read past it is
 * caught. Expected texts are compared with what FormatErrors returns for the set.
 */
#include "clientlib/support/error_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/copying_var_dict.h"
#include "clientlib/support/packed_var_dict.h"
#include "clientlib/support/text_buffer.h"
#include "testing/error_set_matchers.h"

namespace clientlib {
namespace {

using testing_support::FirstErrorIs;
using testing_support::FormatErrors;

// Builds a test MessageId from a chosen severity, generic code, code and format text; the first
// MakeMessageId argument is the same for every message built here.
constexpr MessageId Msg(int severity, int generic, int code, const char* format) {
    return MakeMessageId(5, code, severity, generic, format);
}

// Puts a NUL after each part, the last one included, which is how the legacy form ends its fields;
// for example {"3", "12"} gives the five bytes "3", NUL, "12", NUL. std::string keeps the embedded
// NULs, so size() counts them.
std::string Legacy(std::initializer_list<std::string> parts) {
    std::string s;
    for (const std::string& p : parts) {
        s += p;
        s.push_back('\0');
    }
    return s;
}

// ---- severity, count, order ----

TEST(ErrorSetRaise, SeverityAndGenericFollowTheWorstLatestMessage) {
    // Each case raises its messages in order and gives the severity and generic the set must end
    // with. A message moves them only when its severity is at least the set's, so a later warning
    // or info leaves an earlier failure in place, while a second failure of equal severity takes
    // over the generic.
    struct Case {
        const char* name;
        std::vector<MessageId> raised;
        int severity;
        int generic;
    } cases[] = {
        {"warning then failure", {Msg(2, 4, 1, "w"), Msg(3, 1, 2, "f")}, 3, 1},
        {"failure then warning", {Msg(3, 1, 2, "f"), Msg(2, 4, 1, "w")}, 3, 1},
        {"two failures: the second's generic", {Msg(3, 1, 2, "f"), Msg(3, 38, 3, "g")}, 3, 38},
        {"info alone", {Msg(1, 0, 4, "i")}, 1, 0},
        {"fatal then info", {Msg(4, 33, 5, "x"), Msg(1, 0, 4, "i")}, 4, 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorSet e;
        for (const MessageId& id : c.raised) e.Raise(id);
        EXPECT_EQ(e.Severity(), c.severity);
        EXPECT_EQ(e.Generic(), c.generic);
        // Failed is expected from severity 2 upward, so a warning already counts as failed.
        EXPECT_EQ(e.Failed(), c.severity >= 2);
        EXPECT_EQ(e.Count(), static_cast<int>(c.raised.size()));
    }
}

TEST(ErrorSetRaise, KeepsTheFirstNineteenAndTheLatest) {
    std::vector<std::string> texts;
    // The texts sit in a vector that outlives the set, so every format pointer handed to Raise
    // stays valid while the set is read.
    for (int i = 0; i < 25; ++i) texts.push_back("m" + std::to_string(i));
    ErrorSet e;
    // Of 25 raises, slots 0 to 18 keep codes 0 to 18, and every raise from the 20th on writes slot
    // 19, so it ends holding code 24.
    for (int i = 0; i < 25; ++i) e.Raise(Msg(3, 1, i, texts[i].c_str()));
    ASSERT_EQ(e.Count(), 20);
    for (int i = 0; i < 19; ++i) EXPECT_EQ(e.IdAt(i)->Code(), i);
    EXPECT_EQ(e.IdAt(19)->Code(), 24);
    // IdAt returns null on both sides of the range.
    EXPECT_EQ(e.IdAt(20), nullptr);
    EXPECT_EQ(e.IdAt(-1), nullptr);
}

TEST(ErrorSetRaise, ClearEmptiesAndTheNextRaiseStartsOver) {
    ErrorSet e;
    e.Raise(MsgSupport::Usage).AddArg("old usage");
    e.Clear();
    EXPECT_TRUE(e.IsEmpty());
    EXPECT_EQ(e.Count(), 0);
    EXPECT_EQ(FormatErrors(e), "");
    // After Clear the next Raise starts from an empty message list, and the "old usage" argument
    // does not come back even though storage was kept.
    e.Raise(MsgSupport::Usage);
    EXPECT_EQ(e.Count(), 1);
    EXPECT_EQ(FormatErrors(e), "Usage: ") << "arguments of the cleared set are gone";
}

TEST(ErrorSetRaise, CheckIdComparesOnlyTheOldestMessageByIdentity) {
    ErrorSet e;
    EXPECT_FALSE(e.CheckId(MsgRpc::PartnerExited));
    // Raise returns the set, so calls chain; PartnerExited is the oldest message here.
    e.Raise(MsgRpc::PartnerExited).Raise(MsgClient::ConnectFailed);
    EXPECT_TRUE(e.CheckId(MsgRpc::PartnerExited));
    EXPECT_FALSE(e.CheckId(MsgClient::ConnectFailed));
    // Severity and generic do not take part.
    MessageId sameIdentity{MsgRpc::PartnerExited.code & 0xFFFF, "other"};
    // An id built from only the low 16 bits of the code, with a different text, still matches, so
    // the identity is the low half of the code.
    EXPECT_TRUE(e.CheckId(sameIdentity));
    e.Clear();
    EXPECT_FALSE(e.CheckId(MsgRpc::PartnerExited));
}

// ---- arguments ----

TEST(ErrorSetAddArg, FillsPlaceholdersByPosition) {
    // Each case raises one message and adds the arguments in order. The expected texts show which
    // constructs take an argument: %name% and %!name% do, while literals, %% and an unclosed
    // placeholder do not. Arguments past the last placeholder are dropped, and %!skip% swallows
    // "gone" so that "here" reaches kept.
    struct Case {
        const char* name;
        const char* format;
        std::vector<const char*> args;
        const char* expected;
    } cases[] = {
        {"two names, a third argument ignored",
         "%file% - symlink at '%dir%', file can't be added.", {"a.c", "lnk", "extra"},
         "a.c - symlink at 'lnk', file can't be added."},
        {"literals and %% take no argument", "%'--x'% %% %a% %'y'% %b%", {"1", "2"},
         "--x % 1 y 2"},
        {"a ! name consumes without storing", "%!skip% %kept%", {"gone", "here"}, " here"},
        {"names in alternatives count", "%a%[ (%b%)]", {"1", "2"}, "1 (2)"},
        {"unclosed placeholder takes nothing", "x %a", {"1"}, "x %a"},
        {"no placeholder", "plain", {"1"}, "plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorSet e;
        e.Raise(Msg(3, 1, 1, c.format));
        for (const char* a : c.args) e.AddArg(a);
        EXPECT_EQ(FormatErrors(e), c.expected);
    }
}

TEST(ErrorSetAddArg, IntegerArgumentsAndSharedNames) {
    ErrorSet e;
    // The integer -42 is stored as its decimal text in the first placeholder, and f.txt goes to
    // the second.
    e.Raise(MsgSupport::ContentTranslationFailed).AddArg(-42).AddArg("f.txt");
    // The only placeholder here is arg, which the first message already stored, so "again -42"
    // shows that the stored value is printed and this argument changes nothing; all messages of a
    // set share one variable dictionary.
    e.Raise(Msg(3, 1, 2, "again %arg%")).AddArg("ignored: arg already stored");
    EXPECT_EQ(FormatErrors(e),
              "again -42\nTranslation of file content failed near line -42 file f.txt");
}

TEST(ErrorSetAddArg, NothingHappensWithoutAPendingMessage) {
    ErrorSet e;
    e.AddArg("x");  // no Raise yet
    EXPECT_TRUE(e.IsEmpty());
    e.Raise(MsgSupport::Usage);
    e.Snap();  // drops the cursor
    // Snap dropped the cursor, so this value goes nowhere and Usage's placeholder prints empty.
    e.AddArg("late");
    EXPECT_EQ(FormatErrors(e), "Usage: ");
}

// ---- formatting ----

TEST(ErrorSetFormat, NewestFirstWithFlags) {
    ErrorSet e;
    e.Raise(MsgSupport::InvalidOption).AddArg("z");
    e.Raise(MsgClient::UnknownFlag);
    struct Case {
        int flags;
        const char* expected;
    } cases[] = {
        {0, "Unknown flag.  Try ? for help.\nInvalid option: -z."},
        {ErrorSet::FormatFinalNewline, "Unknown flag.  Try ? for help.\nInvalid option: -z.\n"},
        {ErrorSet::FormatWithCode, "8195:Unknown flag.  Try ? for help.\n1028:Invalid option: -z."},
        {ErrorSet::FormatIndent | ErrorSet::FormatFinalNewline,
         "\tUnknown flag.  Try ? for help.\n\tInvalid option: -z.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // out starts with text. The set's severity is a failure, so Format replaces that text and
        // "previous" never shows in the expected strings. With FormatWithCode the numbers are the
        // messages' identities, newest first.
        TextBuffer out("previous");
        e.Format(out, c.flags);
        EXPECT_EQ(out.ToString(), c.expected);
    }
}

TEST(ErrorSetFormat, InformationAppendsAndEmptyLeavesOutAlone) {
    TextBuffer out("before: ");
    ErrorSet empty;
    empty.Format(out);
    EXPECT_EQ(out.ToString(), "before: ");
    ErrorSet info;
    info.Raise(MsgTrust::TrustOnlySsl);
    // TrustOnlySsl is an information message, so its text is appended after "before: " instead of
    // replacing it.
    info.Format(out);
    EXPECT_EQ(out.ToString(), "before: Only SSL connections require trust");
}

TEST(ErrorSetFormat, LocalFormatReplacesTheCatalogueText) {
    ErrorSet e;
    e.Raise(MsgSupport::InvalidOption).AddArg("q");
    // lfmt0 belongs to message 0, the oldest. Its replacement text still draws on the stored
    // option argument.
    e.Vars().Store("lfmt0", "Option inconnue : -%option%.");
    EXPECT_EQ(FormatErrors(e), "Option inconnue : -q.");
    EXPECT_EQ(FormatErrors(e, ErrorSet::FormatNoLocal), "Invalid option: -q.");
}

struct ExpandCase {
    const char* name;
    const char* format;
    const char* expected;
};

TEST(ErrorSetExpand, FormatLanguage) {
    // Variables: user=bob, target=host1, empty="", text="vz [-p port]", long name of 70
    // bytes stored under its first 63.
    const std::string longName(70, 'n');
    // Each case expands one format against the fixed variables below; nullptr marks the long-name
    // case, whose format is built at run time. A '[' opens an alternative only when a placeholder
    // follows inside it, and the part is dropped when its variable is absent or empty. '|' gives
    // the text used in that case. A ']' met before the placeholder does not close the alternative,
    // as "[a] %user% [b]" shows.
    ExpandCase cases[] = {
        {"plain", "no constructs", "no constructs"},
        {"variable", "Usage: %text%", "Usage: vz [-p port]"},
        {"absent variable prints nothing", "Usage: %missing%", "Usage: "},
        {"alternative present", MsgServer6::UserLoggedOut.format, "User bob logged out on host host1."},
        {"alternative absent", "User %user% logged out[ on host %nohost%].",
         "User bob logged out."},
        {"alternative empty value", "User %user% logged out[ on host %empty%].",
         "User bob logged out."},
        {"else branch", MsgServer6::ShelvedChangeDeleted.format,
         "Shelved change 7 partially deleted, still contains 3 file(s)."},
        {"else branch taken", "Shelved change %user% [partially deleted %none%.|deleted.]",
         "Shelved change bob deleted."},
        {"literal", MsgOptionHelp::HelpPort.format,
         "--port (-p): specifies the network address of the server."},
        {"literal inside quotes", MsgServer6::UnknownCommand.format,
         "Unknown command.  Try 'vz help' for info."},
        {"literal keeps percent signs", "%'a%b'%!", "a%b!"},
        {"double percent", "50%% done", "50% done"},
        {"lone percent", "50% done", "50% done"},
        {"unclosed literal", "x %user% y %'abc", "x bob y %'abc"},
        {"unclosed variable after one", "%user% and %target", "bob and %target"},
        {"bracket without close", "%user% [x %target% y", "bob [x %target% y"},
        {"brackets without a variable stay", "[a] plain [b|c]", "[a] plain [b|c]"},
        {"a bracket before the variable opens an alternative", "[a] %user% [b]", "a] bob [b"},
        {"name cut to 63 bytes", nullptr, "long"},
        {"empty format", "", ""},
    };
    PackedVarDict vars;
    vars.Store("user", "bob");
    vars.Store("target", "host1");
    vars.Store("empty", "");
    vars.Store("text", "vz [-p port]");
    vars.Store("change", "7");
    vars.Store("count", "3");
    // Stores the variable under the first 63 bytes of the long name. The format below names all 70
    // bytes, and the lookup must still find this entry and print "long".
    vars.Store(std::string(63, 'n').c_str(), "long");
    const std::string longFormat = "%" + longName + "%";
    for (const ExpandCase& c : cases) {
        SCOPED_TRACE(c.name);
        TextBuffer out;
        ErrorSet::ExpandFormat(out, TextSpan(c.format ? c.format : longFormat.c_str()), vars);
        EXPECT_EQ(out.ToString(), c.expected);
    }
}

TEST(ErrorSetExpand, ReadsOnlyTheSpan) {
    // The bytes after the span hold a closing percent sign and more text; the expander must
    // treat the span's end as the end of the format.
    const char bytes[] = "abc %user%% tail";
    PackedVarDict vars;
    vars.Store("user", "bob");
    TextBuffer out;
    // The nine bytes end right after "user", so the closing percent sign lies outside the span;
    // the placeholder counts as unclosed and is copied as plain text.
    ErrorSet::ExpandFormat(out, TextSpan(bytes, 9), vars);  // "abc %user"
    EXPECT_EQ(out.ToString(), "abc %user");
}

// ---- copy and independence ----

TEST(ErrorSetCopy, CopiesEverythingAndCarriesTheCursor) {
    ErrorSet a;
    a.Raise(MsgSupport::InvalidOption).AddArg("x");
    a.Raise(MsgSupport::NoTranslation).AddArg("name");
    // The copy takes the argument cursor as well. a stops on NoTranslation with its value
    // placeholder unfilled; b fills it, and a's stays empty.
    ErrorSet b(a);
    b.AddArg("value");  // continues where a stopped
    EXPECT_EQ(FormatErrors(b), "No Translation for parameter 'name' value 'value'!\nInvalid option: -x.");
    EXPECT_EQ(FormatErrors(a), "No Translation for parameter 'name' value ''!\nInvalid option: -x.");
    EXPECT_EQ(b.Severity(), 3);
    EXPECT_EQ(b.Generic(), 1);

    ErrorSet empty;
    // Assigning an empty set makes b empty.
    b = empty;
    EXPECT_TRUE(b.IsEmpty());
    ErrorSet moved(std::move(a));
    EXPECT_EQ(moved.Count(), 2);
    EXPECT_TRUE(a.IsEmpty());  // NOLINT: a moved-from set is empty
}

// Returns the bytes MarshalPacked writes for e, in the form UnmarshalPacked reads.
std::string PackedBytes(const ErrorSet& e) {
    TextBuffer out;
    e.MarshalPacked(out);
    return out.ToString();
}

TEST(ErrorSetCopy, CopyOfABorrowingSetOutlivesItsBytes) {
    ErrorSet source;
    source.Raise(MsgRpc::TcpConnectFailed).AddArg("server:1666");
    std::string bytes = PackedBytes(source);

    ErrorSet borrowed;
    borrowed.UnmarshalPacked(TextSpan(bytes.data(), bytes.size()));
    // borrowed may point its formats into bytes. The copy, like the Snap and the Raise on the
    // other two sets, must not depend on them.
    ErrorSet copy = borrowed;
    ErrorSet snapped;
    snapped.UnmarshalPacked(TextSpan(bytes.data(), bytes.size()));
    snapped.Snap();
    ErrorSet raised;  // a Raise on a borrowing set snaps it first
    raised.UnmarshalPacked(TextSpan(bytes.data(), bytes.size()));
    raised.Raise(MsgClient::ConnectFailed);
    // Overwriting every byte shows whether any of the three sets still reads from bytes.
    std::fill(bytes.begin(), bytes.end(), 'X');
    EXPECT_EQ(FormatErrors(copy), "TCP connect to server:1666 failed.");
    EXPECT_EQ(FormatErrors(snapped), "TCP connect to server:1666 failed.");
    EXPECT_EQ(FormatErrors(raised),
              "Connect to server failed; check $VZPORT.\nTCP connect to server:1666 failed.");
}

TEST(ErrorSetSnap, OwnedFormatsSurviveGrowthOfTheirBuffer) {
    // Legacy texts are owned by the set; raising catalogue messages and snapping must not
    // leave the older texts pointing into a buffer that was reallocated.
    std::string legacy = Legacy({"3", "1", "1", "0", "0", "16", "disk %s full", "C:"});
    ErrorSet e;
    e.UnmarshalLegacy(TextSpan(legacy.data(), legacy.size()));
    ASSERT_EQ(FormatErrors(e), "disk C: full");
    // Five raises with 200-byte arguments, each followed by Snap, keep growing the set's own
    // storage.
    for (int i = 0; i < 5; ++i) {
        e.Raise(MsgSupport::ConfigurableTooLarge).AddArg(std::string(200, 'c').c_str());
        e.Snap();
    }
    ErrorSet copy = e;
    e.Snap();
    // The last line is the oldest message, the legacy one, and it must still read correctly after
    // all that growth.
    EXPECT_EQ(FormatErrors(e).substr(FormatErrors(e).rfind('\n') + 1), "disk C: full");
    EXPECT_EQ(FormatErrors(copy), FormatErrors(e));
}

// ---- dictionaries ----

TEST(ErrorSetMarshal, WritesCodesFormatsAndFilteredVariables) {
    ErrorSet e;
    e.Raise(MsgSupport::NoConfigToSave);
    e.Raise(MsgSupport::InvalidOption).AddArg("k");
    // func and names beginning with fmt or code are kept out of Marshal's output, even names such
    // as codeword that hold no message; lfmt names pass through.
    e.Vars().Store("func", "client-Message");
    e.Vars().Store("fmtX", "dropped");
    e.Vars().Store("codeword", "dropped");
    e.Vars().Store("lfmt9", "kept");

    CopyingVarDict plain;
    // Without keepLiterals the %'VZCONFIG'% marker in NoConfigToSave comes out as plain text,
    // while %option% stays a placeholder.
    e.Marshal(plain, false);
    EXPECT_EQ(plain.Lookup("code0")->ToString(), std::to_string(static_cast<int32_t>(MsgSupport::NoConfigToSave.code)));
    EXPECT_EQ(plain.Lookup("fmt0")->ToString(), "Can't save in config if VZCONFIG not set.");
    EXPECT_EQ(plain.Lookup("fmt1")->ToString(), "Invalid option: -%option%.");
    EXPECT_EQ(plain.Lookup("option")->ToString(), "k");
    EXPECT_EQ(plain.Lookup("lfmt9")->ToString(), "kept");
    EXPECT_EQ(plain.Lookup("func"), nullptr);
    EXPECT_EQ(plain.Lookup("fmtX"), nullptr);
    EXPECT_EQ(plain.Lookup("codeword"), nullptr);

    // With keepLiterals the literal marker is written unchanged.
    CopyingVarDict literal;
    e.Marshal(literal, true);
    EXPECT_EQ(literal.Lookup("fmt0")->ToString(), "Can't save in config if %'VZCONFIG'% not set.");
}

TEST(ErrorSetMarshal, FatalCodeTravelsAsASignedDecimal) {
    ErrorSet e;
    e.Raise(MsgClient::FatalClientError);
    CopyingVarDict d;
    e.Marshal(d, true);
    // code0 holds the code read as int32_t and written in decimal; UnmarshalDict gets severity 4
    // and the identity back from it.
    EXPECT_EQ(d.Lookup("code0")->ToString(), std::to_string(static_cast<int32_t>(MsgClient::FatalClientError.code)));
    ErrorSet back;
    back.UnmarshalDict(d);
    EXPECT_EQ(back.Severity(), 4);
    EXPECT_TRUE(back.CheckId(MsgClient::FatalClientError));
}

TEST(ErrorSetUnmarshalDict, ReadsConsecutivePairsAndSharesTheSource) {
    CopyingVarDict d;
    // Pairs are read from index 0 upward until one is missing. Index 1 is absent, so the
    // code2/fmt2 pair is never reached.
    d.Store("code0", std::to_string(MsgSupport::Usage.code).c_str());
    d.Store("fmt0", "Usage: %text%");
    d.Store("code2", std::to_string(MsgClient::ConnectFailed.code).c_str());
    d.Store("fmt2", "never read: index 1 is missing");
    d.Store("text", "vz help");
    ErrorSet e;
    e.UnmarshalDict(d);
    EXPECT_EQ(e.Count(), 1);
    // Severity 3 and generic 1 come from Usage's code alone, since only code and fmt entries were
    // stored.
    EXPECT_EQ(e.Severity(), 3);
    EXPECT_EQ(e.Generic(), 1);
    // The set uses d itself as its variables, not a copy.
    EXPECT_EQ(&e.Vars(), &d);
    EXPECT_EQ(FormatErrors(e), "Usage: vz help");
}

TEST(ErrorSetUnmarshalDict, RaiseAfterwardsNeverWritesIntoTheSource) {
    CopyingVarDict d;
    d.Store("code0", std::to_string(MsgRpc::OperationFailed.code).c_str());
    d.Store("fmt0", "Operation '%operation%' failed.");
    d.Store("operation", "user-sync");
    ErrorSet e;
    e.UnmarshalDict(d);
    // This Raise snaps the set first, so it gets its own dictionary with operation copied in, and
    // later arguments such as option land there instead of in d.
    e.Raise(MsgClient::ConnectFailed);
    e.Raise(MsgSupport::InvalidOption).AddArg("Q");
    EXPECT_EQ(d.Lookup("option"), nullptr);
    EXPECT_NE(&e.Vars(), &d);
    // Clearing and rewriting d leaves the set's text unchanged, "user-sync" included.
    d.Clear();
    d.Store("operation", "changed");
    EXPECT_EQ(FormatErrors(e),
              "Invalid option: -Q.\nConnect to server failed; check $VZPORT.\n"
              "Operation 'user-sync' failed.");
}

TEST(ErrorSetUnmarshalDict, SeveritiesOutOfRangeAreClamped) {
    CopyingVarDict d;
    d.Store("code0", "-1");  // every bit set: severity field 15
    d.Store("fmt0", "odd");
    ErrorSet e;
    e.UnmarshalDict(d);
    // The severity field read from all bits set is out of range and ends as 4.
    EXPECT_EQ(e.Severity(), 4);
    EXPECT_STREQ(ErrorSet::SeverityName(e.Severity()), "error");
    // SeverityName clamps on both sides.
    EXPECT_STREQ(ErrorSet::SeverityName(99), "error");
    EXPECT_STREQ(ErrorSet::SeverityName(-3), "empty");
}

// ---- packed form ----

void Put32(std::string& s, uint32_t v) {
    // Appends v as four bytes, least significant first, which is the byte order the packed form
    // uses.
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutBlock(std::string& s, const std::string& b) {
    // A block is its byte count as a four-byte value followed by the bytes, with no terminator
    // added.
    Put32(s, static_cast<uint32_t>(b.size()));
    s += b;
}

TEST(ErrorSetPacked, RoundTripKeepsMessagesVariablesAndPendingArguments) {
    ErrorSet e;
    e.Raise(MsgClient::ConnectFailed);
    // This fills the parameter name only. The value placeholder is still waiting when the set is
    // packed, so the walk offset goes into the bytes.
    e.Raise(MsgSupport::NoTranslation).AddArg("VZUSER");  // value still pending
    std::string bytes = PackedBytes(e);

    ErrorSet back;
    back.UnmarshalPacked(TextSpan(bytes.data(), bytes.size()));
    EXPECT_EQ(back.Severity(), e.Severity());
    EXPECT_EQ(back.Generic(), e.Generic());
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.IdAt(1)->code, MsgSupport::NoTranslation.code);
    // UnmarshalPacked consumes the offset instead of leaving it among the variables.
    EXPECT_EQ(back.Vars().Lookup("errorMarshall2WalkOffset"), nullptr);
    // Fills NoTranslation's value placeholder, which the receiver can only reach through that
    // offset.
    back.AddArg("C3A9");  // the walk offset lets the missing argument follow
    EXPECT_EQ(FormatErrors(back),
              "No Translation for parameter 'VZUSER' value 'C3A9'!\n"
              "Connect to server failed; check $VZPORT.");
}

TEST(ErrorSetPacked, MalformedInputKeepsWhatCouldBeRead) {
    // Builds the layout: severity 3, generic 38, message count 2; then for each message a code, a
    // length-prefixed format and a NUL; then the variables as length-prefixed name and value
    // blocks.
    std::string good;
    Put32(good, 3);
    Put32(good, 38);
    Put32(good, 2);
    Put32(good, MsgRpc::TcpConnectFailed.code);
    PutBlock(good, "TCP connect to %host% failed.");
    good.push_back('\0');
    Put32(good, MsgClient::ConnectFailed.code);
    PutBlock(good, "Connect to server failed; check $VZPORT.");
    good.push_back('\0');
    PutBlock(good, "host");
    PutBlock(good, "srv");

    // A null text means the text is not checked. Cutting at 30 bytes leaves 10 format bytes after
    // the 12-byte header, the 4-byte code and the 4-byte length, hence "TCP connec". A count of
    // 255 reads the host and srv blocks as a third message. Dropping the last two bytes leaves "s"
    // of "srv".
    struct Case {
        const char* name;
        std::string bytes;
        int severity;
        int count;
        const char* text;
    } cases[] = {
        {"complete", good, 3, 2, "Connect to server failed; check $VZPORT.\nTCP connect to srv failed."},
        {"empty input", "", 0, 0, ""},
        {"severity zero", std::string("\0\0\0\0", 4) + good.substr(4), 0, 0, ""},
        {"negative severity", std::string("\xff\xff\xff\xff", 4) + good.substr(4), 0, 0, ""},
        {"huge severity clamped", std::string("\x09\0\0\0", 4) + good.substr(4), 4, 2, nullptr},
        {"count above 20: the variables are read as a third message",
         good.substr(0, 8) + std::string("\xff\0\0\0", 4) + good.substr(12), 3, 3, nullptr},
        {"negative count", good.substr(0, 8) + std::string("\xfe\xff\xff\xff", 4) + good.substr(12), 3, 0, ""},
        {"cut inside the first format", good.substr(0, 30), 3, 1, "TCP connec"},
        {"cut after the first code", good.substr(0, 16), 3, 1, ""},
        {"cut inside the variables", good.substr(0, good.size() - 2), 3, 2, "Connect to server failed; check $VZPORT.\nTCP connect to s failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy in a buffer of its own size, so ASan sees any read past the end.
        std::vector<char> exact(c.bytes.begin(), c.bytes.end());
        ErrorSet e;
        // For empty or rejected input the expected severity 0 shows the stale message is dropped
        // even when nothing could be read.
        e.Raise(MsgSupport::Usage).AddArg("stale");  // replaced by the unmarshal
        e.UnmarshalPacked(TextSpan(exact.data(), exact.size()));
        EXPECT_EQ(e.Severity(), c.severity);
        EXPECT_EQ(e.Count(), c.count);
        if (c.text) {
            EXPECT_EQ(FormatErrors(e), c.text);
        }
    }
}

TEST(ErrorSetPacked, LengthPastTheEndIsCutAndTheFormatCopied) {
    std::string bytes;
    Put32(bytes, 3);
    Put32(bytes, 1);
    Put32(bytes, 1);
    Put32(bytes, MsgSupport::Usage.code);
    // This format length reaches far past the input; only the 13 bytes that remain are taken.
    Put32(bytes, 0x7FFFFFFF);
    bytes += "Usage: %text%";  // no NUL after it: the set must not read on
    std::vector<char> exact(bytes.begin(), bytes.end());
    ErrorSet e;
    e.UnmarshalPacked(TextSpan(exact.data(), exact.size()));
    ASSERT_EQ(e.Count(), 1);
    // Overwriting the input checks that the format was copied into the set; %text% has no value,
    // so only "Usage: " prints.
    std::fill(exact.begin(), exact.end(), 'Z');
    EXPECT_EQ(FormatErrors(e), "Usage: ");
}

// ---- legacy form ----


TEST(ErrorSetLegacy, ReconstructsTextsFromTwoCharacterPlaceholders) {
    // Message 0 at offset 0: "File %s: %d%% done" with "a.c" and "50".
    // Message 1 at offset 30: "only %s and %s" with one argument: substitution stops.
    std::string block = Legacy({"File %s: %d%% done", "a.c", "50"});
    // Pads message 0's strings with NULs so that message 1 starts at offset 30 of the block.
    block.resize(30, '\0');
    block += Legacy({"only %s and %s", "one"});
    // Header: severity 3, generic 300, two messages with the fields "7","0" and "8","30" (the
    // second of each is the block offset), then the block's length.
    std::string bytes = Legacy({"3", "300", "2", "7", "0", "8", "30", std::to_string(block.size())}) + block;
    std::vector<char> exact(bytes.begin(), bytes.end());
    ErrorSet e;
    e.UnmarshalLegacy(TextSpan(exact.data(), exact.size()));
    ASSERT_EQ(e.Count(), 2);
    EXPECT_EQ(e.Severity(), 3);
    EXPECT_EQ(e.Generic(), 300 & 0xFF) << "the generic code is the field's low byte";
    // The rebuilt code puts severity 3 in the top four bits and 44, the low byte of the generic,
    // in bits 16 to 23.
    EXPECT_EQ(e.IdAt(0)->code, (3u << 28) | (44u << 16));
    // %s and %d take the strings that follow the format, in order, and the existing %% stays
    // doubled. In message 1 the second %s has no string left, so it is stored as %%s and prints as
    // %s.
    EXPECT_STREQ(e.IdAt(0)->format, "File a.c: 50%% done");
    EXPECT_STREQ(e.IdAt(1)->format, "only one and %%s");
    EXPECT_EQ(FormatErrors(e), "only one and %s\nFile a.c: 50% done");
}

TEST(ErrorSetLegacy, MalformedInputKeepsWhatCouldBeRead) {
    std::string block = Legacy({"text %s", "arg"});
    // Across these cases, a severity that cannot be read or is 0 leaves the set empty, and a bad
    // offset gives an empty message text. Lengths past the end are cut to the input, and a count
    // that is negative or has no message fields gives no messages while the severity stays.
    struct Case {
        const char* name;
        std::string bytes;
        int severity;
        int count;
        const char* text;
    } cases[] = {
        {"complete", Legacy({"2", "4", "1", "0", "0", "12"}) + block, 2, 1, "text arg"},
        {"severity without NUL", "3", 0, 0, ""},
        {"severity 0", Legacy({"0", "4", "1"}), 0, 0, ""},
        {"severity 77 clamped", Legacy({"77", "4", "1", "0", "0", "12"}) + block, 4, 1, "text arg"},
        {"huge generic", Legacy({"3", "99999999999999999999", "1", "0", "0", "12"}) + block, 3, 1, "text arg"},
        {"offset past the block", Legacy({"3", "1", "1", "0", "500", "12"}) + block, 3, 1, ""},
        {"negative offset", Legacy({"3", "1", "1", "0", "-4", "12"}) + block, 3, 1, ""},
        {"block length past the end", Legacy({"3", "1", "1", "0", "0", "4000000000"}) + block, 3, 1, "text arg"},
        {"block cut inside the argument", Legacy({"3", "1", "1", "0", "0", "12"}) + block.substr(0, 9), 3, 1, "text a"},
        {"format without NUL", Legacy({"3", "1", "1", "0", "0", "7"}) + "text %s", 3, 1, "text %s"},
        {"missing message header", Legacy({"3", "1", "5", "0"}), 3, 0, ""},
        {"count -1", Legacy({"3", "1", "-1", "12"}) + block, 3, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> exact(c.bytes.begin(), c.bytes.end());
        ErrorSet e;
        e.UnmarshalLegacy(TextSpan(exact.data(), exact.size()));
        EXPECT_EQ(e.Severity(), c.severity);
        EXPECT_EQ(e.Count(), c.count);
        EXPECT_EQ(FormatErrors(e), c.text);
    }
}

// ---- catalogues ----

TEST(MessageCatalogues, IdentitiesAndTextsAreUnique) {
    // Gathers every message of every catalogue into one list.
    std::vector<const MessageId*> all;
    for (const MessageCatalogue& c : kAllCatalogues) {
        for (const MessageId* id = c.begin; id != c.end; ++id) all.push_back(id);
    }
    // Each message must have a severity from 1 to 4, be found again by its own identity, and
    // differ from every later message in both identity and text; the pairwise loop is quadratic in
    // the number of messages.
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_GE(all[i]->Severity(), 1) << all[i]->format;
        EXPECT_LE(all[i]->Severity(), 4) << all[i]->format;
        EXPECT_EQ(FindCatalogueMessage(all[i]->Identity()), all[i]) << all[i]->format;
        for (size_t j = i + 1; j < all.size(); ++j) {
            EXPECT_NE(all[i]->Identity(), all[j]->Identity()) << all[i]->format << " / " << all[j]->format;
            EXPECT_STRNE(all[i]->format, all[j]->format);
        }
    }
    // Identity 0 matches no message.
    EXPECT_EQ(FindCatalogueMessage(0), nullptr);
}

TEST(MessageCatalogues, PackingMatchesTheKnownCodes) {
    // Each case pins a catalogue entry's full 32-bit code and its identity, the low 16 bits; for
    // example 0x1EA0 is 7840, written as 7 * 1024 + 672.
    struct Case {
        MessageId id;
        uint32_t code;
        int identity;
    } cases[] = {
        {MsgClient::ConnectFailed, 0x30262001u, 8193},
        {MsgClient::UnknownFlag, 0x30012003u, 8195},
        {MsgSupport::NoTranslation, 0x22040401u, 1025},
        {MsgSupport::RequiredParameter, 0x41210409u, 1033},
        {MsgRpc::HostKeyUnknown, 0x33260C30u, 3120},
        {MsgServer7::AddressWithoutPort, 0x31011EA0u, 7 * 1024 + 672},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.format);
        EXPECT_EQ(c.id.code, c.code);
        EXPECT_EQ(c.id.Identity(), c.identity);
    }
}

}  // namespace
}  // namespace clientlib

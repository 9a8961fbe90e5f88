/*
 * Table-driven gtest checks of OptionSet. Each case wraps its arguments in Args and runs one or
 * more Parse passes that share a Parsed state. It then compares the arguments consumed, the count
 * left, the recorded items as rendered by Recorded, and the raised messages in raising order.
 * Short forms, accumulating passes, the item limit, the trust command's long options, help mode
 * and the char** form are covered in turn.
 */
#include "clientlib/support/option_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "clientlib/support/long_option_table.h"
#include "clientlib/support/text_buffer.h"

namespace clientlib {
namespace {

// It has no placeholders, so it prints unchanged as the last line of most expectations.
constexpr MessageId kUsage = MakeMessageId(1, 1000, SeverityFailed, GenericUsage, "Usage: cmd [opts]");
// These are the trust command's codes (value, delete, status, yes, no, force, replacement); their
// order here is the order in which help mode lists the help texts.
const int32_t kTrustCodes[] = {1169, 100, 1119, 1167, 1168, 102, 1170, 0};
const int32_t kNoCodes[] = {0};
const int32_t kYesOnly[] = {1167, 0};

// The raised messages, oldest first, each expanded with its arguments.
std::vector<std::string> Messages(const ErrorSet &errors) {
    // Reversing the formatted lines gives raising order, so a specific error comes before the
    // usage that FinishWithError raises after it.
    TextBuffer text;
    errors.Format(text, ErrorSet::FormatFinalNewline);
    std::vector<std::string> lines;
    std::istringstream in(text.ToString());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::reverse(lines.begin(), lines.end());
    return lines;
}

// Arguments with a trailing byte after each span, so code that reads past a span's length
// is caught.
struct Args {
    // The guard byte is appended to every string before any span is taken, because growing a
    // string may move its bytes; the vector is not resized afterwards, so the spans stay valid.
    explicit Args(std::vector<std::string> args) : storage(std::move(args)) {
        for (std::string &s : storage) s.push_back('@');
        for (std::string &s : storage) spans.emplace_back(s.data(), s.size() - 1);
    }
    std::vector<std::string> storage;
    std::vector<TextSpan> spans;
};

// This state is shared by successive passes: consumed indexes the argument spans, and left is the
// count the last pass left.
struct Parsed {
    OptionSet options;
    ErrorSet errors;
    int32_t left = 0;
    int consumed = 0;
    bool argsNull = false;
};

// The count is recomputed from consumed, so a second call on the same Parsed resumes after the
// first pass. When the position comes back null (CountNoneAsOne), consumed is kept and argsNull is
// set.
void Parse(Parsed &p, Args &a, const char *flags, const int32_t *codes = kNoCodes, int countFlags = 0x1f) {
    p.left = static_cast<int32_t>(a.spans.size()) - p.consumed;
    const TextSpan *pos = a.spans.data() + p.consumed;
    p.options.ParseArgs(p.left, pos, flags, codes, countFlags, kUsage, p.errors);
    p.argsNull = pos == nullptr;
    if (pos) p.consumed = static_cast<int>(pos - a.spans.data());
}

// "letter[subflag]=value;" per recorded item, in order; codes above 255 as numbers.
std::string Recorded(const OptionSet &o) {
    std::string out;
    for (int i = 0; i < o.Count(); ++i) {
        const OptionSet::Item item = o.ItemAt(i);
        out += item.code < 256 ? std::string(1, static_cast<char>(item.code)) : std::to_string(item.code);
        if (item.subflag) out += static_cast<char>(item.subflag);
        out += "=" + item.value.ToString() + ";";
    }
    return out;
}

std::string Value(const OptionSet &o, int32_t code, int subflag = 0, int n = 0) {
    const TextSpan *v = o.FindValue(code, subflag, n);
    return v ? v->ToString() : "<none>";
}

TEST(OptionSet, ShortOptionForms) {
    struct Case {
        const char *name;
        std::vector<std::string> args;
        const char *flags;
        int countFlags;
        int consumed;           // arguments consumed
        int left;               // count afterwards
        std::string recorded;   // "letter=value;" per recorded item, in order
        std::vector<std::string> messages;
    };
    // Worked cases: "-Vxyz" records V, then x is unknown, so the message names "xyz" and the
    // position stays on the argument (0 consumed, 1 left). For "-n", "-3" the value is taken
    // before it is rejected, leaving 1 consumed and 1 left. For "-:" the colon is found in "p:"
    // and, with a NUL after it, is a boolean. Errors return before the count check, so "unknown
    // letter" with 0x01 raises no count message.
    const Case cases[] = {
        {"value in next argument", {"-p", "host:1666", "diff"}, "p:u:C:c:Q:", 0x1f, 2, 1, "p=host:1666;", {}},
        {"value in same argument", {"-phost:1666", "diff"}, "p:u:C:c:Q:", 0x1f, 1, 1, "p=host:1666;", {}},
        {"missing value", {"-p"}, "p:u:C:c:Q:", 0x1f, 0, 0, "",
         {"Option: -p needs argument.", "Usage: cmd [opts]"}},
        {"unknown letter", {"-x", "diff"}, "Vh?", 0x01, 0, 2, "",
         {"Invalid option: -x.", "Usage: cmd [opts]"}},
        {"unknown letter names the rest", {"-Vxyz"}, "Vh?", 0x1f, 0, 1, "V=true;",
         {"Invalid option: -xyz.", "Usage: cmd [opts]"}},
        {"combined booleans", {"-Vh", "x"}, "Vh?", 0x01, 1, 1, "V=true;h=true;", {}},
        {"stops at non-option", {"-V", "diff", "-h"}, "Vh?", 0x1f, 1, 2, "V=true;", {}},
        {"stops at lone dash", {"-", "-V"}, "Vh?", 0x1f, 0, 2, "", {}},
        {"empty argument stops", {"", "-V"}, "Vh?", 0x1f, 0, 2, "", {}},
        {"colon as letter", {"-:", "x"}, "p:", 0x1f, 1, 1, ":=true;", {}},
        {"value after boolean letters", {"-Vpvalue"}, "Vp:", 0x1f, 1, 0, "V=true;p=value;", {}},
        {"value may look like an option", {"-p", "-V"}, "p:V", 0x1f, 2, 0, "p=-V;", {}},
        {"empty value from next argument", {"-c", ""}, "c:f", 0x1f, 2, 0, "c=;", {}},
        {"count value", {"-n12"}, "n#", 0x1f, 1, 0, "n=12;", {}},
        {"count value next", {"-n", "0"}, "n#", 0x1f, 2, 0, "n=0;", {}},
        {"negative count", {"-n", "-3"}, "n#", 0x1f, 1, 1, "",
         {"Option: -n needs a non-negative integer argument.", "Usage: cmd [opts]"}},
        {"non-numeric count", {"-n1x"}, "n#", 0x1f, 0, 1, "",
         {"Option: -n needs a non-negative integer argument.", "Usage: cmd [opts]"}},
        {"subflag and value", {"-Xavalue"}, "X+", 0x1f, 1, 0, "Xa=value;", {}},
        {"subflag, value next", {"-Xa", "v"}, "X+", 0x1f, 2, 0, "Xa=v;", {}},
        {"subflag missing", {"-X"}, "X+", 0x1f, 0, 1, "",
         {"Option: -X needs a flag and an argument.", "Usage: cmd [opts]"}},
        {"subflag without value", {"-Xa"}, "X+", 0x1f, 0, 0, "",
         {"Option: -X needs argument.", "Usage: cmd [opts]"}},
        {"dot takes rest", {"-dabc", "x"}, "d.", 0x1f, 1, 1, "d=abc;", {}},
        {"dot takes empty rest, never next", {"-d", "x"}, "d.", 0x1f, 1, 1, "d=;", {}},
        {"wrong count", {"-V"}, "Vh?", 0x01, 1, 0, "V=true;",
         {"Missing/wrong number of arguments.", "Usage: cmd [opts]"}},
        {"two left with exactly one", {"a", "b"}, "Vh?", 0x01, 0, 2, "",
         {"Missing/wrong number of arguments.", "Usage: cmd [opts]"}},
        {"unexpected when none allowed", {"a"}, "Vh?", 0x10, 0, 1, "",
         {"Unexpected arguments.", "Usage: cmd [opts]"}},
        {"exactly three", {"a", "b", "c"}, "", 0x04, 0, 3, "", {}},
        {"more than three", {"a", "b", "c", "d"}, "", 0x08, 0, 4, "", {}},
        {"nothing at all", {}, "", 0x10, 0, 0, "", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Args a(c.args);
        Parsed p;
        Parse(p, a, c.flags, kNoCodes, c.countFlags);
        EXPECT_EQ(p.consumed, c.consumed);
        EXPECT_EQ(p.left, c.left);
        EXPECT_EQ(Recorded(p.options), c.recorded);
        EXPECT_EQ(Messages(p.errors), c.messages);
    }
}

// The first pass takes -p one, -u bob and -pTwo (5 arguments) and stops at submit. The second
// pass, with other flags, stops on submit at once, so consumed stays 5 and the three remaining
// arguments satisfy 0x1f. Both -p values are kept in order, and n selects between them.
TEST(OptionSet, PassesAccumulateAndFindValueCountsOccurrences) {
    // The front end's passes: connection options, then help/version, then the options again.
    Args a({"-p", "one", "-u", "bob", "-pTwo", "submit", "-c", "12"});
    Parsed p;
    Parse(p, a, "p:u:C:c:Q:");
    EXPECT_EQ(p.consumed, 5);
    Parse(p, a, "Vh?", kNoCodes, 0x1f);
    EXPECT_EQ(p.consumed, 5);
    EXPECT_TRUE(p.errors.IsEmpty());
    EXPECT_EQ(Value(p.options, 'p'), "one");
    EXPECT_EQ(Value(p.options, 'p', 0, 1), "Two");
    EXPECT_EQ(Value(p.options, 'p', 0, 2), "<none>");
    EXPECT_EQ(Value(p.options, 'u'), "bob");
    EXPECT_EQ(Value(p.options, 'p', 'a'), "<none>");
    EXPECT_EQ(Value(p.options, 'h'), "<none>");
    // Recorded values are spans into the arguments, not copies.
    EXPECT_EQ(p.options.FindValue('u')->Data(), a.storage[3].data());
}

// The argument is '-', 'V', NUL, 'h': V is recorded, the NUL is not taken for the flag string's
// terminator, and it is reported as an invalid option followed by the usage, with nothing
// consumed.
TEST(OptionSet, NulByteNeverMatchesTheFlagStringEnd) {
    std::string arg("-V\0h", 4);
    arg[2] = '\0';
    Args a({arg});
    Parsed p;
    Parse(p, a, "Vh?");
    EXPECT_EQ(Recorded(p.options), "V=true;");
    ASSERT_EQ(Messages(p.errors).size(), 2u);
    EXPECT_EQ(Messages(p.errors)[1], "Usage: cmd [opts]");
    EXPECT_EQ(p.consumed, 0);
}

// Of 257 "-V" arguments the first 256 are recorded. The limit check before the next one stops
// parsing with TooManyOptions alone, with no usage message, and leaves the position on the 257th
// argument.
TEST(OptionSet, TooManyOptionsIsRaisedAloneAtTheLimit) {
    std::vector<std::string> many(OptionSet::kMaxItems + 1, "-V");
    many.push_back("rest");
    Args a(many);
    Parsed p;
    Parse(p, a, "V");
    EXPECT_EQ(p.options.Count(), OptionSet::kMaxItems);
    EXPECT_EQ(Messages(p.errors), std::vector<std::string>{"Too many options on command!"});
    EXPECT_EQ(p.errors.Severity(), SeverityFatal);
    EXPECT_EQ(p.consumed, OptionSet::kMaxItems);

    // A further pass over a full set stops at once as well.
    Args b({"-pvalue"});
    Parsed q;
    // Fills q to the limit one pass at a time; consumed is reset because each pass uses a new
    // one-argument Args.
    for (int i = 0; i < OptionSet::kMaxItems; ++i) {
        Args one({"-V"});
        Parse(q, one, "V");
        q.consumed = 0;
    }
    Parse(q, b, "p:");
    EXPECT_EQ(Messages(q.errors), std::vector<std::string>{"Too many options on command!"});
}

TEST(OptionSet, LongOptionsOfTheTrustCommand) {
    struct Case {
        const char *name;
        std::vector<std::string> args;
        const int32_t *codes;
        int consumed;
        std::string recorded;
        std::vector<std::string> messages;
    };
    // The trust letters are value i, delete d, status l, yes y, no n, force f and replacement r,
    // so items print under these letters. "--" has an empty name, which matches no entry and
    // prints as "--". The empty flag string makes -f invalid even though --force has that letter.
    // With kYesOnly, --yes is recorded before --force fails, leaving 1 consumed.
    const Case cases[] = {
        {"value with equals", {"--value=abc", "x"}, kTrustCodes, 1, "i=abc;", {}},
        {"value next", {"--value", "abc"}, kTrustCodes, 2, "i=abc;", {}},
        {"value empty after equals", {"--value="}, kTrustCodes, 1, "i=;", {}},
        {"value missing", {"--value"}, kTrustCodes, 0, "",
         {"Option: --value needs argument.", "Usage: cmd [opts]"}},
        {"booleans record their letters", {"--delete", "--status", "--yes", "--no", "--force", "--replacement"},
         kTrustCodes, 6, "d=true;l=true;y=true;n=true;f=true;r=true;", {}},
        {"boolean with a value", {"--force=1"}, kTrustCodes, 0, "", {"Unexpected arguments.", "Usage: cmd [opts]"}},
        {"unknown name", {"--frob"}, kTrustCodes, 0, "", {"Invalid option: --frob.", "Usage: cmd [opts]"}},
        {"case-sensitive", {"--Force"}, kTrustCodes, 0, "", {"Invalid option: --Force.", "Usage: cmd [opts]"}},
        {"not accepted by the caller", {"--force"}, kNoCodes, 0, "", {"Invalid option: --force.", "Usage: cmd [opts]"}},
        {"only some codes accepted", {"--yes", "--force"}, kYesOnly, 1, "y=true;",
         {"Invalid option: --force.", "Usage: cmd [opts]"}},
        {"bare double dash", {"--", "x"}, kTrustCodes, 0, "", {"Invalid option: --.", "Usage: cmd [opts]"}},
        {"short letters are not long options", {"-f"}, kTrustCodes, 0, "", {"Invalid option: -f.", "Usage: cmd [opts]"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Args a(c.args);
        Parsed p;
        Parse(p, a, "", c.codes);
        EXPECT_EQ(p.consumed, c.consumed);
        EXPECT_EQ(Recorded(p.options), c.recorded);
        EXPECT_EQ(Messages(p.errors), c.messages);
    }
}

TEST(OptionSet, TableHoldsTheTrustEntries) {
    struct Row { const char *name; int32_t code; char letter; char kind; const char *help; };
    const Row rows[] = {
        {"value", 1169, 'i', ':', "%'--value (-i)'%: specifies the value."},
        {"delete", 100, 'd', 0, "%'--delete (-d)'%: specifies that the object should be deleted."},
        {"status", 1119, 'l', 0, "%'--status (-l)'%: specifies that status information should be displayed"},
        {"yes", 1167, 'y', 0, "%'--yes (-y)'%: causes prompts to be automatically accepted."},
        {"no", 1168, 'n', 0, "%'--no (-n)'%: causes prompts to be automatically refused."},
        {"force", 102, 'f', 0, "%'--force (-f)'%: overrides the normal safety checks."},
        {"replacement", 1170, 'r', 0, "%'--replacement (-r)'%: specifies that a replacement is affected."},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const LongOption *e = LongOptionTable();
        while (e->name && e->code != r.code) ++e;
        ASSERT_NE(e->name, nullptr);
        EXPECT_STREQ(e->name, r.name);
        EXPECT_EQ(e->letter, r.letter);
        EXPECT_EQ(e->kind, r.kind);
        EXPECT_STREQ(e->help->format, r.help);
        EXPECT_EQ(e->help->Severity(), SeverityInfo);
    }
}

TEST(OptionSet, HelpModeRaisesHelpTextsInsteadOfRecording) {
    const std::string usage = "Usage: cmd [opts]";
    const std::vector<std::string> allHelp = {
        usage,
        "--value (-i): specifies the value.",
        "--delete (-d): specifies that the object should be deleted.",
        "--status (-l): specifies that status information should be displayed",
        "--yes (-y): causes prompts to be automatically accepted.",
        "--no (-n): causes prompts to be automatically refused.",
        "--force (-f): overrides the normal safety checks.",
        "--replacement (-r): specifies that a replacement is affected.",
    };
    struct Case {
        const char *name;
        std::vector<std::string> args;
        const char *flags;
        const int32_t *codes;
        std::vector<std::string> messages;
    };
    // With countFlags 0x01 no case gets a count error, since help mode ends through
    // FinishWithError before the count check. A bare --explain ends the loop and lists the usage
    // plus all seven help texts, and an unknown long option puts its error first. A short letter
    // without an entry is reported after the usage. With no codes, a second --explain is just an
    // unknown name and no help is listed.
    const Case cases[] = {
        {"explain before a short option, no codes", {"--explain", "-p", "x"}, "p:", kNoCodes, {usage}},
        {"explain then a known letter", {"--explain", "-f"}, "f", kTrustCodes,
         {usage, "--force (-f): overrides the normal safety checks."}},
        {"explain then a letter of no entry", {"--explain", "-q"}, "q", kTrustCodes, {usage, "Invalid option: -q."}},
        {"explain then a long option", {"--explain", "--yes"}, "", kTrustCodes,
         {usage, "--yes (-y): causes prompts to be automatically accepted."}},
        {"explain alone lists every accepted option", {"--explain"}, "", kTrustCodes, allHelp},
        {"explain then a bad option lists them too", {"--explain", "--frob"}, "", kTrustCodes,
         [&] { auto m = allHelp; m.insert(m.begin(), "Invalid option: --frob."); return m; }()},
        {"explain twice is an unknown option", {"--explain", "--explain"}, "", kNoCodes,
         {"Invalid option: --explain.", usage}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Args a(c.args);
        Parsed p;
        Parse(p, a, c.flags, c.codes, 0x01);
        EXPECT_TRUE(p.options.HelpMode());
        EXPECT_EQ(p.options.Count(), 0);
        EXPECT_EQ(Messages(p.errors), c.messages);
    }
}

// In "-Vq", V is recorded and q, not in "p:V", is invalid, so the position stays on that argument,
// two past the start, with count 2. The long-option case leaves the position unchanged, and the
// none-as-one case turns a count of 0 into 1 with a null argv.
TEST(OptionSet, StringFormAdvancesTheArgumentArray) {
    char a0[] = "-p", a1[] = "1666", a2[] = "-Vq", a3[] = "diff";
    char *argv[] = {a0, a1, a2, a3, nullptr};
    char **pos = argv;
    int count = 4;
    OptionSet options;
    ErrorSet errors;
    options.ParseArgs(count, pos, "p:V", 0x1f, kUsage, errors);
    EXPECT_EQ(pos, argv + 2);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Value(options, 'p'), "1666");
    EXPECT_EQ(Value(options, 'V'), "true");
    EXPECT_EQ(Messages(errors), (std::vector<std::string>{"Invalid option: -q.", "Usage: cmd [opts]"}));

    // Long options are never accepted by this form.
    char l0[] = "--force";
    char *largv[] = {l0};
    char **lpos = largv;
    count = 1;
    ErrorSet lerrors;
    options.ParseArgs(count, lpos, "f", 0x1f, kUsage, lerrors);
    EXPECT_EQ(lpos, largv);
    EXPECT_EQ(Messages(lerrors)[0], "Invalid option: --force.");

    // No arguments and the none-as-one bit: count 1, no array.
    char **npos = argv + 4;
    count = 0;
    ErrorSet nerrors;
    options.ParseArgs(count, npos, "", 0x20, kUsage, nerrors);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(npos, nullptr);
    EXPECT_TRUE(nerrors.IsEmpty());
}

}  // namespace
}  // namespace clientlib

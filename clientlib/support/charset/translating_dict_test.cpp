// TranslatingDict and LookupTranslatingDict over a dictionary of UTF-8 text, with a
// Windows-1252 client.
#include "clientlib/support/charset/translating_dict.h"

#include <gtest/gtest.h>

#include <string>

#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/charset/converter_factory.h"
#include "clientlib/support/error_set.h"
#include "testing/error_set_matchers.h"

namespace clientlib {
namespace {

using testing_support::FormatErrors;
using testing_support::HasNoErrors;

std::string Str(const TextSpan *s) { return s ? s->ToString() : "<none>"; }

// inner_ and errors_ are declared before dict_, so they are constructed before dict_ takes their
// addresses and destroyed after it.
class TranslatingDictTest : public ::testing::Test {
protected:
    // CharsetWinAnsi is the Windows-1252 client set.
    TranslatingDictTest() : dict_(&inner_, NewConverter(CharsetUtf8, CharsetWinAnsi), &errors_) {}

    CopyingVarDict inner_;  // UTF-8
    ErrorSet errors_;
    TranslatingDict dict_;
};

TEST_F(TranslatingDictTest, LookupTranslatesNameAndValueAndCachesTheResult) {
    // UTF-8 for café €, which Windows-1252 holds as E9 and 80.
    inner_.Store("desc", "caf\xC3\xA9 \xE2\x82\xAC");
    inner_.Store("\xC3\xA9t\xC3\xA9", "summer");
    EXPECT_EQ(Str(dict_.Lookup("desc")), "caf\xE9 \x80");
    // The client-set name E9 t E9 becomes the UTF-8 key C3 A9 t C3 A9 before the inner lookup.
    EXPECT_EQ(Str(dict_.Lookup("\xE9t\xE9")), "summer");
    EXPECT_EQ(Str(dict_.Lookup("missing")), "<none>");
    EXPECT_THAT(errors_, HasNoErrors());
    // The own entries answer from now on.
    inner_.Clear();
    // Passes only because the earlier lookup stored the translated value in dict_'s own entries.
    EXPECT_EQ(Str(dict_.Lookup("desc")), "caf\xE9 \x80");
}

TEST_F(TranslatingDictTest, UntranslatableTextIsReportedInHex) {
    inner_.Store("coin", "\xE2\x82\xBF");  // BITCOIN SIGN: not in Windows-1252
    EXPECT_EQ(Str(dict_.Lookup("coin")), "<none>");
    // The failed text is the UTF-8 value, shown byte by byte.
    EXPECT_EQ(FormatErrors(errors_), "No Translation for parameter 'coin' value 'E282BF'!");
    EXPECT_EQ(dict_.LastError(), CvtUntranslatable);

    // A name with a byte the client set does not define.
    EXPECT_EQ(Str(dict_.Lookup("x\x81")), "<none>");
    // 0x81 has no character in Windows-1252, so the name itself fails and its client bytes 78 81
    // are shown.
    EXPECT_EQ(FormatErrors(errors_), "No Translation for parameter 'x\x81' value '7881'!");

    // The next successful lookup clears the set.
    inner_.Store("ok", "fine");
    EXPECT_EQ(Str(dict_.Lookup("ok")), "fine");
    EXPECT_THAT(errors_, HasNoErrors());
}

TEST_F(TranslatingDictTest, StoreTranslatesTheValueIntoTheInnerDictionary) {
    // 0x81 cannot become UTF-8, so nothing reaches the inner dictionary.
    dict_.Store("desc", "\x81");
    EXPECT_EQ(FormatErrors(errors_), "No Translation for parameter 'desc' value '81'!");
    EXPECT_EQ(Str(inner_.Lookup("desc")), "<none>");

    dict_.Store("desc", "caf\xE9");
    EXPECT_THAT(errors_, HasNoErrors());
    EXPECT_EQ(Str(inner_.Lookup("desc")), "caf\xC3\xA9");
    // Answered from the own entries, which hold the untranslated client value.
    EXPECT_EQ(Str(dict_.Lookup("desc")), "caf\xE9");
}

TEST_F(TranslatingDictTest, EntryAtReplacesWhatCannotBeTranslated) {
    inner_.Store("plain", "caf\xC3\xA9");
    // This entry's name is the bitcoin sign; the next entry's value is.
    inner_.Store("\xE2\x82\xBF", "name has no form");
    inner_.Store("value", "\xE2\x82\xBF");
    TextSpan name, value;
    ASSERT_TRUE(dict_.EntryAt(0, name, value));
    EXPECT_EQ(name.ToString(), "plain");
    EXPECT_EQ(value.ToString(), "caf\xE9");
    ASSERT_TRUE(dict_.EntryAt(1, name, value));
    // The untranslatable name is replaced by variable plus its index.
    EXPECT_EQ(name.ToString(), "variable1");
    EXPECT_EQ(value.ToString(), "name has no form");
    ASSERT_TRUE(dict_.EntryAt(2, name, value));
    EXPECT_EQ(name.ToString(), "value");
    EXPECT_EQ(value.ToString(), "untranslatable");
    // Only the value failure of index 2 remains, because each EntryAt clears the set before
    // reporting.
    EXPECT_EQ(FormatErrors(errors_), "No Translation for parameter 'value' value 'E282BF'!");
    // The inner dictionary has three entries, so index 3 is out of range.
    EXPECT_FALSE(dict_.EntryAt(3, name, value));
}

TEST_F(TranslatingDictTest, ReportMissingWithoutAFailedTranslation) {
    // The name is absent rather than untranslatable, so lastError_ stays 0.
    EXPECT_EQ(Str(dict_.Lookup("absent")), "<none>");
    ErrorSet e;
    dict_.ReportMissing("absent", e);
    EXPECT_EQ(FormatErrors(e), "Required parameter 'absent' not set!");
}

TEST_F(TranslatingDictTest, RemoveAndClearActOnTheOwnEntriesOnly) {
    dict_.Store("a", "1");
    // Removes only the own entry; the inner dictionary keeps its UTF-8 copy.
    dict_.Remove("a");
    EXPECT_EQ(Str(inner_.Lookup("a")), "1");
    dict_.Clear();
    EXPECT_EQ(Str(inner_.Lookup("a")), "1");
    EXPECT_EQ(Str(dict_.Lookup("a")), "1");  // translated again from the inner dictionary
}

TEST_F(TranslatingDictTest, LookupTranslatingDictUsesQuestionMarks) {
    inner_.Store("desc", "a\xE2\x82\xBF" "b");
    inner_.Store("good", "caf\xC3\xA9");
    LookupTranslatingDict lookup(dict_);
    // The bitcoin sign becomes ? through ConvertWithQuestionMarks.
    EXPECT_EQ(Str(lookup.Lookup("desc")), "a?b");
    EXPECT_EQ(Str(lookup.Lookup("good")), "caf\xE9");
    EXPECT_EQ(Str(lookup.Lookup("none")), "<none>");
    TextSpan name, value;
    EXPECT_FALSE(lookup.EntryAt(0, name, value));  // untranslatable: no entry
    ASSERT_TRUE(lookup.EntryAt(1, name, value));
    EXPECT_EQ(name.ToString(), "good");
    EXPECT_EQ(value.ToString(), "caf\xE9");
    lookup.Store("raw", "\x81");  // not translated
    // The qualified call reaches the base Lookup, which reads the own entries without going to the
    // inner dictionary.
    EXPECT_EQ(Str(lookup.CopyingVarDict::Lookup(TextSpan("raw"))), "\x81");
    EXPECT_EQ(Str(inner_.Lookup("raw")), "<none>");
}

}  // namespace
}  // namespace clientlib

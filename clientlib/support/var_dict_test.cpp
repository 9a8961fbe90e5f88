/*
 * Tests the shared VarDict contract across the packed, copying and reference dictionaries by
 * looping over the kKinds factories, then the behaviour special to each kind. It also covers
 * VarArray growth, the trace lines VarArray writes at each DebugRecords level, and TextList
 * ordering. Entries and Value render a dictionary as text, so the expectations are plain strings.
 */
#include "clientlib/support/var_dict.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/configurables.h"
#include "clientlib/support/copying_var_dict.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/packed_var_dict.h"
#include "clientlib/support/text_buffer.h"
#include "clientlib/support/text_list.h"
#include "clientlib/support/trace_output.h"
#include "clientlib/support/var_array.h"

namespace clientlib {
namespace {

// Joins every entry as name=value in EntryAt order, so both duplicates and order show: two stores
// of a and one of b give "a=1 a=2 b=".
std::string Entries(VarDict &dict) {
    std::string out;
    TextSpan name, value;
    for (int i = 0; dict.EntryAt(i, name, value); ++i)
        out += (i ? " " : "") + name.ToString() + "=" + value.ToString();
    return out;
}

std::string Value(VarDict &dict, const char *name) {
    const TextSpan *v = dict.Lookup(name);
    return v ? v->ToString() : "<none>";
}

struct Kind {
    const char *name;
    std::function<std::unique_ptr<VarDict>()> make;
};

const Kind kKinds[] = {
    {"packed", [] { return std::make_unique<PackedVarDict>(); }},
    {"copying", [] { return std::make_unique<CopyingVarDict>(); }},
    {"reference", [] { return std::make_unique<ReferenceVarDict>(); }},
};

// Behaviour every implementation shares. Names are C-string literals, which outlive the
// reference dictionary's spans.
TEST(VarDictTest, CommonBehaviour) {
    for (const Kind &k : kKinds) {
        SCOPED_TRACE(k.name);
        std::unique_ptr<VarDict> d = k.make();
        EXPECT_EQ(d->Lookup("a"), nullptr);
        d->Store("a", "1");
        d->Store("a", "2");  // never replaces
        EXPECT_EQ(Value(*d, "a"), "1");
        d->Store("b");
        EXPECT_EQ(Value(*d, "b"), "");
        d->Store("skip", static_cast<const char *>(nullptr));
        d->Store("skip", static_cast<const TextSpan *>(nullptr));
        EXPECT_EQ(d->Lookup("skip"), nullptr);
        // Both a entries stay in store order, and neither null store added an entry.
        EXPECT_EQ(Entries(*d), "a=1 a=2 b=");
        // Names match on every byte and the whole length.
        EXPECT_NE(d->Lookup(TextSpan("ab", 1)), nullptr);
        // Case and trailing bytes count: "A" and "a " both miss, while the one-byte span cut from
        // "ab" matches "a".
        EXPECT_EQ(d->Lookup("A"), nullptr);
        EXPECT_EQ(d->Lookup("a "), nullptr);
        d->Clear();
        EXPECT_EQ(Entries(*d), "");
        EXPECT_EQ(d->Lookup("a"), nullptr);
        d->Store("c", "3");
        EXPECT_EQ(Entries(*d), "c=3");
    }
}

TEST(VarDictTest, IntegerAndIndexedStores) {
    for (const Kind &k : kKinds) {
        if (std::string(k.name) == "reference") continue;  // the texts are temporaries
        SCOPED_TRACE(k.name);
        std::unique_ptr<VarDict> d = k.make();
        d->Store("n", -42);
        // INT64_MIN has no positive counterpart in int64_t, so its text checks the conversion of
        // the most negative value.
        d->StoreInteger("big", INT64_MIN);
        // Index 0 appends "0" to give "code0", and index 12 gives "fmt12", which the indexed
        // Lookup finds again.
        d->Store("code", 0, "x");
        d->Store(TextSpan("fmt"), 12, "y");
        EXPECT_EQ(Value(*d, "n"), "-42");
        EXPECT_EQ(Value(*d, "big"), "-9223372036854775808");
        EXPECT_EQ(Value(*d, "code0"), "x");
        const TextSpan *v = d->Lookup(TextSpan("fmt"), 12);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->View(), "y");
    }
}

TEST(VarDictTest, MissingRequiredVariableRaisesFatalMessage) {
    for (const Kind &k : kKinds) {
        SCOPED_TRACE(k.name);
        std::unique_ptr<VarDict> d = k.make();
        ErrorSet errors;
        // The ErrorSet overload reports the absent name through ReportMissing, so the formatted
        // message carries "client" as its argument.
        EXPECT_EQ(d->Lookup(TextSpan("client"), errors), nullptr);
        EXPECT_EQ(errors.Severity(), SeverityFatal);
        EXPECT_EQ(errors.Generic(), GenericFault);
        EXPECT_TRUE(errors.CheckId(MsgSupport::RequiredParameter));
        TextBuffer text;
        errors.Format(text);
        EXPECT_EQ(text.View(), "Required parameter 'client' not set!");

        ErrorSet quiet;
        d->Store("client", "ws");
        EXPECT_NE(d->Lookup(TextSpan("client"), quiet), nullptr);
        EXPECT_TRUE(quiet.IsEmpty());
    }
}

TEST(VarDictTest, CopyFromTakesEveryEntryInOrder) {
    PackedVarDict packed;
    packed.Store("x", "1");
    packed.Store("y", "2");
    packed.Store("x", "3");
    CopyingVarDict copy;
    copy.Store("stale", "0");
    copy.CopyFrom(packed);
    // The stale entry is gone because CopyFrom clears first, and the two x entries stay separate
    // in source order.
    EXPECT_EQ(Entries(copy), "x=1 y=2 x=3");
    packed.Clear();  // the copy owns its texts
    EXPECT_EQ(Entries(copy), "x=1 y=2 x=3");
    // Copying a dictionary into itself leaves it unchanged.
    copy.CopyFrom(copy);
    EXPECT_EQ(Entries(copy), "x=1 y=2 x=3");
}

TEST(PackedVarDictTest, TwentyFirstStoreReplacesTheTwentieth) {
    PackedVarDict d;
    for (int i = 1; i <= 21; ++i) d.Store(("v" + std::to_string(i)).c_str(), i);
    // Twenty entries is the limit here. The 21st store overwrites the entry at index 19, so v20 is
    // gone and v19 remains.
    EXPECT_EQ(d.Count(), 20);
    TextSpan name, value;
    ASSERT_TRUE(d.EntryAt(19, name, value));
    EXPECT_EQ(name.View(), "v21");
    EXPECT_EQ(value.View(), "21");
    EXPECT_EQ(d.Lookup("v20"), nullptr);
    EXPECT_EQ(Value(d, "v19"), "19");
    // Index 20 equals Count and -1 is negative; both are out of range.
    EXPECT_FALSE(d.EntryAt(20, name, value));
    EXPECT_FALSE(d.EntryAt(-1, name, value));
}

TEST(PackedVarDictTest, RemoveTakesOnlyTheLastEntry) {
    PackedVarDict d;
    d.Store("a", "1");
    d.Store("b", "2");
    // "a" is not the last entry, so this Remove leaves it.
    d.Remove("a");
    EXPECT_EQ(Entries(d), "a=1 b=2");
    d.Remove("b");
    EXPECT_EQ(Entries(d), "a=1");
    d.Remove("a");
    EXPECT_EQ(Entries(d), "");
    // Remove on an empty dictionary changes nothing.
    d.Remove("a");
    EXPECT_EQ(d.Count(), 0);
}

TEST(PackedVarDictTest, StoringItsOwnTextsSurvivesGrowth) {
    PackedVarDict d;
    d.Store("name", std::string(100, 'v').c_str());
    // Each pass stores a copy of entry i, so entry i+1 always exists when the next pass reads it.
    // After six passes, entry 6 is a copy of the original 100-byte value.
    for (int i = 0; i < 6; ++i) {
        TextSpan name, value;
        ASSERT_TRUE(d.EntryAt(i, name, value));
        d.Store(name, value);  // both point into the growing buffer
    }
    TextSpan name, value;
    ASSERT_TRUE(d.EntryAt(6, name, value));
    EXPECT_EQ(name.View(), "name");
    EXPECT_EQ(value.View(), std::string(100, 'v'));
    // Copies are independent.
    PackedVarDict copy(d);
    d.Clear();
    EXPECT_EQ(Value(copy, "name"), std::string(100, 'v'));
}

TEST(ListVarDictTest, RemoveMovesTheLastEntryIntoPlace) {
    for (const Kind &k : kKinds) {
        // The packed dictionary removes only its last entry, so it is left out of this test.
        if (std::string(k.name) == "packed") continue;
        SCOPED_TRACE(k.name);
        std::unique_ptr<VarDict> d = k.make();
        d->Store("a", "1");
        d->Store("a", "2");
        // With two a entries, Remove takes the first, and Lookup then finds the second.
        d->Remove("a");
        EXPECT_EQ(Value(*d, "a"), "2");
        d->Clear();
        d->Store("x", "1");
        d->Store("y", "2");
        d->Store("z", "3");
        // Removing x moves the last entry, z, into index 0, giving the order z, y.
        d->Remove("x");
        EXPECT_EQ(Entries(*d), "z=3 y=2");
        d->Remove("nosuch");
        EXPECT_EQ(Entries(*d), "z=3 y=2");
        // Entries are reused after Remove and Clear.
        d->Store("w", "4");
        EXPECT_EQ(Entries(*d), "z=3 y=2 w=4");
    }
}

TEST(ListVarDictTest, CopyingDictionaryOwnsItsTexts) {
    CopyingVarDict d;
    {
        std::string name = "key", value = "value";
        d.Store(TextSpan(name.data(), name.size()), TextSpan(value.data(), value.size()));
        // Both strings are overwritten and then destroyed before the lookup, so the value can only
        // come from the dictionary's own copy.
        name = "XXX";
        value = "YYYYY";
    }
    EXPECT_EQ(Value(d, "key"), "value");
}

TEST(ListVarDictTest, ReferenceDictionaryPointsAtCallerMemory) {
    std::string value = "before";
    ReferenceVarDict d;
    d.Store("k", TextSpan(value.data(), value.size()));
    // The span holds the caller's bytes, so the changed first byte shows through, and Lookup
    // returns the string's own data pointer.
    value[0] = 'B';
    EXPECT_EQ(Value(d, "k"), "Before");
    EXPECT_EQ(d.Lookup("k")->Data(), value.data());
}

TEST(VarArrayTest, GrowthAndRemoval) {
    VarArray a;
    EXPECT_EQ(a.Capacity(), 0);
    std::vector<int> capacities;
    int values[400];
    for (int i = 0; i < 400; ++i) {
        *a.NewSlot() = &values[i];
        // Records each distinct capacity once; 400 slots pass through 75, 187, 355 and then
        // (355*3+150)/2 = 607.
        if (capacities.empty() || capacities.back() != a.Capacity()) capacities.push_back(a.Capacity());
    }
    EXPECT_EQ(capacities, (std::vector<int>{75, 187, 355, 607}));
    EXPECT_EQ(a.Count(), 400);
    EXPECT_EQ(a.Get(399), &values[399]);
    EXPECT_EQ(a.Get(400), nullptr);
    EXPECT_EQ(a.Get(-1), nullptr);
    a.RemoveAt(0);
    EXPECT_EQ(a.Get(0), &values[1]);
    EXPECT_EQ(a.Count(), 399);
    a.RemoveAt(399);  // out of range
    EXPECT_EQ(a.Count(), 399);
    // 398 is the last index of 399 slots. Index 0 was removed first, so slot 397 holds
    // values[398].
    a.RemoveAt(398);
    EXPECT_EQ(a.Count(), 398);
    EXPECT_EQ(a.Get(397), &values[398]);
    a.Clear();
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.Capacity(), 607);
}

class CollectingSink : public TraceSink {
public:
    TextBuffer &Buffer() override { return buffer_; }
    // Appends each delivered line, so lines holds every line, with its line feed, in arrival
    // order.
    void ReceiveLine(const TextSpan &line) override { lines += line.ToString(); }
    std::string lines;

private:
    TextBuffer buffer_;
};

TEST(VarArrayTest, TraceLinesByRecordsLevel) {
    struct Case {
        int level;
        const char *expected;
    } cases[] = {
        {3, ""},
        {4, "~VarArray 76/187\n"},
        {5, "VarArray extend 75\nVarArray extend 187\n~VarArray 76/187\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        // The global level and the thread's sink are saved and restored around each case, so later
        // tests see the old level and standard output.
        ConfigEntry saved = Configurables[DebugRecords];
        Configurables[DebugRecords].value = c.level;
        CollectingSink sink;
        TraceSink *previous = SetThreadTraceSink(&sink);
        {
            VarArray a;
            // 76 slots need two growths, to 75 and then to 187. Level 5 writes both extend lines
            // before the destructor's count/capacity line, and level 4 writes only the destructor
            // line.
            for (int i = 0; i < 76; ++i) *a.NewSlot() = nullptr;
        }
        SetThreadTraceSink(previous);
        Configurables[DebugRecords] = saved;
        EXPECT_EQ(sink.lines, c.expected);
    }
}

TEST(TextListTest, OwnsTextsAndOrdersThem) {
    struct Case {
        bool exact;
        std::vector<std::string> sorted;
    } cases[] = {
        {true, {"B", "a", "ab", "b"}},
        // "b" and "B" are equal without case; the stable sort keeps their order.
        {false, {"a", "ab", "b", "B"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.exact);
        TextList list(c.exact);
        // The inputs arrive out of order, so Sort must move them. The exact comparison orders by
        // byte, which puts "B" before any lowercase letter.
        for (const char *t : {"b", "ab", "B", "a"}) list.AppendNew()->Append(t);
        EXPECT_EQ(list.Count(), 4);
        EXPECT_EQ(list.Get(4), nullptr);
        list.Sort();
        std::vector<std::string> got;
        for (int i = 0; i < list.Count(); ++i) got.push_back(list.Get(i)->ToString());
        EXPECT_EQ(got, c.sorted);
        list.Clear();
        EXPECT_EQ(list.Count(), 0);
    }
    TextList exact(true);
    TextBuffer a, b;
    a.Append("abc");
    b.Append("abd");
    // Compare gives -1, 0 or 1; here the last byte decides, c before d.
    EXPECT_EQ(exact.Compare(a, b), -1);
    EXPECT_EQ(exact.Compare(b, a), 1);
    EXPECT_EQ(exact.Compare(a, a), 0);
}

}  // namespace
}  // namespace clientlib

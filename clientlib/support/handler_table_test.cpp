/*
 * Tests the handler table with a handler subclass that counts live instances in an int owned by
 * the test, so a leak leaves a positive count and a double destruction a negative one. Each test
 * builds its own table and checks registration, lookup, error counting, slot reuse, replacement
 * and the trace lines, comparing raised messages both by id and by their formatted text.
 */
#include "clientlib/support/handler_table.h"

#include <gtest/gtest.h>

#include <string>

#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/configurables.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/trace_output.h"

namespace clientlib {
namespace {

// Counts live handlers, so a leak or a double destruction shows.
class CountedHandler : public NamedHandler {
public:
    explicit CountedHandler(int *live, bool fails = false) : live_(live) {
        ++*live_;
        if (fails) SetAnyError();
    }
    ~CountedHandler() override { --*live_; }

private:
    int *live_;
};

// Renders the raised messages through ErrorSet::Format so the tests can compare their exact text.
std::string Formatted(const ErrorSet &errors) {
    TextBuffer text;
    errors.Format(text);
    return text.ToString();
}

TEST(HandlerTableTest, InstallFindAndTakeErrors) {
    int live = 0;
    HandlerTable table;
    CountedHandler *h = new CountedHandler(&live);
    ErrorSet errors;
    table.Install("merge", h, &errors);
    EXPECT_TRUE(errors.IsEmpty());
    EXPECT_TRUE(h->IsRegistered());
    EXPECT_EQ(table.Find("merge", &errors), h);
    EXPECT_EQ(table.TakeErrors("merge"), 0);
    // An unknown name is not an error for TakeErrors: it returns 0 and raises nothing, as the next
    // check confirms.
    EXPECT_EQ(table.TakeErrors("nosuch"), 0);
    EXPECT_TRUE(errors.IsEmpty());

    EXPECT_EQ(table.Find("nosuch", &errors), nullptr);
    EXPECT_TRUE(errors.CheckId(MsgSystem::NoSuchHandle));
    EXPECT_EQ(Formatted(errors), "nosuch: no such handle!");
    // With a null error set Find still returns none and raises nothing.
    EXPECT_EQ(table.Find("nosuch", nullptr), nullptr);  // no error set given
}

TEST(HandlerTableTest, DestroyedHandlerLeavesItsFailureInTheEntry) {
    struct Case {
        const char *name;
        bool fails;
        int errorsAfterFind;  // TakeErrors after a Find of the destroyed object
    } cases[] = {
        {"clean handler", false, 1},
        {"failed handler", true, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int live = 0;
        HandlerTable table;
        CountedHandler *h = new CountedHandler(&live, c.fails);
        table.Install("h", h, nullptr);
        // Deleting the object directly runs NamedHandler's destructor, which detaches the entry
        // but leaves it counted in the table.
        delete h;
        EXPECT_EQ(live, 0);
        EXPECT_EQ(table.Count(), 1);
        ErrorSet errors;
        EXPECT_EQ(table.Find("h", &errors), nullptr);
        EXPECT_TRUE(errors.CheckId(MsgSystem::HandleDeleted));
        EXPECT_EQ(Formatted(errors), "h: deleted handled!");
        // Clean: the destructor adds anyError 0 and Find adds 1, giving 1. Failed: the destructor
        // adds 1 and Find adds 1, giving 2.
        EXPECT_EQ(table.TakeErrors("h"), c.errorsAfterFind);
        EXPECT_EQ(table.TakeErrors("h"), 0);
    }
}

TEST(HandlerTableTest, EleventhNameFailsAndChangesNothing) {
    int live = 0;
    {
        HandlerTable table;
        for (int i = 0; i < 10; ++i)
            table.Install(("h" + std::to_string(i)).c_str(), new CountedHandler(&live), nullptr);
        EXPECT_EQ(table.Count(), 10);
        ErrorSet errors;
        CountedHandler *extra = new CountedHandler(&live);
        table.Install("h10", extra, &errors);
        EXPECT_TRUE(errors.CheckId(MsgSystem::TooManyHandles));
        EXPECT_EQ(Formatted(errors), "h10: too many handles!");
        EXPECT_EQ(table.Count(), 10);
        // The rejected Install left the object unlinked, so the test, not the table, must delete
        // it.
        EXPECT_FALSE(extra->IsRegistered());
        delete extra;  // not the table's
        // A known name still installs.
        table.Install("h3", new CountedHandler(&live), &errors);
        // 11 were built; extra was deleted, and the old h3 was destroyed by the reinstall while
        // its replacement was added, leaving 10 alive.
        EXPECT_EQ(live, 10);
    }
    EXPECT_EQ(live, 0);  // the table destroyed what it owned
}

TEST(HandlerTableTest, FreedSlotIsReusedOnlyAfterErrorsAreTaken) {
    int live = 0;
    HandlerTable table;
    CountedHandler *failing = new CountedHandler(&live, true);
    table.Install("a", failing, nullptr);
    delete failing;
    // The detached "a" still holds an uncollected failure, so "b" is appended as a second entry.
    table.Install("b", new CountedHandler(&live), nullptr);
    EXPECT_EQ(table.Count(), 2);  // "a" still holds its failure
    EXPECT_EQ(table.TakeErrors("a"), 1);
    // Now "a" has a null object and errors 0, the free state that Install looks for.
    table.Install("c", new CountedHandler(&live), nullptr);
    EXPECT_EQ(table.Count(), 2);  // took the freed slot of "a"
    ErrorSet errors;
    // The name "a" was overwritten by "c", so it is no longer found at all.
    EXPECT_EQ(table.Find("a", &errors), nullptr);
    EXPECT_TRUE(errors.CheckId(MsgSystem::NoSuchHandle));
}

// Installing over a live object destroys it (no leak) and keeps its failure; the old
// object's destruction must not clear the new registration.
TEST(HandlerTableTest, InstallOverLiveObjectReplacesIt) {
    int live = 0;
    HandlerTable table;
    CountedHandler *first = new CountedHandler(&live, true);
    table.Install("h", first, nullptr);
    CountedHandler *second = new CountedHandler(&live);
    table.Install("h", second, nullptr);
    // The second Install destroyed first, so only second is alive.
    EXPECT_EQ(live, 1);
    EXPECT_EQ(table.Find("h", nullptr), second);
    // The 1 is first's failure, kept in the entry when it was destroyed.
    EXPECT_EQ(table.TakeErrors("h"), 1);
    // Same entry and same object, so neither the delete step nor the detach step runs.
    table.Install("h", second, nullptr);  // the same object again: kept
    EXPECT_EQ(live, 1);
    EXPECT_EQ(table.Find("h", nullptr), second);
}

// Collects every trace line into one string in place of the thread's usual sink.
class CollectingSink : public TraceSink {
public:
    TextBuffer &Buffer() override { return buffer_; }
    void ReceiveLine(const TextSpan &line) override { lines += line.ToString(); }
    std::string lines;

private:
    TextBuffer buffer_;
};

TEST(HandlerTableTest, TraceLinesAtLevelOne) {
    ConfigEntry saved = Configurables[DebugHandle];
    CollectingSink sink;
    TraceSink *previous = SetThreadTraceSink(&sink);
    int live = 0;
    {
        HandlerTable table;
        // Before the level is raised, nothing is traced.
        table.Install("quiet", new CountedHandler(&live), nullptr);
        EXPECT_EQ(sink.lines, "");
        Configurables[DebugHandle].value = 1;
        CountedHandler *h = new CountedHandler(&live, true);
        table.Install("h", h, nullptr);
        table.Find("h", nullptr);
        delete h;
        table.TakeErrors("h");
        // Restored while the table is still alive, so the table's destructor deleting "quiet"
        // writes no finish line.
        Configurables[DebugHandle] = saved;
    }
    SetThreadTraceSink(previous);
    EXPECT_EQ(sink.lines,
              "set handle h\n"
              "get handle h\n"
              "finish handle h\n"
              "anyError handle h = 1\n");
}

}  // namespace
}  // namespace clientlib

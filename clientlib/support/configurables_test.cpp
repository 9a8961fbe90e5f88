/*
 * Tests the global Configurables table and the calls that read and change it, then the per-thread
 * trace sinks. The table holds the debug categories first, then the named settings, then an entry
 * with a null name that ends it. ApplySettingText parses comma-separated "name=value" items. It
 * scales the digits by k or m suffixes, bounds the result, rounds it up to the step, and keeps the
 * pre-change value in firstValue. Thread levels and trace sinks are per thread, and the tests
 * check that another thread never sees them.
 */
#include "clientlib/support/configurables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "clientlib/support/text_buffer.h"
#include "clientlib/support/trace_output.h"

namespace clientlib {
namespace {

// Every test starts from the defaults and leaves them behind.
class ConfigurablesTest : public ::testing::Test {
protected:
    // The snapshot covers ConfigurableCount + 1 entries, the terminator too, so any change a test
    // makes is undone before the next test runs.
    void SetUp() override { std::memcpy(saved_, Configurables, sizeof saved_); }
    void TearDown() override { std::memcpy(Configurables, saved_, sizeof saved_); }

private:
    ConfigEntry saved_[ConfigurableCount + 1];
};

// The categories array holds 28 names, and the loop reads DebugCategoryCount of them in table
// order. Each category defaults to -1 with bounds -1 to 10.
TEST_F(ConfigurablesTest, TableOrderAndEntriesTheCodeReads) {
    const char *categories[] = {"db", "diff", "dm", "dmc", "ftp", "handle", "lbr", "map", "net",
                                "options", "peek", "rcs", "records", "rpc", "server", "spec",
                                "track", "ob", "viewgen", "rpl", "ssl", "time", "cluster", "zk",
                                "ldap", "dvcs", "graph", "gconn"};
    for (int i = 0; i < DebugCategoryCount; ++i) {
        SCOPED_TRACE(categories[i]);
        EXPECT_STREQ(Configurables[i].name, categories[i]);
        EXPECT_EQ(Configurables[i].value, -1);
        EXPECT_EQ(Configurables[i].minimum, -1);
        EXPECT_EQ(Configurables[i].maximum, 10);
    }
    // The first named setting follows the last category directly, and the null name at
    // ConfigurableCount ends the table.
    EXPECT_STREQ(Configurables[DebugCategoryCount].name, "cluster.journal.shared");
    EXPECT_STREQ(Configurables[ConfigurableCount - 1].name, "auth.tickets.nounlocked");
    EXPECT_EQ(Configurables[ConfigurableCount].name, nullptr);

    struct Row {
        ConfigPosition position;
        const char *name;
        int32_t value, minimum, maximum, step, unit;
    } rows[] = {
        {DiffSlimit1, "diff.slimit1", 10000000, 10000, 2147483647, 1, 1000},
        {FilesysBufsize, "filesys.bufsize", 4096, 4096, 10485760, 1, 1024},
        {FilesysDetectutf8, "filesys.detectutf8", 2, 0, 2, 1, 1},
        {MapMaxwild, "map.maxwild", 10, 1, 10, 1, 1},
        {NetRcvbufmaxsize, "net.rcvbufmaxsize", 104857600, 1, 1073741824, 1, 1024},
        {NetTcpsize, "net.tcpsize", 524288, 1024, 268435456, 1024, 1024},
        {NetBacklog, "net.backlog", 128, 1, 65536, 1, 1024},
        {RpcHimark, "rpc.himark", 2000, 2000, 2147483647, 1, 1024},
        {RpcLowmark, "rpc.lowmark", 700, 700, 2147483647, 1, 1024},
        {SysRenameWait, "sys.rename.wait", 1000, 50, 2147483647, 1, 1000},
        {SslTlsVersionMin, "ssl.tls.version.min", 10, 10, 12, 1, 1},
        {SslTlsVersionMax, "ssl.tls.version.max", 12, 10, 12, 1, 1},
    };
    // Each row checks that FindConfigurable maps the name back to the same position, and that
    // isSet is still 0. The unit, 1000 or 1024, is what a k or m suffix multiplies by.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const ConfigEntry &e = Configurables[r.position];
        EXPECT_STREQ(e.name, r.name);
        EXPECT_EQ(FindConfigurable(r.name), r.position);
        EXPECT_EQ(ConfigValue(r.position), r.value);
        EXPECT_EQ(e.minimum, r.minimum);
        EXPECT_EQ(e.maximum, r.maximum);
        EXPECT_EQ(e.step, r.step);
        EXPECT_EQ(e.unit, r.unit);
        EXPECT_EQ(e.isSet, 0);
    }
}

// Names must match a whole entry exactly and with the same case, so a prefix such as "net.tcp"
// fails.
TEST_F(ConfigurablesTest, NameQueries) {
    EXPECT_TRUE(IsConfigurableName("rpc"));
    EXPECT_TRUE(IsConfigurableName("net.tcpsize"));
    EXPECT_TRUE(IsConfigurableName("auth.2fa.persist"));
    EXPECT_FALSE(IsConfigurableName("nosuch"));
    EXPECT_FALSE(IsConfigurableName("RPC"));
    EXPECT_FALSE(IsConfigurableName("net.tcp"));
    EXPECT_FALSE(IsConfigurableName(""));
    EXPECT_EQ(DebugLevel("rpc"), -1);
    EXPECT_EQ(DebugLevel("net.tcpsize"), -1);  // not a debug category
    // DebugLevel reads the level that ApplySettingText just stored.
    ApplySettingText("rpc=4");
    EXPECT_EQ(DebugLevel("rpc"), 4);
}

TEST_F(ConfigurablesTest, ApplySettingTextToOneEntry) {
    struct Case {
        const char *text;
        ConfigPosition position;
        int32_t value;
    } cases[] = {
        {"net.tcpsize=1000", NetTcpsize, 1024},        // raised to the minimum
        {"net.tcpsize=1500", NetTcpsize, 2048},        // rounded up to the step
        {"net.tcpsize=1k", NetTcpsize, 1024},
        {"net.tcpsize=1m", NetTcpsize, 1048576},
        {"net.tcpsize=1M", NetTcpsize, 1048576},
        {"net.tcpsize=1g", NetTcpsize, 1024},          // digits end at g
        {"net.tcpsize=3000000k", NetTcpsize, 268435456},  // saturates, then the maximum
        {"net.tcpsize=99999999999999999999", NetTcpsize, 268435456},
        {"net.tcpsize=9999999999999m", NetTcpsize, 268435456},
        {"net.tcpsize=-5", NetTcpsize, 1024},
        {"net.tcpsize=", NetTcpsize, 1024},           // no value: 0, then bounded
        {"rpc.himark=10", RpcHimark, 2000},
        {"rpc.himark=3k", RpcHimark, 3072},
        {"rpc.himark=2km", RpcHimark, 2147483647},      // k then m: unit cubed, bounded
        {"ssl.tls.version.min=13", SslTlsVersionMin, 12},
        {"diff.sthresh=60k", DiffSthresh, 60000},       // unit 1000
        {"filesys.binaryscan=1m", FilesysBinaryscan, 1048576},
        {"rpc=3", DebugRpc, 3},
        {"rpc=11", DebugRpc, 10},
        {"rpc=-7", DebugRpc, -1},
        {"rpc=5x", DebugRpc, 5},                        // text after the digits ignored
    };
    // Worked cases for net.tcpsize (step 1024, bounds 1024 to 268435456): 1500 rounds up to 2048.
    // 3000000k is 3072000000, which saturates at 2147483647 and is then cut to the maximum. For
    // rpc.himark, "2km" gives 2*1024*1024*1024, which saturates to the maximum 2147483647.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ConfigEntry before = Configurables[c.position];
        ApplySettingText(c.text);
        EXPECT_EQ(ConfigValue(c.position), c.value);
        EXPECT_EQ(Configurables[c.position].isSet, 1);
        // firstValue takes the value from before the first change, and a later change keeps the
        // earlier firstValue.
        EXPECT_EQ(Configurables[c.position].firstValue, before.isSet ? before.firstValue : before.value);
        // Restoring the entry lets every case start from the default.
        Configurables[c.position] = before;
    }
}

TEST_F(ConfigurablesTest, ApplySettingTextLists) {
    ApplySettingText("rpc=3,net=5");
    EXPECT_EQ(ConfigValue(DebugRpc), 3);
    EXPECT_EQ(ConfigValue(DebugNet), 5);
    EXPECT_EQ(ConfigValue(DebugSsl), -1);
    EXPECT_EQ(Configurables[DebugSsl].isSet, 0);

    // An unknown name and an empty item are skipped without stopping the list. A name without "="
    // sets 0.
    ApplySettingText("nosuch=4,ssl=2,,rpc");
    EXPECT_EQ(ConfigValue(DebugSsl), 2);
    EXPECT_EQ(ConfigValue(DebugRpc), 0);
    EXPECT_EQ(Configurables[DebugRpc].firstValue, -1);  // saved at the first change only

    ApplySettingText("net.tcpsize=8k");
    ApplySettingText("net.tcpsize=16k");
    EXPECT_EQ(ConfigValue(NetTcpsize), 16384);
    EXPECT_EQ(Configurables[NetTcpsize].firstValue, 524288);
}

// A bare number writes the value of every debug category directly, with no bounds, and leaves
// isSet at 0. Named settings are untouched.
TEST_F(ConfigurablesTest, BareNumberSetsEveryDebugLevelUnbounded) {
    ApplySettingText("3");
    for (int i = 0; i < DebugCategoryCount; ++i) {
        SCOPED_TRACE(Configurables[i].name);
        EXPECT_EQ(Configurables[i].value, 3);
        EXPECT_EQ(Configurables[i].isSet, 0);
    }
    EXPECT_EQ(ConfigValue(NetTcpsize), 524288);
    ApplySettingText("42");
    EXPECT_EQ(ConfigValue(DebugRpc), 42);  // no bounds here
    // Digits past the int32 range saturate at 2147483647, and text with no digits gives 0.
    ApplySettingText("99999999999");
    EXPECT_EQ(ConfigValue(DebugRpc), 2147483647);
    ApplySettingText("nonsense");
    EXPECT_EQ(ConfigValue(DebugRpc), 0);
}

// ConfigValue returns the larger of the table level and the calling thread's level. So 5 raises
// it, but 1 falls back to the table's 3.
TEST_F(ConfigurablesTest, ThreadLevelsOnlyRaiseTheTableLevel) {
    ApplySettingText("rpc=3");
    int32_t seen[3] = {};
    std::thread t([&] {
        seen[0] = ConfigValue(DebugRpc);
        SetThreadDebugLevel(DebugRpc, 5);
        seen[1] = ConfigValue(DebugRpc);
        SetThreadDebugLevel(DebugRpc, 1);
        seen[2] = ConfigValue(DebugRpc);
    });
    t.join();
    EXPECT_EQ(seen[0], 3);
    EXPECT_EQ(seen[1], 5);
    EXPECT_EQ(seen[2], 3);
    EXPECT_EQ(ConfigValue(DebugRpc), 3);  // the other thread's level stayed there
}

// TraceOutput gathers text in the buffer from Buffer() and passes each finished line to
// ReceiveLine.
class CollectingSink : public TraceSink {
public:
    TextBuffer &Buffer() override { return buffer_; }
    void ReceiveLine(const TextSpan &line) override { lines.push_back(line.ToString()); }
    std::vector<std::string> lines;
    TextBuffer buffer_;
};

// Text lengths run from one character to 5000, so a longer text has to be formatted again with
// more room.
TEST(TraceOutputTest, SinkReceivesWholeLines) {
    struct Case {
        const char *name;
        std::string text;
    } cases[] = {
        {"short", "x"},
        {"exactly the first room", std::string(79, 'a')},
        {"just past the first room", std::string(80, 'b')},
        {"needs several retries", std::string(5000, 'c')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CollectingSink sink;
        TraceSink *previous = SetThreadTraceSink(&sink);
        // Text without a newline stays in the buffer, and nothing reaches the sink yet.
        TraceOutput("%s", "<");
        EXPECT_TRUE(sink.lines.empty());
        // Several arguments, each consumed afresh by every retry.
        TraceOutput("%s|%d|%s\n", c.text.c_str(), 42, "end");
        SetThreadTraceSink(previous);
        ASSERT_EQ(sink.lines.size(), 1u);
        EXPECT_EQ(sink.lines[0], "<" + c.text + "|42|end\n");
        // Once the line is delivered, the sink's buffer is left empty.
        EXPECT_EQ(sink.buffer_.Length(), 0u);
    }
}

// A new thread starts with no sink, so SetThreadTraceSink returns nullptr there.
// SetThreadTraceSink always returns the thread's previous sink.
TEST(TraceOutputTest, SinksBelongToTheirThread) {
    CollectingSink mine, theirs;
    TraceSink *previous = SetThreadTraceSink(&mine);
    std::thread t([&] {
        EXPECT_EQ(SetThreadTraceSink(&theirs), nullptr);
        TraceOutput("other\n");
        SetThreadTraceSink(nullptr);
    });
    t.join();
    TraceOutput("mine\n");
    EXPECT_EQ(SetThreadTraceSink(previous), &mine);
    EXPECT_EQ(mine.lines, std::vector<std::string>{"mine\n"});
    EXPECT_EQ(theirs.lines, std::vector<std::string>{"other\n"});
}

}  // namespace
}  // namespace clientlib

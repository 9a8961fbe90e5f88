/*
 * Tests RpcRecvBuffer::Parse on bodies built with the Var and Le32 helpers. Each body is loaded
 * with extra bytes behind it, so any read past the body would change the result. Covered: named
 * and positional variables, duplicate names, binary values, views rather than copies, many
 * arguments, re-parsing, malformed bodies with their traced overshoot, and the trace lines for big
 * values.
 */
#include "clientlib/rpc/rpc_recv_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clientlib/rpc/rpc_test_support.h"
#include "clientlib/support/catalogue/messages.h"
#include "testing/error_set_matchers.h"

namespace clientlib {
namespace {

using rpc_test::Le32;
using rpc_test::Var;
using testing_support::FirstErrorIs;
using testing_support::HasNoErrors;

// The body followed by bytes that are not part of it: a parser must give the same answer
// whatever lies behind the body.
void Load(RpcRecvBuffer &b, const std::string &body, const std::string &behind) {
    // Reset first, so each load starts from an empty body, dictionary and list.
    b.Reset();
    b.Data().Append((body + behind).data(), body.size() + behind.size());
    // The trailing bytes stay in storage but fall outside the body once the length is cut back to
    // the body's size.
    b.Data().SetLength(static_cast<uint32_t>(body.size()));
}

// NULs behind the body would look like terminators to a parser that overran it; letters would not.
// Each test runs with both fills.
const std::string kBehind[] = {std::string(8, '\0'), std::string(8, 'Z')};

// The "<absent>" marker tells a missing variable apart from one with an empty value.
std::string Value(RpcRecvBuffer &b, const char *name) {
    const TextSpan *v = b.Vars().Lookup(name);
    return v ? v->ToString() : "<absent>";
}

TEST(RpcRecvBufferTest, ParsesNamedAndPositionalVariables) {
    // The body has two variables named "n", a binary value with NULs, and an empty positional
    // argument. An empty named value follows at the very end of the body.
    const std::string body = Var("func", "user-info") + Var("", "arg0") + Var("n", "first") +
                             Var("bin", std::string("\0x\0", 3)) + Var("", "") + Var("n", "second") +
                             Var("e", "");
    for (const std::string &behind : kBehind) {
        RpcRecvBuffer b;
        Load(b, body, behind);
        ErrorSet errors;
        b.Parse(errors);
        EXPECT_THAT(errors, HasNoErrors());
        EXPECT_EQ(Value(b, "func"), "user-info");
        // Lookup returns the first "n"; the second is parsed but stays hidden behind it.
        EXPECT_EQ(Value(b, "n"), "first");  // the first of two
        EXPECT_EQ(Value(b, "bin"), std::string("\0x\0", 3));
        EXPECT_EQ(Value(b, "e"), "");
        ASSERT_EQ(b.ArgCount(), 2);
        EXPECT_EQ(b.ArgAt(0).ToString(), "arg0");
        EXPECT_EQ(b.ArgAt(1).ToString(), "");
        // Indexes past the end and negative indexes both give the empty span instead of failing.
        EXPECT_TRUE(b.ArgAt(2).IsEmpty());
        EXPECT_TRUE(b.ArgAt(-1).IsEmpty());
        // Views into the body, not copies.
        const TextSpan *v = b.Vars().Lookup("func");
        // The value must point inside the body buffer, which shows Parse stored a view and not a
        // copy.
        EXPECT_GE(v->Data(), b.Data().Data());
        EXPECT_LT(v->Data(), b.Data().Data() + b.Data().Length());
    }
}

TEST(RpcRecvBufferTest, ManyPositionalArguments) {
    std::string body;
    // 5000 positional arguments exercise the argument list growing far beyond a handful of
    // entries.
    for (int i = 0; i < 5000; ++i) body += Var("", std::to_string(i));
    RpcRecvBuffer b;
    Load(b, body, "");
    ErrorSet errors;
    b.Parse(errors);
    EXPECT_THAT(errors, HasNoErrors());
    ASSERT_EQ(b.ArgCount(), 5000);
    EXPECT_EQ(b.ArgAt(4999).ToString(), "4999");
    // A second parse starts over.
    Load(b, Var("", "only"), "");
    b.Parse(errors);
    EXPECT_EQ(b.ArgCount(), 1);
}

// Malformed bodies: every one fails with the partner message, keeps the variable parsed
// before the fault, and traces the failing name by its length.
TEST(RpcRecvBufferTest, MalformedBodies) {
    // This 8-byte variable precedes every malformed tail. It must survive the failure, and each
    // traced overshoot is measured from the end of the full body.
    const std::string before = Var("a", "1");
    struct Case {
        const char *name;
        std::string tail;
        std::string trace;
    };
    // Worked overshoots, with the value starting at 14 and the body ending at 16: length
    // 0xFFFFFFFF gives next 4294967310, reported as 4294967294. Length 0x7FFFFFFF gives
    // 2147483646. "xy" without a terminator reaches exactly to the end, so it reports 0.
    const Case cases[] = {
        {"a name without its terminator", "func", "Rpc Buffer parse failure func 1!\n"},
        {"a name ending at the end of the body", std::string("func\0", 5),
         "Rpc Buffer parse failure func 4!\n"},
        {"two of the four length bytes", std::string("func\0\x01\0", 7),
         "Rpc Buffer parse failure func 2!\n"},
        {"a value one byte past the end", std::string("func\0", 5) + Le32(2) + std::string("x\0", 2),
         "Rpc Buffer parse failure func 1!\n"},
        {"a value without its terminator", std::string("f\0", 2) + Le32(1) + "xy",
         "Rpc Buffer parse failure f 0!\n"},
        {"the top bit of the length set", std::string("f\0", 2) + Le32(0x80000001u) + std::string("x\0", 2),
         "Rpc Buffer parse failure f 2147483648!\n"},
        {"the largest length", std::string("f\0", 2) + Le32(0xFFFFFFFFu) + std::string("x\0", 2),
         "Rpc Buffer parse failure f 4294967294!\n"},
        {"a length of 2^31 - 1", std::string("f\0", 2) + Le32(0x7FFFFFFFu) + std::string("x\0", 2),
         "Rpc Buffer parse failure f 2147483646!\n"},
    };
    for (const Case &c : cases) {
        for (const std::string &behind : kBehind) {
            SCOPED_TRACE(std::string(c.name) + (behind[0] ? " / letters behind" : " / NULs behind"));
            net_test::ConfigScope config;
            // Level 3 is the lowest at which Parse traces its failures.
            config.Set("rpc=3");
            net_test::TraceCapture trace;
            RpcRecvBuffer b;
            Load(b, before + c.tail, behind);
            ErrorSet errors;
            b.Parse(errors);
            EXPECT_THAT(errors, FirstErrorIs(MsgRpc::NotAPartner));
            EXPECT_EQ(Value(b, "a"), "1");
            // The failing variable is never stored, even when its name was fully read.
            EXPECT_EQ(Value(b, "func"), "<absent>");
            ASSERT_FALSE(trace.lines.empty());
            // The last line is checked because the good variable "a" traces its own line first.
            EXPECT_EQ(trace.lines.back(), c.trace);
        }
    }
}

TEST(RpcRecvBufferTest, TraceLines) {
    // The value is 120 bytes, above the 110-byte "big" limit. Its first byte is non-printable, so
    // the level 9 trace shows it escaped as "%02", followed by 39 of the 'q' bytes: 40 value bytes
    // in all.
    const std::string big = "\x02" + std::string(119, 'q');
    struct Case {
        const char *name;
        int level;
        std::string value;
        std::string line;
    };
    // At level 9 the receive trace puts "<truncated>" right after the name, with no equals sign.
    const Case cases[] = {
        {"level 3", 3, "v", "RpcRecvBuffer n = v\n"},
        {"level 3 big", 3, big, "RpcRecvBuffer n = <big>\n"},
        {"level 9 big, truncated without the equals sign", 9, big,
         "RpcRecvBuffer n <truncated> %02" + std::string(39, 'q') + "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        net_test::ConfigScope config;
        config.Set(("rpc=" + std::to_string(c.level)).c_str());
        net_test::TraceCapture trace;
        RpcRecvBuffer b;
        Load(b, Var("n", c.value), "");
        ErrorSet errors;
        b.Parse(errors);
        // Exactly one line is expected: the single variable's trace, with no failure line.
        EXPECT_EQ(trace.lines, std::vector<std::string>{c.line});
    }
}

}  // namespace
}  // namespace clientlib

/*
 * Checks describeFrame against whole expected reports for a table of payloads, ranging from a full
 * command down to bytes that are not JSON.
 */
#include "tools/fendra_standin/command_report.h"

#include <gtest/gtest.h>

namespace fendra_standin {
namespace {

TEST(DescribeFrame, ShowsCommandAndEachParameter) {
    // Each case pairs a label, a payload and the exact report. The "users" case has no
    // messageversion yet still reports version 1. The size 11 in "not a command" is the length of
    // {"frob":{}}.
    struct Case {
        const char *label;
        QByteArray payload;
        QByteArray want;
    } cases[] = {
        {"texts and a list",
         R"j({"messageversion":{"msgversion":"1"},"submit":{"-c":{"enforcement":"required","generalvalue":"ws1"},)j"
         R"j("-c num":{"enforcement":"optional","generalvalue":"42"},"file(s)":{"enforcement":"repeated","generalvalue":["a b",""]}}})j",
         "received \"submit\" (message version 1)\n"
         "  -c (required): ws1\n"
         "  -c num (optional): 42\n"
         "  file(s) (repeated): [\"a b\", \"\"]\n"},
        {"control characters escaped, non-ASCII kept",
         "{\"diff\":{\"cwd\":{\"enforcement\":\"optional\",\"generalvalue\":\"/w/caf\xc3\xa9\\u001b[2J\"}},"
         "\"messageversion\":{\"msgversion\":\"7\"}}",
         "received \"diff\" (message version 7)\n  cwd (optional): /w/caf\xc3\xa9\\x1b[2J\n"},
        {"attributes missing or of another kind", R"j({"users":{"-p":{},"-u":{"generalvalue":5}}})j",
         "received \"users\" (message version 1)\n  -p: (no value)\n  -u: (not a text)\n"},
        {"version request", R"j({"version":{"versionfield":{"enforcement":"optional","generalvalue":"default"}}})j",
         "received \"version\"\n"},
        {"not a command", "{\"frob\":{}}", "received a frame that is no command (11 bytes)\n"},
        {"not JSON", "\x01\x02", "received a frame that is no command (2 bytes)\n"},
    };
    for (const auto &c : cases) {
        // Names the failing case in the failure output, since all cases share one test.
        SCOPED_TRACE(c.label);
        // Compared as std::string, which gtest prints as text on a mismatch.
        EXPECT_EQ(describeFrame(c.payload).toStdString(), c.want.toStdString());
    }
}

}  // namespace
}  // namespace fendra_standin

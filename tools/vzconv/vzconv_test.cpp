// Runs the vzconv program on files and compares what it writes with glibc iconv.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "clientlib/support/charset/iconv_reference.h"
#include "testing/built_program.h"
#include "testing/temp_dir.h"

namespace {

using charset_testing::IconvReference;
using testing_support::ReadWholeFile;
using testing_support::TempDir;

// The exit status (-1 when the program did not exit normally) and everything written to standard
// output and standard error.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

class VzconvTest : public ::testing::Test {
protected:
    // Runs vzconv with `args` (already quoted as needed), standard input from `stdinFile`
    // when given.
    Outcome Vzconv(const std::string &args, const std::string &stdinFile = "") {
        // Runs through the shell with each path in single quotes. Both outputs go to files in dir_
        // that each run overwrites.
        std::string cmd = "'" + testing_support::BuiltProgram(VZCONV_PATH) + "' " + args + " >'" + dir_.file("out") + "' 2>'" +
                          dir_.file("err") + "'";
        // Without a stdin file, standard input is /dev/null, so a run that reads it sees an empty
        // text instead of waiting.
        cmd += stdinFile.empty() ? " </dev/null" : " <'" + stdinFile + "'";
        int rc = std::system(cmd.c_str());
        Outcome r;
        r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        r.out = ReadWholeFile(dir_.file("out"));
        r.err = ReadWholeFile(dir_.file("err"));
        return r;
    }

    std::string Write(const std::string &name, const std::string &bytes) { return dir_.write(name, bytes); }

    TempDir dir_;
};

// Converts with glibc iconv; a failed conversion marks the test failed and names the pair.
std::string Iconv(const char *from, const char *to, const std::string &in) {
    IconvReference cd(from, to);
    std::string out;
    EXPECT_TRUE(cd.Convert(in, &out)) << from << " -> " << to;
    return out;
}

// A text long enough to span several reads, with multi-byte characters across every
// read boundary.
std::string LongText(const std::string &line, size_t bytes) {
    std::string text;
    // Numbers each line, so line "x" gives "0: x", "1: x" and so on, until there are at least
    // `bytes` bytes of UTF-8.
    for (int i = 0; text.size() < bytes; ++i) text += std::to_string(i) + ": " + line + "\n";
    return text;
}

TEST_F(VzconvTest, ConvertsFilesAsIconvDoes) {
    const struct {
        const char *from, *to;              // our names
        const char *iconvFrom, *iconvTo;    // iconv's names
        const char *line;                   // UTF-8 text of both repertoires
    } cases[] = {
        {"utf8", "winansi", "UTF-8", "CP1252", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xE2\x80\x9Cquoted\xE2\x80\x9D"},
        {"cp1251", "koi8-r", "CP1251", "KOI8-R", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80"},
        {"iso8859-7", "cp1253", "ISO-8859-7", "CP1253", "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1"},
        {"utf16le", "utf8", "UTF-16LE", "UTF-8", "A \xF0\x9F\x98\x80 \xE4\xB8\xAD\xE6\x96\x87 \xC3\xA9"},
        {"utf8", "utf32be", "UTF-8", "UTF-32BE", "A \xF0\x9F\x98\x80 \xE4\xB8\xAD\xE6\x96\x87 \xC3\xA9"},
        {"utf16be", "utf32le", "UTF-16BE", "UTF-32LE", "\xF0\x9F\x98\x80\xF0\x9F\x98\x81 x"},
        {"cp850", "iso8859-1", "IBM850", "ISO-8859-1", "\xC3\x85ngstr\xC3\xB6m \xC2\xB1 \xC2\xBD"},
        {"shiftjis", "eucjp", "CP932", "EUC-JP", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88"},
        {"cp936", "utf8", "CP936", "UTF-8", "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95"},
        {"utf8", "cp949", "UTF-8", "CP949", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        const std::string text = LongText(c.line, 200 * 1024);
        // Both the input and the expected output come from iconv, so vzconv is judged against
        // iconv and never against its own output.
        const std::string input = Iconv("UTF-8", c.iconvFrom, text);
        const std::string file = Write("in", input);
        Outcome r = Vzconv(std::string("-f ") + c.from + " -t " + c.to + " '" + file + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // EXPECT_TRUE on == keeps a mismatch from printing two texts of some 200 KiB.
        EXPECT_TRUE(r.out == Iconv(c.iconvFrom, c.iconvTo, input)) << "output differs from iconv";
        // The same through standard input.
        Outcome s = Vzconv(std::string("-f") + c.from + " -t" + c.to, file);
        EXPECT_EQ(s.status, 0);
        EXPECT_TRUE(s.out == r.out);
    }
}

TEST_F(VzconvTest, BadInputStopsWithPositionAndKeepsWhatCameBefore) {
    const struct {
        const char *name;
        const char *args;
        std::string input;
        std::string out;
        const char *message;
    } cases[] = {
        {"untranslatable", "-f utf8 -t iso8859-1", "line1\nab\xE2\x82\xAC" "cd\n", "line1\nab",
         "line 2, column 3: untranslatable character"},
        {"ill-formed utf8", "-f utf8 -t utf16be", "ab\xC0\x80", std::string("\0a\0b", 4),
         "line 1, column 3: untranslatable character"},
        {"truncated at the end", "-f utf8 -t winansi", "x\nabc\xE2\x82", "x\nabc",
         "line 2, column 4: incomplete character at the end"},
        {"second stage refuses", "-f cp1251 -t koi8-r", "ok\n\x88 more", "ok\n",
         "line 2, column 1: untranslatable character"},
        {"first stage refuses", "-f winansi -t utf16le", "ab\x81", std::string("a\0b\0", 4),
         "line 1, column 3: untranslatable character"},
        {"odd utf16 byte", "-f utf16le -t utf8", std::string("a\0\n\0b", 5), "a\n",
         "line 2, column 1: incomplete character at the end"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Write("bad", c.input);
        Outcome r = Vzconv(std::string(c.args) + " '" + file + "'");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        // The message begins with the path and ": ", as main prints it before the position.
        EXPECT_NE(r.err.find(file + ": " + c.message), std::string::npos) << r.err;
    }
}

TEST_F(VzconvTest, QuestionMarksReplaceUntranslatableCharacters) {
    const struct {
        // Options may follow -f and -t. Each untranslatable character becomes one "?" in the
        // target set, which is the two bytes "?\0" in utf16le, and the run goes on to end with
        // status 0.
        const char *args;
        std::string input;
        std::string out;
    } cases[] = {
        {"-q -f utf8 -t iso8859-1", "a\xE2\x82\xAC" "b\xFF" "c", "a?b?c"},
        {"-q -f utf8 -t utf16le", "a\xFF", std::string("a\0?\0", 4)},
        {"-f winansi -t koi8-r -q", "\x81x\x80", "?x?"},
        {"-q -f utf32le -t utf8", std::string("A\0\0\0\0\0\x11\0B\0\0\0", 12), "A?B"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        Outcome r = Vzconv(std::string(c.args) + " '" + Write("q", c.input) + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

TEST_F(VzconvTest, BadOptionsAndNamesGiveUsage) {
    const std::string file = Write("ok", "text");
    // "UTF8" and "latin1" are unknown names. In "-f utf8 -t", the -t option takes the quoted file
    // path as the target name. "" leaves out both options. Each of these must exit 2 with the
    // usage text and no output.
    for (const char *args : {"-f UTF8 -t winansi", "-f utf8 -t latin1", "-f utf8", "-t utf8", "-x -f utf8 -t utf8",
                             "-f utf8 -t", ""}) {
        SCOPED_TRACE(args);
        Outcome r = Vzconv(std::string(args) + " '" + file + "'");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("usage: vzconv -f FROM -t TO"), std::string::npos) << r.err;
    }
    // A file that cannot be opened exits 1, not 2, and the message names it.
    Outcome missing = Vzconv("-f utf8 -t winansi '" + dir_.file("absent") + "'");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("absent"), std::string::npos);
}

TEST_F(VzconvTest, EachFileIsATextOfItsOwn) {
    // Both files start with a byte order mark; each is dropped.
    const std::string a = Write("a", std::string("\xFF\xFE" "a\0", 4));
    const std::string b = Write("b", std::string("\xFE\xFF\0b", 4));
    Outcome r = Vzconv("-f utf16le -t utf8 '" + a + "' '" + b + "'");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "ab");
}

}  // namespace

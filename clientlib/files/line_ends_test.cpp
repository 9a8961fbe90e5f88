/*
 * Tests the line-end reader and writer against fixed expected texts, feeding input in many piece
 * sizes and output rooms so that CRs, CR LF pairs and buffer edges fall in every position. ReadAll
 * and WriteAll drive a translator the way a caller would, calling it until all input is taken, and
 * ReadAll with 4096-byte buffers is the reference for the in-place test. LongMixedText gives text
 * long enough to reach the 64-byte block path, with its expected results built by plain string
 * replacement.
 */
#include "clientlib/files/line_ends.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace clientlib {
namespace {

// Runs a reader over `disk` in input pieces of `piece` bytes with output room `room`.
std::string ReadAll(LineEndStyle style, const std::string &disk, size_t piece, size_t room) {
    LineEndReader r(style);
    std::string result;
    std::vector<char> out(room);
    size_t pos = 0;
    while (pos < disk.size()) {
        size_t n = std::min(piece, disk.size() - pos);
        size_t used = 0;
        // A small room can make the reader take only part of a piece, so each piece is fed until
        // it is used up.
        while (used < n) {
            size_t consumed = 0;
            size_t made = r.Translate(disk.data() + pos + used, n - used, &consumed, out.data(),
                                      out.size());
            result.append(out.data(), made);
            used += consumed;
            // A call that neither takes input nor produces output would loop forever, so the test
            // reports it and returns what it has.
            if (consumed == 0 && made == 0) ADD_FAILURE() << "no progress";
            if (consumed == 0 && made == 0) return result;
        }
        pos += n;
    }
    // A held-back CR needs the next call to make progress even without input.
    size_t consumed = 0;
    result.append(out.data(), r.Translate("", 0, &consumed, out.data(), out.size()));
    // With style CrLf the data's final CR is still held back here, and Finish writes it.
    result.append(out.data(), r.Finish(out.data(), out.size()));
    return result;
}

// Unlike ReadAll, each step restarts at the first untaken byte, because the writer may take only
// part of a piece.
std::string WriteAll(LineEndStyle style, const std::string &text, size_t piece, size_t room) {
    LineEndWriter w(style);
    std::string result;
    std::vector<char> out(room);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t n = std::min(piece, text.size() - pos);
        size_t consumed = 0;
        size_t made = w.Translate(text.data() + pos, n, &consumed, out.data(), out.size());
        result.append(out.data(), made);
        pos += consumed;
        if (consumed == 0 && made == 0) {
            ADD_FAILURE() << "no progress";
            return result;
        }
    }
    return result;
}

// Pieces of 1 byte upward put an edge between every CR and its LF; room 2 is the least a CrLf
// writer can emit a CR LF pair in.
const size_t kPieces[] = {1, 2, 3, 7, 4096};
const size_t kRooms[] = {2, 3, 5, 4096};

TEST(LineEndReaderTest, TranslatesMixedEndingsPerStyle) {
    // CR LF, lone CR, LF, CR CR LF, a CR at the very end of the data.
    const std::string disk = "a\r\nb\rc\nd\r\r\ne\r";
    struct Case {
        const char *name;
        LineEndStyle style;
        std::string expected;
    } cases[] = {
        {"lf", LineEndStyle::Lf, disk},
        {"cr", LineEndStyle::Cr, "a\n\nb\nc\nd\n\n\ne\n"},
        {"crlf", LineEndStyle::CrLf, "a\nb\rc\nd\r\ne\r"},
        {"any", LineEndStyle::Any, "a\nb\nc\nd\n\ne\n"},
    };
    // Worked example for crlf: in "d\r\r\n" the first CR is lone and stays, the second pairs with
    // the LF, giving "d\r\n"; for any the same bytes give "d\n\n".
    for (const Case &c : cases) {
        for (size_t piece : kPieces) {
            for (size_t room : kRooms) {
                SCOPED_TRACE(std::string(c.name) + " piece " + std::to_string(piece) + " room " +
                             std::to_string(room));
                EXPECT_EQ(ReadAll(c.style, disk, piece, room), c.expected);
            }
        }
    }
}

TEST(LineEndReaderTest, TranslatesInPlace) {
    // As a text file reads into its caller's buffer: each block translated where it lies.
    const std::string disk = "a\r\nb\rc\nd\r\r\ne\r\n\r";
    for (LineEndStyle style :
         {LineEndStyle::Lf, LineEndStyle::Cr, LineEndStyle::CrLf, LineEndStyle::Any}) {
        for (size_t block : {size_t(1), size_t(2), size_t(5), size_t(100)}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(style)) + " block " + std::to_string(block));
            LineEndReader r(style);
            std::string result;
            for (size_t pos = 0; pos < disk.size(); pos += block) {
                std::string buf = disk.substr(pos, block);
                size_t consumed = 0;
                char out[1];
                if (r.Pending()) {  // a held-back CR is resolved outside the block
                    size_t made = r.Translate(buf.data(), 1, &consumed, out, 1);
                    result.append(out, made);
                    buf.erase(0, consumed);
                }
                // Translation in place starts with nothing held back, which the Pending branch has
                // just ensured, and must take the whole block because its output never outgrows
                // its input.
                size_t made = r.Translate(&buf[0], buf.size(), &consumed, &buf[0], buf.size());
                EXPECT_EQ(consumed, buf.size());
                result.append(buf.data(), made);
            }
            char out[1];
            result.append(out, r.Finish(out, 1));
            // Reading block by block in place must give the same text as one reading with large
            // buffers.
            EXPECT_EQ(result, ReadAll(style, disk, 4096, 4096));
        }
    }
}

// Searching resumes past the inserted text, so a pair formed by a preceding CR and the inserted
// LF, as in "\r\r\n" becoming "\r\n", is not replaced again, which matches the reader's CrLf rule.
std::string ReplaceAll(std::string s, const std::string &from, const std::string &to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// Long text read in blocks: lines of many lengths, CR LF pairs, runs of lone CRs and empty
// lines, so that CRs and pairs fall on every offset of a 64-byte block and of the pieces.
std::string LongMixedText() {
    const char *endings[] = {"\r\n", "\r\n", "\r\n", "\n", "\r", "\r\r\n", "\r\n\r\n", "\r\r"};
    std::string disk;
    unsigned seed = 7;
    while (disk.size() < 6000) {
        // A fixed-seed linear congruential step gives the same text on each run: bits from 8 up
        // set a line of 0 to 149 x's and bits from 20 up choose its ending.
        seed = seed * 1103515245u + 12345u;
        disk.append((seed >> 8) % 150, 'x');
        disk += endings[(seed >> 20) % 8];
    }
    // The final lone CR makes the CrLf reader hold a CR back at the end of the data.
    return disk + "tail\r";
}

TEST(LineEndReaderTest, LongTextAgreesWithPairRulesInEveryPieceAndRoom) {
    const std::string disk = LongMixedText();
    // The CrLf expectation turns each CR LF into LF and keeps lone CRs; Any then turns those
    // remaining CRs into LF too.
    const std::string crlf = ReplaceAll(disk, "\r\n", "\n");
    struct Case {
        const char *name;
        LineEndStyle style;
        std::string expected;
    } cases[] = {
        {"lf", LineEndStyle::Lf, disk},
        {"cr", LineEndStyle::Cr, ReplaceAll(disk, "\r", "\n")},
        {"crlf", LineEndStyle::CrLf, crlf},
        {"any", LineEndStyle::Any, ReplaceAll(crlf, "\r", "\n")},
    };
    for (const Case &c : cases) {
        // Sizes around 64 and 128 put the ends of pieces and rooms at, before and after the block
        // loop's boundaries, while room 3 and 79 keep it from running.
        for (size_t piece : {size_t(63), size_t(64), size_t(65), size_t(128), size_t(129),
                             size_t(1000), size_t(8192)}) {
            for (size_t room : {size_t(3), size_t(79), size_t(128), size_t(129), size_t(8192)}) {
                SCOPED_TRACE(std::string(c.name) + " piece " + std::to_string(piece) + " room " +
                             std::to_string(room));
                EXPECT_EQ(ReadAll(c.style, disk, piece, room), c.expected);
            }
        }
    }
}

TEST(LineEndReaderTest, LeavesNothingPastTheOutputRoom) {
    // A translation that copies in whole blocks must still stop at the room it was given.
    const std::string disk = LongMixedText();
    for (LineEndStyle style :
         {LineEndStyle::Lf, LineEndStyle::Cr, LineEndStyle::CrLf, LineEndStyle::Any}) {
        for (size_t room : {size_t(100), size_t(200), size_t(1000)}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(style)) + " room " + std::to_string(room));
            // Sixty-four '#' bytes past the room catch a whole-block copy that writes beyond the
            // room it was given.
            std::string out(room + 64, '#');
            LineEndReader r(style);
            size_t consumed = 0;
            size_t made = r.Translate(disk.data(), disk.size(), &consumed, &out[0], room);
            EXPECT_LE(made, room);
            EXPECT_EQ(out.substr(room), std::string(64, '#'));
        }
    }
}

TEST(LineEndWriterTest, TranslatesLineFeedsPerStyle) {
    // A CR in library text is no line end for the writer: it passes through unchanged in every
    // style.
    const std::string text = "a\nb\rc\n\nlast";
    struct Case {
        const char *name;
        LineEndStyle style;
        std::string expected;
    } cases[] = {
        {"lf", LineEndStyle::Lf, text},
        {"cr", LineEndStyle::Cr, "a\rb\rc\r\rlast"},
        {"crlf", LineEndStyle::CrLf, "a\r\nb\rc\r\n\r\nlast"},
        {"any", LineEndStyle::Any, text},
    };
    for (const Case &c : cases) {
        for (size_t piece : kPieces) {
            for (size_t room : kRooms) {
                SCOPED_TRACE(std::string(c.name) + " piece " + std::to_string(piece) + " room " +
                             std::to_string(room));
                EXPECT_EQ(WriteAll(c.style, text, piece, room), c.expected);
            }
        }
    }
}

TEST(LineEndTest, LibraryTextRoundTripsThroughEveryStyle) {
    // LF-only text with empty lines and a final line without LF survives write then read.
    const std::string text = "first\n\nthird line\n\n\nno newline at end";
    for (LineEndStyle style :
         {LineEndStyle::Lf, LineEndStyle::Cr, LineEndStyle::CrLf, LineEndStyle::Any}) {
        for (size_t piece : kPieces) {
            SCOPED_TRACE(static_cast<int>(style));
            // Room 3 serves both directions: enough for a CR LF pair plus one byte.
            std::string disk = WriteAll(style, text, piece, 3);
            EXPECT_EQ(ReadAll(style, disk, piece, 3), text);
        }
    }
}

TEST(LineEndTest, StyleOfKind) {
    struct Case {
        unsigned kind;
        LineEndStyle style;
    } cases[] = {{0x0001, LineEndStyle::CrLf}, {0x1001, LineEndStyle::Lf},
                 {0x2001, LineEndStyle::Cr},   {0x3001, LineEndStyle::CrLf},
                 {0x4001, LineEndStyle::Any},  {0x1C0C, LineEndStyle::Lf}};
    // Only bits 0xF000 count, so 0x1C0C gives Lf and 0x3001, like 0x0001, falls to CrLf.
    for (const Case &c : cases) EXPECT_EQ(LineEndStyleOfKind(c.kind), c.style) << c.kind;
}

}  // namespace
}  // namespace clientlib

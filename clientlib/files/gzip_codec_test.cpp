/*
 * Round-trip, interoperability and damage tests for GzipEncoder and GzipDecoder. The Encode and
 * Decode helpers drive each codec the way a file does: input arrives in pieces of a chosen size
 * and output goes into room of a chosen size, so buffer edges fall at every kind of place. The
 * status Decode returns is each test's verdict; when every call went well, that status comes from
 * Finish. The gzip program both reads what the encoder writes and produces input for the decoder.
 */
#include "clientlib/files/gzip_codec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace clientlib {
namespace {

using testing_support::ReadWholeFile;
using testing_support::TempDir;

// Loops until Done, appending what each call wrote into the room-sized buffer; a small room forces
// many calls for the same input.
std::string Encode(const std::string &plain, size_t piece, size_t room) {
    GzipEncoder enc;
    EXPECT_TRUE(enc.Init());
    std::string result;
    std::vector<char> out(room);
    const char *in = plain.data();
    const char *end = plain.data() + plain.size();
    for (;;) {
        const char *pieceEnd = std::min(end, in + piece);
        char *o = out.data();
        // Finishing comes as a call of its own without input, as a file's Close makes it.
        bool finish = in == end;
        // Null cursors match the finishing call GzipFile makes with no bytes.
        if (finish) in = pieceEnd = nullptr;
        auto st = enc.Encode(&in, pieceEnd, &o, out.data() + out.size(), finish);
        // Restoring the cursor keeps finish true on later calls, since with little room the
        // trailer can take several calls.
        if (finish) in = end;
        result.append(out.data(), static_cast<size_t>(o - out.data()));
        if (st == GzipEncoder::Status::Done) break;
        if (st == GzipEncoder::Status::Error) {
            ADD_FAILURE() << "encode failed";
            break;
        }
    }
    EXPECT_EQ(enc.InputBytes(), plain.size());
    return result;
}

struct Decoded {
    GzipDecoder::Status status;
    std::string plain;
};

// Returns at the first non-Ok status with what was decoded so far. Otherwise it stops once the
// input is used up and a call produced nothing, because with little room the decoder can still
// hold output after taking its last byte. It then lets Finish give the verdict.
Decoded Decode(const std::string &gz, size_t piece, size_t room) {
    GzipDecoder dec;
    EXPECT_TRUE(dec.Init());
    Decoded d{GzipDecoder::Status::Ok, std::string()};
    std::vector<char> out(room);
    const char *in = gz.data();
    const char *end = gz.data() + gz.size();
    for (;;) {
        const char *pieceEnd = std::min(end, in + piece);
        char *o = out.data();
        d.status = dec.Decode(&in, pieceEnd, &o, out.data() + out.size());
        size_t made = static_cast<size_t>(o - out.data());
        d.plain.append(out.data(), made);
        if (d.status != GzipDecoder::Status::Ok) return d;
        if (in == end && made == 0) break;
    }
    d.status = dec.Finish();
    return d;
}

// A fixed seed gives the same content for the same n; the words mix CR, LF, tab and high-bit
// bytes, and resize cuts to exactly n.
std::string Sample(size_t n) {
    std::mt19937 rng(42);
    std::string s;
    const char *words[] = {"alpha ", "beta ", "gamma\n", "\r\n", "delta\t", "\x01\xff\x80"};
    while (s.size() < n) s += words[rng() % 6];
    s.resize(n);
    return s;
}

int Shell(const std::string &command) { return std::system(command.c_str()); }

TEST(GzipCodecTest, RoundTripsInPiecesOfEverySize) {
    const std::string plain = Sample(100000);
    // A piece of 1 << 20 exceeds the 100000-byte sample, so that case hands over all input in one
    // call.
    for (size_t piece : {size_t(1), size_t(17), size_t(4096), size_t(1 << 20)}) {
        for (size_t room : {size_t(1), size_t(9), size_t(4096)}) {
            if (piece == 1 && room == 1) continue;  // same paths, far slower
            SCOPED_TRACE("piece " + std::to_string(piece) + " room " + std::to_string(room));
            std::string gz = Encode(plain, piece, room);
            // 18 bytes are the 10-byte fixed header plus the 8-byte trailer, the least a member
            // can be.
            ASSERT_GE(gz.size(), 18u);
            EXPECT_EQ(gz.substr(0, 10), std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10));
            Decoded d = Decode(gz, piece, room);
            EXPECT_EQ(d.status, GzipDecoder::Status::Ok);
            EXPECT_TRUE(d.plain == plain);
        }
    }
}

TEST(GzipCodecTest, EmptyContentMakesAValidMember) {
    std::string gz = Encode("", 1, 4096);
    Decoded d = Decode(gz, 4096, 4096);
    EXPECT_EQ(d.status, GzipDecoder::Status::Ok);
    EXPECT_EQ(d.plain, "");
}

TEST(GzipCodecTest, InteroperatesWithTheGzipProgram) {
    TempDir dir;
    const std::string plain = Sample(300000);
    // Ours, read by gzip.
    std::string ours = dir.write("ours.gz", Encode(plain, 8192, 4096));
    ASSERT_EQ(Shell("gzip -t " + ours), 0);
    ASSERT_EQ(Shell("gzip -dc " + ours + " > " + dir.file("ours.out")), 0);
    EXPECT_TRUE(ReadWholeFile(dir.file("ours.out")) == plain);

    // gzip's, with the stored name field, read by us in one-byte pieces so that every
    // header field is cut by a buffer edge.
    dir.write("named.txt", plain);
    // -N stores the name, so the header sets flag 0x08, which the next line checks.
    ASSERT_EQ(Shell("gzip -N -9 " + dir.file("named.txt")), 0);
    std::string theirs = ReadWholeFile(dir.file("named.txt.gz"));
    ASSERT_TRUE(theirs.size() > 10 && (theirs[3] & 0x08)) << "expected a name field";
    for (size_t piece : {size_t(1), size_t(5), size_t(65536)}) {
        Decoded d = Decode(theirs, piece, 777);
        EXPECT_EQ(d.status, GzipDecoder::Status::Ok) << piece;
        EXPECT_TRUE(d.plain == plain) << piece;
    }

    // Two members one after the other, as `cat a.gz b.gz` makes them.
    dir.write("a", "first member\n");
    dir.write("b", "second member\n");
    ASSERT_EQ(Shell("gzip -c " + dir.file("a") + " > " + dir.file("ab.gz") + " && gzip -c " +
                  dir.file("b") + " >> " + dir.file("ab.gz")),
              0);
    // Pieces of 3 cut the second member's 10-byte header across several calls.
    Decoded two = Decode(ReadWholeFile(dir.file("ab.gz")), 3, 4096);
    EXPECT_EQ(two.status, GzipDecoder::Status::Ok);
    EXPECT_EQ(two.plain, "first member\nsecond member\n");
}

// Builds a member whose header carries every optional field.
std::string WithAllHeaderFields(const std::string &member) {
    // Bits 0x02, 0x04, 0x08 and 0x10 ask for header CRC, extra field, name and comment, which then
    // follow in the order extra, name, comment, CRC; the deflate data and trailer are kept from
    // byte 10 on.
    std::string h = member.substr(0, 10);
    h[3] = 0x02 | 0x04 | 0x08 | 0x10;
    // The literal is split so that A and B are not read as hex digits of the \x00 escape; two
    // bytes of little-endian length 5 precede the five data bytes.
    h += std::string("\x05\x00" "AB\x01\x00z", 7);  // extra field of 5 bytes
    h += std::string("name.txt\0", 9);
    h += std::string("a comment\0", 10);
    h += std::string("\x12\x34", 2);  // header CRC, not checked
    return h + member.substr(10);
}

TEST(GzipCodecTest, DecodesOptionalHeaderFieldsCutAnywhere) {
    const std::string plain = Sample(5000);
    std::string gz = WithAllHeaderFields(Encode(plain, 4096, 4096));
    // The built header is 38 bytes (10 + 7 + 9 + 10 + 2), so pieces up to 40 put a buffer edge at
    // every place in every field.
    for (size_t piece = 1; piece <= 40; ++piece) {
        Decoded d = Decode(gz, piece, 4096);
        EXPECT_EQ(d.status, GzipDecoder::Status::Ok) << piece;
        EXPECT_TRUE(d.plain == plain) << piece;
    }
}

TEST(GzipCodecTest, DamagedInputIsAnErrorNotData) {
    const std::string plain = Sample(20000);
    const std::string gz = Encode(plain, 4096, 4096);
    auto flip = [&](size_t pos) {
        std::string s = gz;
        s[pos] = static_cast<char>(s[pos] ^ 0x01);
        return s;
    };
    using S = GzipDecoder::Status;
    // The trailer's CRC-32 starts at size - 8 and its length at size - 4. Non-zero bytes after a
    // member are read as a bad magic, while zero bytes count as padding.
    struct Case {
        const char *name;
        std::string input;
        S expected;
    } cases[] = {
        {"empty", "", S::Truncated},
        {"not gzip", "plain text, not compressed", S::BadMagic},
        {"wrong method", std::string("\x1f\x8b\x07\0", 4) + gz.substr(4), S::BadMagic},
        {"reserved flag", std::string("\x1f\x8b\x08\x20", 4) + gz.substr(4), S::BadMagic},
        {"crc differs", flip(gz.size() - 8), S::BadCrc},
        {"length differs", flip(gz.size() - 4), S::BadLength},
        {"cut in header", gz.substr(0, 7), S::Truncated},
        {"cut in data", gz.substr(0, gz.size() / 2), S::Truncated},
        {"cut in trailer", gz.substr(0, gz.size() - 3), S::Truncated},
        {"garbage after member", gz + "junk", S::BadMagic},
        {"second member cut", gz + gz.substr(0, 12), S::Truncated},
        {"zero padding", gz + std::string(100, '\0'), S::Ok},
    };
    for (const Case &c : cases) {
        for (size_t piece : {size_t(1), size_t(4096)}) {
            SCOPED_TRACE(std::string(c.name) + " piece " + std::to_string(piece));
            EXPECT_EQ(Decode(c.input, piece, 4096).status, c.expected);
        }
    }

    // Damage inside the deflate data is caught by inflate or by the CRC, never passed on.
    for (size_t pos = 10; pos < gz.size() - 8; pos += 97) {
        // Any status but Ok passes, as either inflate or the CRC check may be what catches the
        // flipped bit.
        EXPECT_NE(Decode(flip(pos), 4096, 4096).status, S::Ok) << pos;
    }
}

TEST(GzipCodecTest, GzipProgramAgreesOnDamagedFiles) {
    // The same verdict as `gzip -t` for a corrupt trailer and a truncated file.
    TempDir dir;
    std::string gz = Encode(Sample(10000), 4096, 4096);
    std::string bad = gz;
    // Byte size - 6 lies in the trailer's CRC-32.
    bad[bad.size() - 6] ^= 0x40;
    std::string crcBad = dir.write("crc.gz", bad);
    // Dropping 20 bytes removes the trailer and the end of the deflate data.
    std::string cut = dir.write("cut.gz", gz.substr(0, gz.size() - 20));
    EXPECT_NE(Shell("gzip -t " + crcBad + " 2>/dev/null"), 0);
    EXPECT_NE(Shell("gzip -t " + cut + " 2>/dev/null"), 0);
    EXPECT_EQ(Decode(ReadWholeFile(crcBad), 4096, 4096).status, GzipDecoder::Status::BadCrc);
    EXPECT_EQ(Decode(ReadWholeFile(cut), 4096, 4096).status, GzipDecoder::Status::Truncated);
}

}  // namespace
}  // namespace clientlib

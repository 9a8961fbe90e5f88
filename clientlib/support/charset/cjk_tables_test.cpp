// The CJK tables against real references over the whole code space, in both directions:
// glibc's iconv in-process where it has the code page, Python's codecs where it does not.
// Every place where the converters differ from the reference must be listed below with
// the reason; an exception that no longer matches any difference fails too.
#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clientlib/support/charset/cjk_converters.h"
#include "clientlib/support/charset/cjk_tables.h"

namespace clientlib {
namespace {

using Result = std::pair<bool, std::string>;  // converted, output

// Converts a whole input in one Convert call with ample room.
Result ConvertWhole(CharsetConverter &cvt, const std::string &in) {
    // Clearing the error and the shift state first means a failure or a pending lead byte from one
    // input cannot leak into the next. This matters because the same converter is reused for every
    // code in the walk.
    cvt.ClearError();
    cvt.ResetState();
    // Four output bytes per input byte plus eight gives ample room; a one-byte input gets 12
    // bytes.
    std::string out(in.size() * 4 + 8, '\0');
    const char *src = in.data();
    char *dst = &out[0];
    cvt.Convert(src, in.data() + in.size(), dst, &out[0] + out.size());
    // Success means the whole input was consumed and no error was recorded, so a converter that
    // stops early without an error still counts as failed.
    bool ok = src == in.data() + in.size() && cvt.LastError() == CvtOk;
    // A failed result is emptied so that it compares equal to the references' failure value
    // {false, ""}, whatever partial output was written.
    out.resize(ok ? static_cast<size_t>(dst - out.data()) : 0);
    return {ok, out};
}

// Builds only the one- to three-byte forms, which is enough for the BMP values the tests use. For
// example U+3042 becomes E3 81 82: 0xE0|0x3, 0x80|0x01, 0x80|0x02.
std::string Utf8(uint32_t v) {
    std::string s;
    if (v < 0x80) {
        s += static_cast<char>(v);
    } else if (v < 0x800) {
        s += static_cast<char>(0xC0 | v >> 6);
        s += static_cast<char>(0x80 | (v & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | v >> 12);
        s += static_cast<char>(0x80 | (v >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (v & 0x3F));
    }
    return s;
}

// Writes the low width bytes of code, most significant first, so Bytes(0x8FA2B7, 3) is 8F A2 B7
// and Bytes(0x41, 1) is "A".
std::string Bytes(uint32_t code, int width) {
    std::string s;
    for (int i = width - 1; i >= 0; --i) s += static_cast<char>(code >> (8 * i) & 0xFF);
    return s;
}

// A failed conversion prints as (none), so a mismatch message can tell failure apart from empty
// output. Each byte is written as an uppercase pair, with b holding two digits and the terminator.
std::string Hex(const Result &r) {
    if (!r.first) return "(none)";
    std::string s;
    char b[4];
    for (unsigned char c : r.second) {
        std::snprintf(b, sizeof b, "%02X", c);
        s += b;
    }
    return s;
}

// A reference converter: returns the result of converting one whole input.
class Reference {
public:
    virtual ~Reference() = default;
    virtual Result Decode(const std::string &in) = 0;  // set -> UTF-8
    virtual Result Encode(const std::string &in) = 0;  // UTF-8 -> set
};

class IconvReference : public Reference {
public:
    // Both directions are opened at construction. iconv_open returns (iconv_t)-1 for a name it
    // does not support, which ok() reports and the destructor skips.
    explicit IconvReference(const char *name)
        : dec_(iconv_open("UTF-8", name)), enc_(iconv_open(name, "UTF-8")) {}
    ~IconvReference() override {
        if (dec_ != reinterpret_cast<iconv_t>(-1)) iconv_close(dec_);
        if (enc_ != reinterpret_cast<iconv_t>(-1)) iconv_close(enc_);
    }
    bool ok() const { return dec_ != reinterpret_cast<iconv_t>(-1) && enc_ != reinterpret_cast<iconv_t>(-1); }
    Result Decode(const std::string &in) override { return Run(dec_, in); }
    Result Encode(const std::string &in) override { return Run(enc_, in); }

private:
    static Result Run(iconv_t cd, const std::string &in) {
        // The call with null arguments resets the descriptor's shift state, so each input is
        // converted from the initial state.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // The input is copied because iconv takes a non-const source pointer.
        std::string buf = in;
        // 64 bytes is enough here, since no input the tests pass is longer than four bytes.
        char out[64];
        char *src = &buf[0];
        size_t left = buf.size();
        char *dst = out;
        size_t room = sizeof out;
        // A return of (size_t)-1 marks invalid, incomplete or unconvertible input. Any other
        // return counts as success, including conversions iconv reports as irreversible.
        if (iconv(cd, &src, &left, &dst, &room) == static_cast<size_t>(-1)) return {false, ""};
        // The flush call with a null source writes any closing shift sequence; if it fails, the
        // whole conversion fails.
        if (iconv(cd, nullptr, nullptr, &dst, &room) == static_cast<size_t>(-1)) return {false, ""};
        return {true, std::string(out, static_cast<size_t>(dst - out))};
    }
    iconv_t dec_, enc_;
};

// Python's codecs, asked once for the whole code space (the same inputs the test walks)
// and remembered.
class PythonReference : public Reference {
public:
    // Runs python3 only once per reference. It writes a script, plus a file with one line per
    // input ("d" or "e", then hex), and reads back one output line per input in the same order.
    // ok() stays false if python3 cannot be started, exits nonzero, or answers a different number
    // of lines.
    PythonReference(const char *codec, const std::vector<std::string> &decodeInputs,
                    const std::vector<std::string> &encodeInputs) {
        // Each result is printed as lowercase hex, or '-' when the codec raises UnicodeError, so
        // exactly one line answers each input line.
        std::string script = "import sys\nc='" + std::string(codec) + "'\n" +
                             "def run(data, f):\n"
                             "    try: return f(data).hex()\n"
                             "    except UnicodeError: return '-'\n"
                             "for line in sys.stdin:\n"
                             "    kind, data = line.split()\n"
                             "    data = bytes.fromhex(data)\n"
                             "    if kind == 'd': print(run(data, lambda b: b.decode(c).encode('utf-8')))\n"
                             "    else: print(run(data, lambda b: b.decode('utf-8').encode(c)))\n";
        // Both files go in TMPDIR when it is set, otherwise in /tmp, and are overwritten on each
        // construction.
        testing_dir_ = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
        std::string scriptPath = testing_dir_ + "/cjk_reference.py";
        std::string inputPath = testing_dir_ + "/cjk_reference.in";
        WriteFile(scriptPath, script);
        std::string input;
        for (const std::string &s : decodeInputs) input += "d " + HexOf(s) + "\n";
        for (const std::string &s : encodeInputs) input += "e " + HexOf(s) + "\n";
        WriteFile(inputPath, input);
        std::string command = "python3 " + scriptPath + " < " + inputPath;
        FILE *p = popen(command.c_str(), "r");
        if (!p) return;
        std::vector<std::string> lines;
        char line[256];
        while (std::fgets(line, sizeof line, p)) {
            std::string s(line);
            while (!s.empty() && s.back() == '\n') s.pop_back();
            lines.push_back(s);
        }
        // Results are matched to inputs by position: line i answers decodeInputs[i], and line
        // decodeInputs.size()+i answers encodeInputs[i].
        if (pclose(p) != 0 || lines.size() != decodeInputs.size() + encodeInputs.size()) return;
        for (size_t i = 0; i < decodeInputs.size(); ++i) decoded_[decodeInputs[i]] = Parse(lines[i]);
        for (size_t i = 0; i < encodeInputs.size(); ++i)
            encoded_[encodeInputs[i]] = Parse(lines[decodeInputs.size() + i]);
        ok_ = true;
    }
    bool ok() const { return ok_; }
    // at throws std::out_of_range for an input that was not passed to the constructor, so only the
    // inputs given there may be queried.
    Result Decode(const std::string &in) override { return decoded_.at(in); }
    Result Encode(const std::string &in) override { return encoded_.at(in); }

private:
    static void WriteFile(const std::string &path, const std::string &text) {
        FILE *f = std::fopen(path.c_str(), "w");
        if (!f) return;
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    static std::string HexOf(const std::string &s) {
        static const char kDigits[] = "0123456789abcdef";
        std::string h;
        for (unsigned char c : s) {
            h += kDigits[c >> 4];
            h += kDigits[c & 15];
        }
        return h;
    }
    // '-' is a failure. Otherwise every two hex digits become one byte, so "e38182" gives E3 81
    // 82, and an empty line gives a successful empty result.
    static Result Parse(const std::string &h) {
        if (h == "-") return {false, ""};
        std::string s;
        for (size_t i = 0; i + 1 < h.size(); i += 2) s += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
        return {true, s};
    }
    std::string testing_dir_;
    // Keyed by the exact input bytes, with one entry per distinct input.
    std::map<std::string, Result> decoded_, encoded_;
    bool ok_ = false;
};

// The inputs of the whole code space: every single byte, every lead byte with every
// second byte, and for EUC-JP every 0x8F with two bytes of 0x80 or above.
struct CodeInput {
    uint32_t code;
    std::string bytes;
};
// Single bytes come first, each with its code equal to the byte. Two-byte codes keep all 256
// second bytes for each accepted lead, so invalid trail bytes are compared as well. The EUC-JP
// triples add 128 × 128 = 16384 inputs, each coded as 0x8F0000 | c, for example 0x8FA2B7.
std::vector<CodeInput> CodeSpace(bool (*isLead)(unsigned), bool triples) {
    std::vector<CodeInput> v;
    for (uint32_t b = 0; b < 0x100; ++b) v.push_back({b, Bytes(b, 1)});
    for (uint32_t c = 0x100; c < 0x10000; ++c)
        if (isLead(c >> 8)) v.push_back({c, Bytes(c, 2)});
    if (triples) {
        // Starting at 0x8080 makes the middle byte at least 0x80, and the mask test then requires
        // the same of the last byte.
        for (uint32_t c = 0x8080; c < 0x10000; ++c)
            if ((c & 0x80) != 0) v.push_back({0x8F0000 | c, Bytes(0x8F0000 | c, 3)});
    }
    return v;
}

// Every BMP scalar value (surrogates have no UTF-8 form). Each is converted after an
// 'A', so that a U+FEFF is an ordinary character and not a byte order mark.
std::vector<uint32_t> Scalars() {
    std::vector<uint32_t> v;
    // Starting at 1 leaves out U+0000, and the 2048 surrogates are skipped, which leaves 63487
    // values.
    for (uint32_t c = 1; c < 0x10000; ++c)
        if (c < 0xD800 || c > 0xDFFF) v.push_back(c);
    return v;
}

enum Direction { kDecode, kEncode };

// A range of codes (decoding) or characters (encoding) where the converter and the
// reference are known to differ, and why.
struct Exception {
    const char *reference;  // the label of the comparison (SetCase::label)
    Direction direction;
    // Inclusive range of the input code when decoding, or of the scalar value when encoding.
    uint32_t first, last;
    // When not 0: the exception covers only differences where the reference writes a code
    // (after the leading 'A') in refFirst..refLast.
    uint32_t refFirst, refLast;
    const char *why;
};

// A difference is excused by the first entry whose label, direction and range all match. An entry
// with refLast 0 matches any reference output, including a failure.
const Exception kExceptions[] = {
    // Shift-JIS against glibc CP932.
    {"shiftjis", kDecode, 0xA0, 0xA0, 0, 0, "single byte 0xA0 is U+F8F0 in code page 932; glibc has none"},
    {"shiftjis", kDecode, 0xFD, 0xFF, 0, 0, "single bytes 0xFD-0xFF are U+F8F1-U+F8F3; glibc has none"},
    {"shiftjis", kEncode, 0xF8F0, 0xF8F3, 0, 0, "U+F8F0-U+F8F3 are the single bytes 0xA0, 0xFD-0xFF"},
    {"shiftjis", kEncode, 0x2014, 0x2014, 0, 0, "no best-fit entry in code page 932 (glibc adds 0x815C)"},
    // EUC-JP against glibc EUC-JP-MS.
    {"eucjp", kDecode, 0x7F, 0x8D, 0, 0, "bytes 0x7F and above start two-byte codes; no C1 controls"},
    {"eucjp", kDecode, 0x90, 0x9F, 0, 0, "bytes 0x7F and above start two-byte codes; no C1 controls"},
    {"eucjp", kDecode, 0x7F00, 0x8DFF, 0, 0, "bytes 0x7F and above start two-byte codes; no C1 controls"},
    {"eucjp", kDecode, 0x9000, 0x9FFF, 0, 0, "bytes 0x7F and above start two-byte codes; no C1 controls"},
    {"eucjp", kEncode, 0x7F, 0x9F, 0, 0, "DEL and the C1 controls have no code"},
    {"eucjp", kDecode, 0x8EA0, 0x8EA0, 0, 0, "8E A0 is U+F8F0, code page 932's single byte 0xA0"},
    {"eucjp", kDecode, 0x8EFD, 0x8EFF, 0, 0, "8E FD-FF are U+F8F1-U+F8F3, code page 932's 0xFD-0xFF"},
    {"eucjp", kEncode, 0xF8F0, 0xF8F3, 0, 0, "U+F8F0-U+F8F3 are written 8E A0, 8E FD-FF"},
    {"eucjp", kDecode, 0x8FA2B7, 0x8FA2B7, 0, 0, "JIS X 0212 0x2237 is U+007E as in Python's euc_jp"},
    {"eucjp", kDecode, 0x8FA2C3, 0x8FA2C3, 0, 0, "JIS X 0212 0x2243 is U+00A6 as in Python's euc_jp"},
    {"eucjp", kEncode, 0xFFE4, 0xFFE4, 0, 0, "U+FFE4 is the NEC-selected FC FC (0x8F A2 C3 is U+00A6)"},
    {"eucjp", kDecode, 0xF9A1, 0xFCFE, 0, 0, "rows F9-FC hold code page 932's NEC-selected IBM extensions"},
    {"eucjp", kEncode, 0xE178, 0xE2EF, 0, 0, "user-defined characters of rows F9-FC have no code"},
    {"eucjp", kEncode, 0x2014, 0x2014, 0, 0, "no best-fit entry in code page 932 (glibc adds A1 BD)"},
    // Shift-JIS against Python's cp932, which follows another reverse table.
    {"shiftjis_python", kDecode, 0x80, 0x80, 0, 0, "0x80 is a lead byte (Python: U+0080)"},
    {"shiftjis_python", kDecode, 0x8000, 0x80FF, 0, 0, "0x80 is a lead byte (Python: U+0080 and a byte)"},
    {"shiftjis_python", kEncode, 0, 0xFFFF, 0xED40, 0xEEFC,
     "Python writes the NEC-selected code where code page 932 writes the IBM extension"},
    {"shiftjis_python", kEncode, 0xA5, 0xA5, 0, 0, "best-fit entry of code page 932 that Python lacks"},
    {"shiftjis_python", kEncode, 0x203E, 0x203E, 0, 0, "best-fit entry of code page 932 that Python lacks"},
    {"shiftjis_python", kEncode, 0x80, 0x80, 0, 0, "0x80 is a lead byte: U+0080 has no code"},
    // cp950 against Python's cp950.
    {"cp950", kDecode, 0xC6A1, 0xC6FE, 0, 0, "not in code page 950 (Python adds kana and symbols)"},
    {"cp950", kEncode, 0, 0xFFFF, 0xC6A1, 0xC6FE, "characters Python writes to 0xC6A1-0xC6FE"},
    {"cp950", kEncode, 0, 0xFFFF, 0xC740, 0xC7FE, "characters Python writes with lead 0xC7, not a lead byte"},
    {"cp950", kEncode, 0xA2, 0xA3, 0, 0, "one-way best fit of Python's encoder"},
    {"cp950", kEncode, 0xA5, 0xA5, 0, 0, "one-way best fit of Python's encoder"},
    {"cp950", kEncode, 0x2022, 0x2022, 0, 0, "one-way best fit of Python's encoder"},
    {"cp950", kEncode, 0x203E, 0x203E, 0, 0, "one-way best fit of Python's encoder"},
    {"cp950", kEncode, 0x223C, 0x223C, 0, 0, "one-way best fit of Python's encoder"},
    {"cp950", kEncode, 0x2609, 0x2609, 0, 0, "one-way best fit of Python's encoder"},
    {"cp950", kEncode, 0x2641, 0x2641, 0, 0, "one-way best fit of Python's encoder"},
    {"cp950", kEncode, 0xFF64, 0xFF64, 0, 0, "one-way best fit of Python's encoder"},
};

// The code a reference wrote after the leading 'A' of an encoding input.
uint32_t RefCode(const std::string &out) {
    // Skips byte 0, the 'A', and reads the rest big-endian, so "A" 81 5C gives 0x815C. An output
    // of just "A" gives 0.
    uint32_t code = 0;
    for (size_t i = 1; i < out.size(); ++i) code = code << 8 | static_cast<unsigned char>(out[i]);
    return code;
}

struct SetCase {
    const char *label;
    CharsetId set;
    // Selects the first bytes that get all 256 second bytes in the code space. For the Shift-JIS
    // cases, 0xA0-0xDF are excluded as single-byte codes and 0x80 is included as a lead.
    bool (*isLead)(unsigned);
    const char *iconvName;  // nullptr: Python's codec
    const char *pythonCodec;
};

// The lambdas capture nothing, so they convert to the plain function pointers isLead needs. The
// two Shift-JIS rows test the same converter against two references, each with its own exceptions.
const SetCase kSets[] = {
    {"shiftjis", CharsetShiftJis, [](unsigned b) { return b >= 0x80 && !(b >= 0xA0 && b <= 0xDF) && b < 0xFD; },
     "CP932", nullptr},
    {"eucjp", CharsetEucJp, [](unsigned b) { return b >= 0x7F && b != 0x8F; }, "EUC-JP-MS", nullptr},
    {"cp936", CharsetCp936, [](unsigned b) { return b >= 0x81 && b <= 0xFE; }, "CP936", nullptr},
    {"cp949", CharsetCp949, [](unsigned b) { return b >= 0x81 && b <= 0xFD && b != 0xC9; }, "CP949", nullptr},
    {"shiftjis_python", CharsetShiftJis,
     [](unsigned b) { return b >= 0x80 && !(b >= 0xA0 && b <= 0xDF) && b < 0xFD; }, nullptr, "cp932"},
    {"cp950", CharsetCp950, [](unsigned b) { return b >= 0xA1 && b <= 0xF9 && b != 0xC7 && b != 0xC8; }, nullptr,
     "cp950"},
};

class CjkReferenceTest : public ::testing::TestWithParam<SetCase> {};

TEST_P(CjkReferenceTest, WholeCodeSpaceMatchesTheReferenceInBothDirections) {
    const SetCase &sc = GetParam();
    // Only EUC-JP gets the three-byte codes. Its isLead leaves out 0x8F, so that prefix is walked
    // only as triples.
    std::vector<CodeInput> codes = CodeSpace(sc.isLead, sc.set == CharsetEucJp);
    std::vector<uint32_t> scalars = Scalars();
    std::vector<std::string> encodeInputs;
    // The leading 'A' keeps U+FEFF from being read as a byte order mark; the converter and the
    // reference see identical strings.
    for (uint32_t c : scalars) encodeInputs.push_back("A" + Utf8(c));

    std::unique_ptr<Reference> ref;
    if (sc.iconvName) {
        auto r = std::make_unique<IconvReference>(sc.iconvName);
        ASSERT_TRUE(r->ok()) << "iconv lacks " << sc.iconvName;
        ref = std::move(r);
    } else {
        // The Python reference needs every input up front, because it answers them all from one
        // process run.
        std::vector<std::string> decodeInputs;
        for (const CodeInput &c : codes) decodeInputs.push_back(c.bytes);
        auto r = std::make_unique<PythonReference>(sc.pythonCodec, decodeInputs, encodeInputs);
        ASSERT_TRUE(r->ok()) << "python3 did not answer for " << sc.pythonCodec;
        ref = std::move(r);
    }
    std::unique_ptr<CharsetConverter> dec = NewCjkConverter(sc.set, CharsetUtf8);
    std::unique_ptr<CharsetConverter> enc = NewCjkConverter(CharsetUtf8, sc.set);
    ASSERT_TRUE(dec && enc);

    // Counts the hits per exception. operator[] inserts 0 for an exception that was never hit,
    // which the final loop then reports.
    std::map<const Exception *, int> used;
    auto check = [&](Direction d, uint32_t code, const Result &mine, const Result &theirs) {
        // Results compare both the success flag and the bytes, so output on one side and failure
        // on the other counts as a difference.
        if (mine == theirs) return;
        for (const Exception &e : kExceptions)
            if (e.reference == std::string(sc.label) && e.direction == d && code >= e.first && code <= e.last &&
                (e.refLast == 0 || (theirs.first && RefCode(theirs.second) >= e.refFirst &&
                                    RefCode(theirs.second) <= e.refLast))) {
                ++used[&e];
                return;
            }
        // std::hex stays set on the message stream, so the code and the text after it are printed
        // in hex.
        ADD_FAILURE() << (d == kDecode ? "decoding " : "encoding U+") << std::hex << code << ": ours "
                      << Hex(mine) << ", reference " << Hex(theirs);
    };
    for (const CodeInput &c : codes) check(kDecode, c.code, ConvertWhole(*dec, c.bytes), ref->Decode(c.bytes));
    for (size_t i = 0; i < scalars.size(); ++i)
        check(kEncode, scalars[i], ConvertWhole(*enc, encodeInputs[i]), ref->Encode(encodeInputs[i]));
    // Every exception for this label must excuse at least one difference, so an entry that no
    // longer matches any difference fails the test.
    for (const Exception &e : kExceptions) {
        if (e.reference != std::string(sc.label)) continue;
        EXPECT_GT(used[&e], 0) << "exception no longer needed: " << e.why;
    }
}

// Test names come from the labels, which therefore have to be unique and usable as identifiers.
INSTANTIATE_TEST_SUITE_P(AllSets, CjkReferenceTest, ::testing::ValuesIn(kSets),
                         [](const ::testing::TestParamInfo<SetCase> &info) { return info.param.label; });

// Every entry of every table, both ways: a code decodes to its character and that
// character is written back as a code of the same character; a character is written as
// its code and read back, except for the best-fit entries, which are one-way.
struct TableCase {
    const char *label;
    CharsetId set;
    const CjkTable *toUnicode;
    const CjkTable *fromUnicode;
    uint32_t toCount, fromCount;  // the counts the tables are defined with
};

const TableCase kTables[] = {
    {"shiftjis", CharsetShiftJis, &kShiftJisToUnicode, &kUnicodeToShiftJis, 7887, 7497},
    {"eucjp", CharsetEucJp, &kEucJpToUnicode, &kUnicodeToEucJp, 13671, 13282},
    {"cp949", CharsetCp949, &kCp949ToUnicode, &kUnicodeToCp949, 17048, 17048},
    {"cp936", CharsetCp936, &kCp936ToUnicode, &kUnicodeToCp936, 21792, 21792},
    {"cp950", CharsetCp950, &kCp950ToUnicode, &kUnicodeToCp950, 13503, 13493},
};

// The best-fit characters of code page 932, written as a code of another character.
const uint32_t kBestFit932[] = {0x00A5, 0x203E, 0x00A2, 0x00A3, 0x00AC, 0x2016, 0x2212, 0x301C};

// For EUC-JP, table keys take four forms: below 0x80 a single byte, 0x80-0xFF the form 8E xx, and
// below 0xA100 a JIS X 0212 row and cell with the high bits set after 8F (0x2237 + 0x8080 gives 8F
// A2 B7). The rest are written as two bytes. Other sets use one byte up to 0xFF and two bytes
// above.
std::string KeyBytes(CharsetId set, uint32_t key) {
    if (set != CharsetEucJp) return Bytes(key, key > 0xFF ? 2 : 1);
    if (key < 0x80) return Bytes(key, 1);
    if (key <= 0xFF) return "\x8E" + Bytes(key, 1);
    if (key < 0xA100) return "\x8F" + Bytes(key + 0x8080, 2);
    return Bytes(key, 2);
}

// Each of the 256 rows covers low bytes first..first+length-1, with cells starting at offset. A
// zero cell means no entry and is skipped, so the result lists key and value pairs row by row.
std::vector<std::pair<uint32_t, uint32_t>> Entries(const CjkTable &t) {
    std::vector<std::pair<uint32_t, uint32_t>> v;
    for (uint32_t high = 0; high < 256; ++high)
        for (uint32_t i = 0; i < t.rows[high].length; ++i) {
            uint16_t value = t.cells[t.rows[high].offset + i];
            if (value) v.emplace_back(high << 8 | (t.rows[high].first + i), value);
        }
    return v;
}

class CjkTableTest : public ::testing::TestWithParam<TableCase> {};

TEST_P(CjkTableTest, EveryEntryRoundTrips) {
    const TableCase &tc = GetParam();
    std::unique_ptr<CharsetConverter> dec = NewCjkConverter(tc.set, CharsetUtf8);
    std::unique_ptr<CharsetConverter> enc = NewCjkConverter(CharsetUtf8, tc.set);
    ASSERT_TRUE(dec && enc);

    auto codes = Entries(*tc.toUnicode);
    // Checking both the counted nonzero cells and the table's own count field against the same
    // number ties both to the fixed counts in kTables.
    EXPECT_EQ(codes.size(), tc.toCount);
    EXPECT_EQ(tc.toUnicode->count, tc.toCount);
    for (const auto &[key, value] : codes) {
        if (key < 0x21) continue;  // below the table: converted as themselves
        Result text = ConvertWhole(*dec, KeyBytes(tc.set, key));
        // ASSERT stops at the first bad entry rather than reporting every later one.
        ASSERT_EQ(text, Result(true, Utf8(value))) << std::hex << "code " << key;
        // The code written back need not equal key; it only has to decode to the same text,
        // because several codes may share one character.
        Result back = ConvertWhole(*enc, text.second);
        ASSERT_TRUE(back.first) << std::hex << "U+" << value << " from code " << key;
        EXPECT_EQ(ConvertWhole(*dec, back.second), text) << std::hex << "code " << key;
    }

    auto chars = Entries(*tc.fromUnicode);
    EXPECT_EQ(chars.size(), tc.fromCount);
    EXPECT_EQ(tc.fromUnicode->count, tc.fromCount);
    bool japanese = tc.set == CharsetShiftJis || tc.set == CharsetEucJp;
    for (const auto &[value, key] : chars) {
        Result code = ConvertWhole(*enc, Utf8(value));
        // Encoding must give exactly the table's code, in the byte form KeyBytes derives for this
        // set.
        ASSERT_EQ(code, Result(true, KeyBytes(tc.set, key))) << std::hex << "U+" << value;
        Result back = ConvertWhole(*dec, code.second);
        // Best-fit entries apply only to the two Japanese sets here. Their code decodes to another
        // character, so a round trip that returns the input would mean the entry is not one-way.
        bool bestFit = japanese && std::find(std::begin(kBestFit932), std::end(kBestFit932), value) !=
                                       std::end(kBestFit932);
        // The value of back is required to differ only from the original character; which
        // character it decodes to is not checked.
        if (bestFit)
            EXPECT_NE(back, Result(true, Utf8(value))) << std::hex << "U+" << value;
        else
            EXPECT_EQ(back, Result(true, Utf8(value))) << std::hex << "U+" << value;
    }
}

// Named by label, like the reference suite, so each table shows up as its own test.
INSTANTIATE_TEST_SUITE_P(AllTables, CjkTableTest, ::testing::ValuesIn(kTables),
                         [](const ::testing::TestParamInfo<TableCase> &info) { return info.param.label; });

}  // namespace
}  // namespace clientlib

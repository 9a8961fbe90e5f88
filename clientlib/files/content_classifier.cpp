/*
 * Classifies a file, or a sample of its first bytes, as text, binary, empty, a Unicode kind or a
 * non-regular file. The result is an int: a kind code plus flag bits for executable and
 * compressed. ClassifyContent checks the file's type and size, reads up to scanSize bytes and
 * hands them to ClassifySample. Sample scans the bytes once for control, NUL and high bytes and a
 * UTF-8 BOM. Classify then decides from those flags, BOMs and the caller's charset, converting to
 * UTF-8 where the bytes alone do not decide. FilesysDetectutf8 and FilesysDetectunicode settle
 * whether Unicode kinds are reported.
 */
#include "clientlib/files/content_classifier.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "clientlib/support/charset/converter_factory.h"
#include "clientlib/support/charset/utf8_validator.h"
#include "clientlib/support/configurables.h"

namespace clientlib {
namespace {

// Kind codes fill the low bits; kExec and kCompressed are ORed onto them, so an executable binary
// is kBinary | kExec (0x102).
constexpr int kText = 1, kBinary = 2, kDirectory = 5, kSymlink = 6, kSpecial = 8, kMissing = 9,
              kUnreadable = 10, kEmpty = 11, kUnicode = 12, kUtf16 = 14, kUtf8 = 15;
constexpr int kExec = 0x100, kCompressed = 0x400;

bool IsWhite(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Well-formed UTF-8; a character cut by the end of the sample is allowed.
bool IsUtf8(const unsigned char *s, size_t n) {
    const char *stop = nullptr;
    int64_t lines = 0;
    Utf8Validator::Result r =
        Utf8Validator().Check(reinterpret_cast<const char *>(s), reinterpret_cast<const char *>(s) + n, &stop, &lines);
    // Only IllFormed is rejected, so a sample cut mid-character still counts as UTF-8.
    return r != Utf8Validator::IllFormed;
}

bool IsUtf16Charset(int c) { return c == CharsetUtf16NoBom || (c >= CharsetUtf16Le && c <= CharsetUtf16); }
bool IsUtf32Charset(int c) { return c >= CharsetUtf32NoBom && c <= CharsetUtf32; }

uint16_t First16(const unsigned char *s) {  // machine order (little-endian here)
    // Bytes FF FE read as 0xFEFF; IsUtf16Bom accepts both orders, so either byte order is
    // detected.
    return static_cast<uint16_t>(s[0] | (s[1] << 8));
}

class Sample {
public:
    Sample(const unsigned char *s, size_t n, bool exec) : s_(s), n_(n), exec_(exec) {
        for (size_t i = 0; i < n; ++i) {
            unsigned char c = s[i];
            // NUL also sets ctrl_, since 0 is below 0x20 and not white space.
            if ((c < 0x20 && !IsWhite(c)) || c == 0x7F) ctrl_ = true;
            if (c == 0) nul_ = true;
            if (c >= 0x80) high_ = true;
        }
        bom8_ = n > 2 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF;
    }

    int Classify(CharsetId *charset) {
        // Any sample starting with "%PDF-" is binary, however textual the rest.
        if (n_ >= 5 && std::memcmp(s_, "%PDF-", 5) == 0) return Binary();
        int l = kText;
        if (bom8_) {
            // A UTF-8 BOM followed by control bytes makes the sample binary.
            if (ctrl_) return Binary();
            if (ConfigValue(FilesysDetectutf8) >= 1) l = IsUtf8(s_, n_) ? kUtf8 : kText;
        }
        // A UTF-16 BOM followed by a zero 16-bit unit (FF FE 00 00) is not taken as UTF-16 and
        // falls to the charset checks below.
        if (n_ >= 2 && IsUtf16Bom(First16(s_)) && !NextIsZero16()) {
            *charset = CharsetUtf16NoBom;
            return ConversionTest(kUtf16, CharsetUtf16NoBom, l);
        }
        int c = *charset;
        // plain means only 7-bit printable and white-space bytes, or a UTF-8 BOM start (the
        // control case has already returned).
        bool plain = (!ctrl_ && !nul_ && !high_) || bom8_;
        if (IsUtf16Charset(c)) {
            if (plain) return Result(l);
            // Fewer than two bytes or a leading zero unit cannot be UTF-16 text here.
            if (n_ < 2 || First16(s_) == 0) return Binary();
            if (IsUtf16Bom(First16(s_))) return NextIsZero16() ? Binary() : UnicodeDecision();
            return ConversionTest(kUnicode, c, l);
        }
        if (IsUtf32Charset(c)) {
            if (plain) return Result(l);
            if (n_ >= 4 && ((s_[0] == 0xFF && s_[1] == 0xFE && s_[2] == 0 && s_[3] == 0) ||
                            (s_[0] == 0 && s_[1] == 0 && s_[2] == 0xFE && s_[3] == 0xFF)))
                return UnicodeDecision();
            if (n_ >= 2 && IsUtf16Bom(First16(s_))) return Binary();
            return ConversionTest(kUnicode, c, l);
        }
        // UTF-8 charsets, and any sample with control bytes whatever its charset, take this
        // branch.
        if (c == CharsetUtf8 || c == CharsetUtf8Bom || ctrl_) {
            // Other charsets with control bytes are treated as "none" too: binary.
            if (ctrl_) return Binary();
            // High bytes that validate raise plain text to kUnicode, which UnicodeDecision may
            // turn into kUtf8 or kText.
            if (high_ && l == kText && IsUtf8(s_, n_)) l = kUnicode;
            return Result(l);
        }
        // No charset, a UTF-8 BOM, or only 7-bit bytes: there is nothing to convert.
        if (c == CharsetNone || bom8_ || !high_) return Result(l);
        // An 8-bit or double-byte charset: text in it when it converts.
        std::unique_ptr<CharsetConverter> cvt = NewConverter(c, CharsetUtf8);
        if (cvt) {
            std::string out;
            // A failed conversion leaves kText here, whereas ConversionTest would call it binary.
            if (Convert(*cvt, &out) != CvtUntranslatable) l = kUnicode;
        }
        return Result(l);
    }

private:
    static bool IsUtf16Bom(uint16_t v) { return v == 0xFEFF || v == 0xFFFE; }
    bool NextIsZero16() const { return n_ >= 4 && s_[2] == 0 && s_[3] == 0; }

    int Binary() const {
        // Executables return before the magic check, so they never get kCompressed.
        if (exec_) return kBinary | kExec;
        static const struct {
            const char *bytes;
            size_t size;
        } magic[] = {
            {"GIF", 3},         {"\xFF\xD8\xFF\xEE", 4}, {"\xFF\xD8\xFF\xE0", 4}, {"\xFF\xD8\xFF\xE1", 4},
            {"\x1F\x8B", 2},    {"PK\x03\x04", 4},       {"\xFF\x1F", 2},         {"\x1F\x9D", 2},
        };
        // Five bytes are required even though the patterns are two to four bytes long.
        if (n_ >= 5)
            for (const auto &m : magic)
                if (std::memcmp(s_, m.bytes, m.size) == 0) return kBinary | kCompressed;
        return kBinary;
    }

    int Result(int l) const { return l == kUnicode ? UnicodeDecision() : (l | (exec_ ? kExec : 0)); }

    int UnicodeDecision() const {
        int l = kUnicode;
        // Detectutf8 must equal 1 here, while Classify accepts any value of 1 or more; with
        // Detectunicode 0, kUnicode falls back to kText.
        if (high_ && ConfigValue(FilesysDetectutf8) == 1 && IsUtf8(s_, n_)) l = kUtf8;
        if (l == kUnicode && ConfigValue(FilesysDetectunicode) == 0) l = kText;
        return l | (exec_ ? kExec : 0);
    }

    // Converts the whole sample to UTF-8; a character cut by the end of the sample is not an
    // error. Returns CvtUntranslatable or CvtOk.
    int Convert(CharsetConverter &cvt, std::string *out) const {
        cvt.ResetState();
        cvt.ClearError();
        // Four output bytes per input byte plus 16 usually holds everything; if not, the loop
        // converts the rest in further rounds.
        std::vector<char> buffer(n_ * 4 + 16);
        const char *src = reinterpret_cast<const char *>(s_);
        const char *srcEnd = src + n_;
        for (;;) {
            char *dst = buffer.data();
            cvt.Convert(src, srcEnd, dst, buffer.data() + buffer.size());
            out->append(buffer.data(), static_cast<size_t>(dst - buffer.data()));
            if (cvt.LastError() == CvtUntranslatable) return CvtUntranslatable;
            // Partial: either the output filled up (go on) or the input ended mid-character.
            if (src >= srcEnd || dst == buffer.data()) return CvtOk;
            cvt.ClearError();
        }
    }

    // The sample decoded from charset `from`: text with enough white space is candidate m,
    // anything untranslatable or too dense is binary.
    int ConversionTest(int m, int from, int l) const {
        std::unique_ptr<CharsetConverter> cvt = NewConverter(from, CharsetUtf8);
        if (cvt) {
            std::string out;
            if (Convert(*cvt, &out) == CvtUntranslatable) return Binary();
            size_t chars = 0, white = 0;
            for (unsigned char c : out) {
                // Characters are counted by UTF-8 lead bytes.
                if ((c & 0xC0) != 0x80) ++chars;
                if (IsWhite(c)) ++white;
            }
            // At least one white-space byte per 40 characters is required: 400 characters need 10.
            if (white * 40 < chars) return Binary();
        }
        (void)l;
        return m == kUnicode ? UnicodeDecision() : (m | (exec_ ? kExec : 0));
    }

    const unsigned char *s_;
    size_t n_;
    bool exec_;
    bool ctrl_ = false, nul_ = false, high_ = false, bom8_ = false;
};

}  // namespace

int ClassifySample(const unsigned char *sample, size_t size, bool exec, CharsetId *contentCharset) {
    // An empty sample is kEmpty and the charset is left unchanged.
    if (size == 0) return kEmpty;
    return Sample(sample, size, exec).Classify(contentCharset);
}

int ClassifyContent(platform::FileSystem &fs, const TextSpan &path, int scanSize, CharsetId *contentCharset) {
    const std::string p = path.ToString();
    platform::FileStatus st;
    platform::SysError err;
    // A path whose status cannot be read is reported missing.
    if (!fs.LinkStatus(p, &st, &err)) return kMissing;
    if (st.type == platform::FileType::Symlink) return kSymlink;
    if (st.type == platform::FileType::Directory) return kDirectory;
    if (st.type != platform::FileType::Regular) return kSpecial;
    if (st.size == 0) return kEmpty;
    // Only the owner's execute bit (0100) marks a file executable.
    bool exec = (st.permissions & 0100) != 0;

    if (scanSize < 0) scanSize = ConfigValue(FilesysBinaryscan);
    // A negative scanSize takes the configured FilesysBinaryscan; a result of zero or less still
    // reads one byte.
    if (scanSize <= 0) scanSize = 1;
    int fd = -1;
    if (!fs.Open(p, platform::OpenRead, 0, &fd, &err)) return kUnreadable;
    std::vector<unsigned char> sample(static_cast<size_t>(scanSize));
    size_t have = 0;
    bool readFailed = false;
    // Reads repeat until the sample is full or the file ends, since one read may return fewer
    // bytes.
    while (have < sample.size()) {
        size_t got = 0;
        if (!fs.Read(fd, sample.data() + have, sample.size() - have, &got, &err)) {
            readFailed = true;
            break;
        }
        if (got == 0) break;
        have += got;
    }
    platform::SysError ignored;
    fs.Close(fd, &ignored);
    if (readFailed) return kUnreadable;
    // A file that shrank to nothing after the status check is classified as empty.
    if (have == 0) return kEmpty;
    CharsetId local = CharsetNone;
    // With no charset pointer, classification starts from CharsetNone and its write-back is
    // discarded.
    if (!contentCharset) contentCharset = &local;
    return ClassifySample(sample.data(), have, exec, contentCharset);
}

}  // namespace clientlib

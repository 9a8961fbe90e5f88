// libFuzzer target for the converter families of 8-bit, Latin-1, UTF-8 variant, UTF-16
// and UTF-32 text, in both directions (every encoder decodes UTF-8). The first byte picks
// the character set and direction, the second the piece and output sizes; the rest is the
// text. Checks: no access outside the given ranges (exact-size buffers under ASan), the
// source cursor always stops on a character boundary (conversion in pieces with carry
// gives the same bytes and stops at the same place as one call over the whole text), and
// the whole-text operations end and agree with it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "clientlib/support/charset/converter_factory.h"

using clientlib::CharsetConverter;

namespace {

struct Result {
    std::string out;
    int32_t error = 0;
    size_t consumed = 0;
};

void Check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "charset_fuzz: %s\n", what);
        std::abort();
    }
}

// One call over the whole text, in an output buffer of exactly the room it may use.
Result Whole(CharsetConverter &c, const std::string &in) {
    c.ResetState();
    c.ClearError();
    std::vector<char> out(4 * in.size() + 8);
    std::unique_ptr<char[]> src(new char[in.size() + 1]);
    std::memcpy(src.get(), in.data(), in.size());
    const char *s = src.get();
    char *d = out.data();
    c.Convert(s, src.get() + in.size(), d, out.data() + out.size());
    Check(s >= src.get() && s <= src.get() + in.size(), "source cursor out of range");
    Check(d >= out.data() && d <= out.data() + out.size(), "target cursor out of range");
    Result r;
    r.out.assign(out.data(), d);
    r.error = c.LastError();
    r.consumed = static_cast<size_t>(s - src.get());
    return r;
}

// Pieces of `piece` bytes with the incomplete character carried, into a small output
// buffer of `room` bytes that is emptied whenever it fills.
Result Pieces(CharsetConverter &c, const std::string &in, size_t piece, size_t room) {
    c.ResetState();
    c.ClearError();
    Result r;
    std::string carry;
    size_t pos = 0;
    while (pos < in.size() || !carry.empty()) {
        size_t take = pos < in.size() ? std::min(piece, in.size() - pos) : 0;
        size_t blockStart = pos - carry.size();
        std::string block = carry + in.substr(pos, take);
        pos += take;
        std::unique_ptr<char[]> buf(new char[block.size()]);
        std::memcpy(buf.get(), block.data(), block.size());
        const char *s = buf.get();
        const char *end = s + block.size();
        for (;;) {
            std::unique_ptr<char[]> out(new char[room]);
            char *d = out.get();
            const char *before = s;
            c.ClearError();
            c.Convert(s, end, d, out.get() + room);
            Check(s >= before && s <= end, "source cursor out of range");
            Check(d >= out.get() && d <= out.get() + room, "target cursor out of range");
            r.out.append(out.get(), d);
            if (c.LastError() == clientlib::CvtUntranslatable) {
                r.error = clientlib::CvtUntranslatable;
                r.consumed = blockStart + static_cast<size_t>(s - buf.get());
                return r;
            }
            if (s == end || (s == before && d == out.get())) break;
        }
        carry.assign(s, end);
        if (pos >= in.size() && !carry.empty()) {
            r.error = clientlib::CvtPartial;
            r.consumed = in.size() - carry.size();
            return r;
        }
    }
    r.consumed = in.size();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    static const int kIds[] = {1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                               21, 22, 23, 24, 25, 26, 30, 31, 32, 33, 34, 35, 36, 37};
    const int n = sizeof kIds / sizeof kIds[0];
    int id = kIds[data[0] % n];
    bool toUtf8 = (data[0] / n) & 1;
    size_t piece = 1 + data[1] % 17;
    size_t room = 8 + (data[1] >> 4);
    std::string in(reinterpret_cast<const char *>(data) + 2, size - 2);

    auto c = toUtf8 ? clientlib::NewConverter(id, clientlib::CharsetUtf8) : clientlib::NewConverter(clientlib::CharsetUtf8, id);
    Check(c != nullptr, "no converter");

    Result whole = Whole(*c, in);
    Result pieces = Pieces(*c, in, piece, room);
    if (whole.error == clientlib::CvtUntranslatable) {
        Check(pieces.error == clientlib::CvtUntranslatable, "pieces missed the untranslatable character");
        Check(pieces.consumed == whole.consumed, "pieces stopped elsewhere");
        Check(pieces.out == whole.out, "pieces wrote other bytes");
        size_t skip = c->UntranslatableLength(in.data() + whole.consumed, in.data() + in.size());
        Check(skip >= 1 && skip <= in.size() - whole.consumed, "bad untranslatable length");
    } else {
        // One call stops only at the end or before an incomplete character.
        Check(pieces.error != clientlib::CvtUntranslatable, "pieces found an error the whole call did not");
        Check(pieces.consumed == whole.consumed, "pieces stopped elsewhere");
        Check(pieces.out == whole.out, "pieces wrote other bytes");
    }

    // The whole-text operations end, and agree with the single call.
    std::unique_ptr<char[]> src(new char[in.size() + 1]);
    std::memcpy(src.get(), in.data(), in.size());
    for (int op = 0; op < 3; ++op) {
        c->ResetState();
        int32_t len = -1;
        const char *res = nullptr;
        std::unique_ptr<char[]> owned;
        if (op == 0) res = c->ConvertShared(src.get(), in.size(), &len);
        if (op == 1) res = (owned = c->ConvertToNew(src.get(), in.size(), &len)).get();
        if (op == 2) res = c->ConvertWithQuestionMarks(src.get(), in.size(), &len);
        bool complete = whole.error == clientlib::CvtOk && whole.consumed == in.size();
        if (op < 2) {
            Check((res != nullptr) == complete, "whole-text result disagrees with Convert");
            if (res) Check(std::string(res, static_cast<size_t>(len)) == whole.out, "whole-text bytes differ");
        }
        if (res) Check(res[len] == 0 && res[len + 1] == 0, "result not terminated");
    }
    return 0;
}

// libFuzzer target for the CJK converters. The first byte picks the set and direction,
// the second the output room; the rest is the input. Checks: nothing outside the given
// ranges is touched (AddressSanitizer, with the input copied to an exact-size buffer);
// a stop leaves the source cursor on a character boundary (the consumed part converts on
// its own without error); the piece-wise loop and the whole-text operations end; what
// decodes encodes back to the same bytes' meaning.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "clientlib/support/charset/cjk_converters.h"

using namespace clientlib;

namespace {

const CharsetId kSets[] = {CharsetShiftJis, CharsetEucJp, CharsetCp936, CharsetCp949, CharsetCp950};

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    CharsetId set = kSets[data[0] % 5];
    bool decode = (data[0] / 5) % 2 == 0;
    size_t room = 1 + data[1] % 16;
    std::vector<char> in(data + 2, data + size);
    const char *begin = in.data();
    const char *end = begin + in.size();

    std::unique_ptr<CharsetConverter> cvt =
        decode ? NewCjkConverter(set, CharsetUtf8) : NewCjkConverter(CharsetUtf8, set);
    Check(cvt != nullptr);

    // Piece-wise through a small output buffer until it stops making progress.
    std::vector<char> out(room);
    std::string converted;
    const char *src = begin;
    for (;;) {
        cvt->ClearError();
        char *dst = out.data();
        const char *before = src;
        cvt->Convert(src, end, dst, out.data() + out.size());
        Check(src >= before && src <= end);
        Check(dst >= out.data() && dst <= out.data() + out.size());
        converted.append(out.data(), dst);
        if (src == end || cvt->LastError() == CvtUntranslatable) break;
        if (src == before && dst == out.data()) break;  // the rest is an incomplete character
    }
    // The part consumed converts alone, without error, to the same output.
    std::unique_ptr<CharsetConverter> again = cvt->Clone();
    int32_t n = -1;
    const char *whole = again->ConvertShared(begin, static_cast<size_t>(src - begin), &n);
    Check(whole != nullptr);
    Check(std::string(whole, static_cast<size_t>(n)) == converted);

    // Decoded text encodes back and decodes to itself again.
    if (decode) {
        std::unique_ptr<CharsetConverter> back = cvt->Reverse();
        std::unique_ptr<char[]> encoded = back->ConvertToNew(converted.data(), converted.size(), &n);
        Check(encoded != nullptr);
        std::unique_ptr<CharsetConverter> dec2 = cvt->Clone();
        const char *redecoded = dec2->ConvertShared(encoded.get(), static_cast<size_t>(n), &n);
        Check(redecoded != nullptr && std::string(redecoded, static_cast<size_t>(n)) == converted);
    }

    // The whole-text operations end, and question marks always give a result.
    cvt->ConvertShared(begin, in.size(), &n);
    const char *q = cvt->ConvertWithQuestionMarks(begin, in.size(), &n);
    Check(q != nullptr || cvt->LastError() == CvtPartial);
    return 0;
}

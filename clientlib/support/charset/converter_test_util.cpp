/*
 * Helpers for the converter tests. Utf8Of encodes one scalar value. RunOnce makes a single Convert
 * call on fresh state, and RunInPieces feeds the input block by block. RunInPieces carries bytes
 * the converter left unread into the next block, as a streaming caller would. Both report the
 * output, the error and how many input bytes were used in an Outcome.
 */
#include "clientlib/support/charset/converter_test_util.h"

#include <algorithm>
#include <vector>

#include "clientlib/support/charset/utf8_codec.h"

namespace charset_testing {

std::string Utf8Of(uint32_t v) {
    char buf[4];
    // EncodeUtf8 returns how many bytes it wrote into buf.
    return std::string(buf, clientlib::EncodeUtf8(v, buf));
}

Outcome RunOnce(clientlib::CharsetConverter &cvt, const std::string &in, size_t room) {
    cvt.ResetState();
    cvt.ClearError();
    // The default room is four output bytes per input byte plus 16; the buffer is one byte longer
    // than the end given to Convert.
    std::vector<char> buf((room ? room : 4 * in.size() + 16) + 1);
    const char *src = in.data();
    char *dst = buf.data();
    cvt.Convert(src, in.data() + in.size(), dst, buf.data() + buf.size() - 1);
    Outcome o;
    o.out.assign(buf.data(), dst);
    o.error = cvt.LastError();
    // Consumed is how far Convert moved src.
    o.consumed = static_cast<size_t>(src - in.data());
    return o;
}

Outcome RunInPieces(clientlib::CharsetConverter &cvt, const std::string &in, size_t piece) {
    cvt.ResetState();
    cvt.ClearError();
    Outcome o;
    std::string carry;
    std::vector<char> buf(4 * piece + 8);
    size_t pos = 0;
    while (pos < in.size() || !carry.empty()) {
        size_t take = pos < in.size() ? std::min(piece, in.size() - pos) : 0;
        // Offset in `in` of the block's first byte, since the carried bytes come just before pos:
        // with pos 10 and a carry of 2 it is 8.
        const size_t blockStart = pos - carry.size();
        std::string block = carry + in.substr(pos, take);
        pos += take;
        const char *src = block.data();
        const char *end = block.data() + block.size();
        for (;;) {
            char *dst = buf.data();
            cvt.ClearError();
            const char *before = src;
            cvt.Convert(src, end, dst, buf.data() + buf.size());
            o.out.append(buf.data(), dst);
            if (cvt.LastError() == clientlib::CvtUntranslatable) {
                o.error = clientlib::CvtUntranslatable;
                o.consumed = blockStart + static_cast<size_t>(src - block.data());
                return o;
            }
            // The block is done when all of it was read, or when a call neither read nor wrote,
            // which leaves an incomplete character.
            if (src == end || (src == before && dst == buf.data())) break;
        }
        carry.assign(src, end);
        // No more input with bytes still unread means the text ends inside a character.
        if (pos >= in.size() && !carry.empty()) {
            // The text ends inside a character.
            o.error = clientlib::CvtPartial;
            o.consumed = in.size() - carry.size();
            return o;
        }
    }
    o.consumed = in.size();
    return o;
}

}  // namespace charset_testing

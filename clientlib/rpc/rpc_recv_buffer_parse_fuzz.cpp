// Fuzzes RpcRecvBuffer::Parse with a peer's message body. Bodies shorter than 4096 bytes are
// preceded by one well-formed filler variable so that the body always fills a heap block of
// exactly its size (a TextBuffer's first block is exact from 4096 bytes up): a read one byte
// past the body is caught. Every name and value found must lie inside the body, and a body
// that parses without error must be exactly the variables found.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "clientlib/rpc/rpc_recv_buffer.h"
#include "clientlib/support/error_set.h"

using clientlib::ErrorSet;
using clientlib::RpcRecvBuffer;
using clientlib::TextSpan;

namespace {

constexpr size_t kExactFrom = 4096;
// "pad", NUL, four length bytes, the value, NUL.
constexpr size_t kFillerOverhead = 9;

bool Inside(const TextSpan &span, const char *begin, const char *end) {
    return span.Length() == 0 || (span.Data() >= begin && span.Data() + span.Length() <= end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    size_t filler = 0;
    if (size + kFillerOverhead <= kExactFrom) filler = kExactFrom - size;
    const size_t total = filler + size;

    RpcRecvBuffer buffer;
    char *body = buffer.Data().Alloc(total);
    if (filler) {
        const uint32_t valueLength = static_cast<uint32_t>(filler - kFillerOverhead);
        std::memcpy(body, "pad", 4);
        for (int i = 0; i < 4; ++i) body[4 + i] = static_cast<char>((valueLength >> (8 * i)) & 0xFF);
        std::memset(body + 8, 'p', valueLength);
        body[filler - 1] = '\0';
    }
    if (size) std::memcpy(body + filler, data, size);

    ErrorSet errors;
    buffer.Parse(errors);
    const char *begin = buffer.Data().Data();
    const char *end = begin + total;
    size_t covered = 0;
    TextSpan name, value;
    for (int i = 0; buffer.Vars().EntryAt(i, name, value); ++i) {
        if (!Inside(name, begin, end) || !Inside(value, begin, end)) std::abort();
        covered += name.Length() + value.Length() + 6;
    }
    for (int i = 0; i < buffer.ArgCount(); ++i) {
        if (!Inside(buffer.ArgAt(i), begin, end)) std::abort();
        covered += buffer.ArgAt(i).Length() + 6;
    }
    if (!errors.Failed() && covered != total) std::abort();
    if (errors.Failed() && covered >= total && total > 0) std::abort();
    return 0;
}

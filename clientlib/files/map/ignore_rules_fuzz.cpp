// Ignore-file contents from the input, fed in blocks of any size with a small line limit:
// compiling must stay inside the bytes, every pattern entry must compile, and matching the
// patterns against paths (some taken from the input) must stay bounded.
//
// Input: one byte for the block size, one for the length of a configuration file name, the
// name, the ignore text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "clientlib/files/map/ignore_rules.h"
#include "clientlib/files/map/path_pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace clientlib;
    if (size < 2) return 0;
    const size_t block = 1 + data[0] % 64;
    size_t nameLength = data[1] % 16;
    data += 2;
    size -= 2;
    if (nameLength > size) nameLength = size;
    const std::string name(reinterpret_cast<const char *>(data), nameLength);
    const char *text = reinterpret_cast<const char *>(data + nameLength);
    const size_t length = size - nameLength;

    IgnoreTextCompiler compiler("/d/.ignore", "/d/a*b", 96);
    for (size_t i = 0; i < length; i += block)
        compiler.Feed(text + i, length - i < block ? length - i : block);
    std::vector<IgnoreEntry> entries = compiler.Finish();
    std::vector<IgnoreEntry> defaults = CompileIgnoreDefaults(TextSpan(name.data(), name.size()));
    entries.insert(entries.end(), defaults.begin(), defaults.end());

    const std::string paths[] = {"/d/a*b/x.o", "/d/a*b/sub/dir/", "/elsewhere/file",
                                 std::string(text, length > 200 ? 200 : length)};
    for (const IgnoreEntry &e : entries) {
        if (e.kind != IgnoreEntry::Pattern) continue;
        const size_t skip = e.negated ? 1 : 0;
        if (e.text.size() < skip + e.literalLength) __builtin_trap();
        PathPattern p;
        p.Parse(TextSpan(e.text.data() + skip, e.literalLength),
                TextSpan(e.text.data() + skip + e.literalLength, e.text.size() - skip - e.literalLength), -1);
        for (const std::string &path : paths) p.Matches(TextSpan(path.data(), path.size()));
    }
    return 0;
}

// Settings files are written by people and may hold anything: the line splitter and the
// name/value split must stay inside the bytes whatever they are, in blocks of any size.
#include <cstddef>
#include <cstdint>

#include "clientlib/client/settings_lines.h"
#include "clientlib/support/configurables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace clientlib;
    if (size == 0) return 0;
    size_t block = 1 + data[0] % 64;
    const char *text = reinterpret_cast<const char *>(data + 1);
    size_t len = size - 1;
    SettingsLineSplitter splitter;
    auto sink = [](const TextSpan &line) {
        TextBuffer copy(line);
        TextSpan name, value;
        if (SplitSettingLine(copy, &name, &value)) ApplySettingText(copy.Data());
    };
    for (size_t i = 0; i < len; i += block) splitter.Feed(text + i, len - i < block ? len - i : block, sink);
    splitter.Finish(sink);
    return 0;
}

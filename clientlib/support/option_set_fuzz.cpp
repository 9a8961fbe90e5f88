// Feeds arbitrary argument lists through OptionSet. The input's first line is the flag
// string (NULs dropped), every further line one argument (NULs kept); each argument is copied
// into its own exact-size allocation so that a read past a span's length is caught.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "clientlib/support/error_set.h"
#include "clientlib/support/option_set.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace clientlib;
    const std::string input(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i <= input.size(); ++i)
        if (i == input.size() || input[i] == '\n') {
            lines.push_back(input.substr(start, i - start));
            start = i + 1;
        }
    std::string flags;
    for (char c : lines[0])
        if (c) flags.push_back(c);

    std::vector<std::unique_ptr<char[]>> storage;
    std::vector<TextSpan> spans;
    for (size_t i = 1; i < lines.size() && i < 400; ++i) {
        storage.emplace_back(new char[lines[i].size() ? lines[i].size() : 1]);
        std::copy(lines[i].begin(), lines[i].end(), storage.back().get());
        spans.emplace_back(storage.back().get(), lines[i].size());
    }
    static const int32_t kCodes[] = {1169, 100, 1119, 1167, 1168, 102, 1170, 0};
    static const MessageId kUsage = MakeMessageId(1, 1000, SeverityFailed, GenericUsage, "usage");
    const int countFlags = flags.empty() ? 0x1f : (static_cast<unsigned char>(flags[0]) & 0x3f);

    OptionSet options;
    ErrorSet errors;
    int32_t count = static_cast<int32_t>(spans.size());
    const TextSpan *args = spans.data();
    options.ParseArgs(count, args, flags.c_str(), (size % 2) ? kCodes : nullptr, countFlags, kUsage, errors);
    // A second pass continues where the first stopped, as the front end does.
    if (args && count > 0 && count <= static_cast<int32_t>(spans.size())) {
        const TextSpan *rest = args;
        options.ParseArgs(count, rest, "p:u:C:c:Q:", kCodes, 0x1f, kUsage, errors);
    }
    for (int i = 0; i < options.Count(); ++i) {
        const OptionSet::Item item = options.ItemAt(i);
        volatile char sink = 0;
        for (uint32_t j = 0; j < item.value.Length(); ++j) sink = sink ^ item.value[j];
        (void)sink;
    }
    return 0;
}

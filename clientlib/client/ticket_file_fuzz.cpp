// Ticket and trust files may be edited by hand or cut short: whatever their bytes, lookups
// and lists stay inside them, and an update round trip through the file changes exactly the
// one entry it is about (every other entry comes back byte for byte, in its order).
//
// Input: server 0x1F user 0x1F value 0x1F flags-byte file-content (missing parts are empty).
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "clientlib/client/ticket_file.h"
#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/error_set.h"

namespace {

using namespace clientlib;

// The real files, without waiting for the disk on every run.
class NoSyncFs : public platform::FileSystemWrapper {
public:
    NoSyncFs() : FileSystemWrapper(platform::SystemFileSystem()) {}
    bool Sync(int, platform::SysError *) override { return true; }
};

const std::string &FilePath() {
    static std::string path = [] {
        const char *tmp = getenv("TMPDIR");
        std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/ticket_fuzz_XXXXXX";
        if (!mkdtemp(&dir[0])) abort();
        static std::string made = dir;
        atexit([] {
            unlink((made + "/tickets").c_str());
            rmdir(made.c_str());
        });
        return dir + "/tickets";
    }();
    return path;
}

std::string Take(const uint8_t *&p, const uint8_t *end) {
    const uint8_t *start = p;
    while (p < end && *p != 0x1F) ++p;
    std::string part(reinterpret_cast<const char *>(start), static_cast<size_t>(p - start));
    if (p < end) ++p;
    return part.substr(0, part.find('\0'));  // the interface takes C strings
}

std::string Read(const std::string &path) {
    std::string out;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
        fclose(f);
    }
    return out;
}

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

bool SameEntries(const std::vector<TicketEntry> &a, const std::vector<TicketEntry> &b) {
    std::vector<const TicketEntry *> x, y;
    for (const auto &e : a)
        if (!e.removed) x.push_back(&e);
    for (const auto &e : b)
        if (!e.removed) y.push_back(&e);
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i) {
        if (!x[i]->server.Equals(y[i]->server) || !x[i]->user.Equals(y[i]->user) ||
            !x[i]->value.Equals(y[i]->value))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const uint8_t *p = data, *end = data + size;
    std::string server = Take(p, end), user = Take(p, end), value = Take(p, end);
    uint8_t flags = p < end ? *p++ : 0;
    std::string content(reinterpret_cast<const char *>(p), static_cast<size_t>(end - p));
    bool remove = flags & 1;
    if (flags & 2) user = kTrustedKeyUser;
    if (flags & 4) user = kAnyUser;

    std::vector<TicketEntry> before;
    ParseTicketLines(TextSpan(content.data(), content.size()), before);

    const std::string &path = FilePath();
    unlink(path.c_str());
    if (FILE *f = fopen(path.c_str(), "wb")) {
        fwrite(content.data(), 1, content.size(), f);
        fclose(f);
    }
    chmod(path.c_str(), 0600);
    TextBuffer pathText{TextSpan(path.c_str())};
    NoSyncFs fs;

    // A lookup finds the first matching entry's value, as far as a C string carries it.
    TicketFile looking(pathText, fs);  // the value lives as long as the object
    const char *found = looking.Lookup(server.c_str(), user.c_str());
    const TicketEntry *first = nullptr;
    for (const auto &e : before) {
        if (TicketEntryMatches(e, TextSpan(server.c_str()), TextSpan(user.c_str()))) {
            first = &e;
            break;
        }
    }
    Check((found == nullptr) == (first == nullptr));
    if (found) Check(std::string(found) == std::string(first->value.Data()));
    TextBuffer listed;
    TicketFile(pathText, fs).List(user.c_str(), listed);

    ErrorSet errors;
    TicketFile(pathText, fs).Update(server.c_str(), user.c_str(), value.c_str(), remove, errors);
    std::string written = Read(path);
    if (errors.Failed()) {
        // Only a refused entry may fail here, and then nothing changed.
        Check(errors.CheckId(MsgClient::TicketEntryRefused));
        Check(written == content);
        return 0;
    }
    std::vector<TicketEntry> expected = before;
    bool changed = ApplyTicketUpdate(expected, TextSpan(server.c_str()), TextSpan(user.c_str()),
                                     TextSpan(value.c_str()), remove);
    if (!changed) {
        Check(written == content);
        return 0;
    }
    std::vector<TicketEntry> after;
    ParseTicketLines(TextSpan(written.data(), written.size()), after);
    Check(SameEntries(expected, after));
    // And the entry it was about reads back as written.
    if (!remove) {
        TicketFile again(pathText, fs);
        const char *readBack = again.Lookup(server.c_str(), user.c_str());
        Check(readBack && std::string(readBack) == value);
    }
    return 0;
}

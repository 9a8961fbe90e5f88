// POSIX environment and user facts. System calls used: getenv/environ, uname, getpwuid_r,
// geteuid.
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <vector>

#include "clientlib/platform/environment.h"

// The process environment, walked directly so that a name can be matched regardless of case after
// getenv's exact match has failed.
extern char **environ;

namespace clientlib::platform {

namespace {

// Compares a name of known length against b, lowering only the ASCII letters A to Z, so "Path"
// equals "PATH" while bytes from 0x80 up must match exactly; a length difference fails at once.
bool SameIgnoringCase(const char *a, size_t alen, const std::string &b) {
    if (alen != b.size()) return false;
    for (size_t i = 0; i < alen; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// Tries getenv's exact match first and only then takes the first environ entry whose name matches
// regardless of case, so with both "Home" and "HOME" set, a lookup of "home" gets whichever comes
// first in environ. A name that is empty or holds '=' or NUL is rejected, because it can never be
// an entry's whole name and c_str() would cut it short at the NUL.
bool LookupEnvironment(const std::string &name, std::string *value) {
    if (name.empty() || name.find('=') != std::string::npos || name.find('\0') != std::string::npos)
        return false;
    if (const char *v = getenv(name.c_str())) {
        *value = v;
        return true;
    }
    for (char **e = environ; e && *e; ++e) {
        const char *eq = strchr(*e, '=');
        // An entry without '=' has no value and cannot match.
        if (!eq) continue;
        if (SameIgnoringCase(*e, static_cast<size_t>(eq - *e), name)) {
            *value = eq + 1;
            return true;
        }
    }
    return false;
}

std::vector<std::string> EnvironmentNames() {
    std::vector<std::string> names;
    for (char **e = environ; e && *e; ++e) {
        const char *eq = strchr(*e, '=');
        // An entry without '=' gives its whole text as the name; duplicates and case variants are
        // kept in environ order.
        names.emplace_back(*e, eq ? static_cast<size_t>(eq - *e) : strlen(*e));
    }
    return names;
}

std::string SystemVersionText() {
    struct utsname u;
    if (uname(&u) != 0) return "";
    // "6.1.0-18-amd64" -> "6.1": the leading number, a dot, the next number.
    std::string release = u.release, out;
    int dots = 0;
    // Stops at the first character that is neither a digit nor the first dot after a digit, so
    // "5.15.0" gives "5.15", "6-rc1" gives "6" and ".1" gives "".
    for (char c : release) {
        if (c >= '0' && c <= '9') {
            out.push_back(c);
        } else if (c == '.' && dots == 0 && !out.empty()) {
            out.push_back(c);
            ++dots;
        } else {
            break;
        }
    }
    return out;
}

std::string SystemServicePackText() { return ""; }

std::string UserDatabaseHome() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // When sysconf reports no limit (-1), 16384 bytes are used. The buffer is not regrown, so a
    // lookup error, a missing entry or a missing home field all come back as an empty string.
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd pw, *result = nullptr;
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &result) != 0 || !result || !pw.pw_dir) return "";
    return pw.pw_dir;
}

// The effective uid, the same one UserDatabaseHome looks up.
uint32_t CurrentUserId() { return static_cast<uint32_t>(geteuid()); }

}  // namespace clientlib::platform

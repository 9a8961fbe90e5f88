// POSIX host identity. System calls used: gethostname, uname, geteuid, getpwuid_r, sysconf.
#include <errno.h>
#include <limits.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <vector>

#include "clientlib/platform/host_identity.h"

namespace clientlib::platform {

namespace {

bool Fail(SysError *error, int code) {
    if (error) error->code = code;
    return false;
}

class PosixHostIdentity : public HostIdentity {
public:
    bool HostName(std::string *name, SysError *error) override {
        // POSIX leaves a truncated name unterminated: the last byte is ours.
        char buffer[HOST_NAME_MAX + 1] = {};
        if (gethostname(buffer, HOST_NAME_MAX) != 0) return Fail(error, errno);
        buffer[HOST_NAME_MAX] = '\0';
        if (buffer[0] == '\0') return Fail(error, ENOENT);
        *name = buffer;
        return true;
    }

    bool NodeName(std::string *name, SysError *error) override {
        struct utsname u;
        if (uname(&u) != 0) return Fail(error, errno);
        if (u.nodename[0] == '\0') return Fail(error, ENOENT);
        *name = u.nodename;
        return true;
    }

    bool AccountName(std::string *name, SysError *error) override {
        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
        struct passwd entry, *result = nullptr;
        int rc;
        // A buffer too small for this entry is grown, within reason.
        while ((rc = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &result)) == ERANGE &&
               buffer.size() < (1u << 20))
            buffer.resize(buffer.size() * 2);
        if (rc != 0) return Fail(error, rc);
        if (!result || !entry.pw_name || entry.pw_name[0] == '\0') return Fail(error, ENOENT);
        *name = entry.pw_name;
        return true;
    }
};

}  // namespace

HostIdentity &SystemHostIdentity() {
    static PosixHostIdentity identity;
    return identity;
}

}  // namespace clientlib::platform

// POSIX back-end of detached_process.h: posix_spawn with POSIX_SPAWN_SETSID, file actions that
// put /dev/null on descriptors 0-2 and close everything from 3 up (glibc's
// posix_spawn_file_actions_addclosefrom_np), SETSIGDEF for SIGINT and SIGPIPE and an empty
// SETSIGMASK. glibc's posix_spawn reports a failed exec as its result, so a missing file is
// an error here rather than a child that dies at once.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "clientlib/platform/detached_process.h"
#include "clientlib/platform/posix_spawn_setup.h"

extern char **environ;

namespace clientlib::platform {
namespace {

// A new session, SIGINT and SIGPIPE at their defaults, /dev/null on 0-2, everything from 3
// up closed.
int PrepareSpawn(SpawnSetup &setup) {
    int rc = setup.SetSignals({SIGINT, SIGPIPE}, POSIX_SPAWN_SETSID);
    // Descriptor 0 read-only, 1 and 2 write-only, like a console-less Windows process.
    if (rc == 0) rc = posix_spawn_file_actions_addopen(setup.actions(), 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_addopen(setup.actions(), 1, "/dev/null", O_WRONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(setup.actions(), 1, 2);
    if (rc == 0) rc = setup.CloseFromThree();
    return rc;
}

}  // namespace

SysError StartDetachedProcess(const std::string &path, const std::vector<std::string> &args,
                              std::int64_t *processId) {
    if (path.empty() || path.find('\0') != std::string::npos) return SysError{ENOENT};
    std::vector<std::string> argvText = args.empty() ? std::vector<std::string>{path} : args;
    std::vector<char *> argv;
    for (auto &a : argvText) {
        if (a.find('\0') != std::string::npos) return SysError{EINVAL};
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    SpawnSetup setup;
    if (int rc = PrepareSpawn(setup)) return SysError{rc};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, path.c_str(), setup.actions(), setup.attr(), argv.data(), environ);
    if (rc != 0) return SysError{rc};
    if (processId) *processId = pid;
    return SysError{};
}

bool RunningExecutablePath(std::string *path, SysError *error) {
    // readlink does not say whether it truncated: grow until the answer fits with room left.
    std::string buf(256, '\0');
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) {
            if (error) *error = LastSysError();
            return false;
        }
        if (static_cast<size_t>(n) < buf.size()) {
            buf.resize(static_cast<size_t>(n));
            *path = buf;
            return true;
        }
        buf.resize(buf.size() * 2);
    }
}

std::string FolderOfPath(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::vector<std::string> SearchPathCandidates(const std::string &searchPath, const std::string &name) {
    std::vector<std::string> out;
    if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        return out;
    size_t start = 0;
    for (;;) {
        size_t colon = searchPath.find(':', start);
        std::string entry = searchPath.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!entry.empty() && entry[0] == '/') {
            if (entry.back() != '/') entry += '/';
            out.push_back(entry + name);
        }
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return out;
}

bool FindOnSearchPath(const std::string &name, std::string *path) {
    const char *value = getenv("PATH");
    if (!value) return false;
    for (const auto &candidate : SearchPathCandidates(value, name)) {
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) {
            *path = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace clientlib::platform

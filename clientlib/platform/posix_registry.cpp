// POSIX registry: key files under the user's configuration folder and /etc (see registry.h).
// System calls used: open, read, write, fsync, rename, unlink, mkdir, flock, geteuid.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <random>

#include "clientlib/platform/registry.h"
#include "clientlib/platform/registry_format.h"

namespace clientlib::platform {

namespace {

// Test folders which, when non-empty, replace the computed folder of each hive. The mutex is
// needed because RegistryFolder reads them from any thread.
std::mutex g_overrideMutex;
std::string g_userOverride;
std::string g_machineOverride;

bool Fail(SysError *error, int code) {
    if (error) error->code = code;
    return false;
}

// Reads the whole file; ENOENT when it is missing.
int ReadFile(const std::string &path, std::string *content) {
    // O_NOFOLLOW makes a symlink in place of the key file fail instead of being read. The function
    // returns 0 or an errno value, not a bool.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno;
    // Cleared only after the open succeeds, so a missing file leaves *content as it was.
    content->clear();
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return e;
        }
        if (n == 0) break;
        content->append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return 0;
}

// Returns 0 or the errno of the write that failed; a partial write carries on from where it
// stopped.
int WriteAll(int fd, const std::string &data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

// Creates every missing folder of path's parent, 0700.
int MakeParents(const std::string &path) {
    // Starting at 1 skips a leading '/'. For "/a/b/key" it makes "/a" and then "/a/b", ignoring
    // EEXIST; the last component is never made because no slash follows it.
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '/') continue;
        std::string dir = path.substr(0, i);
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    return 0;
}

std::string DirName(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Replaces path with content: a temporary file beside it, fsync, rename, then the folder's
// fsync so that the rename itself survives a crash.
int ReplaceFile(const std::string &path, const std::string &content) {
    // The generator is per thread and seeded once. Up to 16 random names are tried, and O_EXCL
    // makes a name that is already taken fail with EEXIST instead of reusing another writer's
    // file; if all 16 are taken the result is EEXIST.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tmp = path + ".tmp" + std::to_string(rng() % 1000000000ULL);
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) return EEXIST;
    int err = WriteAll(fd, content);
    if (!err && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    // rename replaces path in one step, so readers see either the old file or the new one, never a
    // partly written one.
    if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    // On any failure the temporary file is removed and path keeps its old content.
    if (err) {
        ::unlink(tmp.c_str());
        return err;
    }
    // A failure to open or sync the folder is not reported, because the new content is already in
    // place.
    int dfd = ::open(DirName(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return 0;
}

}  // namespace

// Tries the test override first, then the fixed folder under /etc for the machine hive. For the
// user hive it tries XDG_CONFIG_HOME and then HOME/.config, ignoring relative values; with neither
// absolute there is no folder and the result is false.
bool RegistryFolder(RegistryHive hive, std::string *folder) {
    {
        std::lock_guard<std::mutex> lock(g_overrideMutex);
        const std::string &o = hive == RegistryHive::CurrentUser ? g_userOverride : g_machineOverride;
        if (!o.empty()) {
            *folder = o;
            return true;
        }
    }
    if (hive == RegistryHive::LocalMachine) {
        *folder = "/etc/oskin/registry";
        return true;
    }
    const char *xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        *folder = std::string(xdg) + "/oskin/registry";
        return true;
    }
    const char *home = getenv("HOME");
    if (home && home[0] == '/') {
        *folder = std::string(home) + "/.config/oskin/registry";
        return true;
    }
    return false;
}

void SetRegistryFolderForTesting(RegistryHive hive, const std::string &folder) {
    std::lock_guard<std::mutex> lock(g_overrideMutex);
    (hive == RegistryHive::CurrentUser ? g_userOverride : g_machineOverride) = folder;
}

// Only computes the key's file path and touches nothing on disk, so a key that does not exist
// opens and its reads report ENOENT later.
bool RegistryKey::Open(RegistryHive hive, const std::string &path, SysError *error) {
    std::string folder;
    if (!RegistryFolder(hive, &folder)) return Fail(error, ENOENT);
    hive_ = hive;
    file_ = folder + "/" + RegistryKeyFile(path);
    return true;
}

bool RegistryKey::QueryValue(const std::string &name, std::string *data, SysError *error) const {
    std::string content;
    int err = ReadFile(file_, &content);
    if (err) return Fail(error, err);
    // The first value that matches under RegistryNameEquals wins; a missing name gives ENOENT, the
    // same as a missing file.
    for (const auto &v : ParseRegistryFile(content)) {
        if (RegistryNameEquals(v.first, name)) {
            *data = v.second;
            return true;
        }
    }
    return Fail(error, ENOENT);
}

bool RegistryKey::ListValues(std::vector<std::string> *names, SysError *error) const {
    names->clear();
    std::string content;
    int err = ReadFile(file_, &content);
    // A key file that does not exist lists as no values, not as an error.
    if (err == ENOENT) return true;
    if (err) return Fail(error, err);
    for (auto &v : ParseRegistryFile(content)) names->push_back(std::move(v.first));
    return true;
}

bool RegistryKey::SetValue(const std::string &name, const std::string &data, SysError *error) {
    return Modify(name, &data, error);
}

bool RegistryKey::DeleteValue(const std::string &name, SysError *error) { return Modify(name, nullptr, error); }

// Shared by SetValue and DeleteValue, where a null data means delete. It locks, reads the file,
// changes one value and writes the whole file back.
bool RegistryKey::Modify(const std::string &name, const std::string *data, SysError *error) {
    // file_ stays empty until Open succeeds, so EBADF marks a key that was never opened.
    if (file_.empty()) return Fail(error, EBADF);
    // The machine's keys belong to the administrator; the folder's own permissions say the
    // same, but a test folder or a loose /etc must not make them writable to everyone.
    if (hive_ == RegistryHive::LocalMachine && ::geteuid() != 0) return Fail(error, EACCES);
    // Folders are created only when setting a value; deleting needs none.
    if (data) {
        if (int err = MakeParents(file_)) return Fail(error, err);
    }
    std::string lockPath = file_ + ".lock";
    // The lock lives in a separate ".lock" file that is never replaced. Locking the key file
    // itself would not hold, because ReplaceFile puts a new inode in its place on every write.
    int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd < 0) {
        // Deleting from a key whose folder does not exist: the value is not there.
        return Fail(error, errno == ENOENT && !data ? ENOENT : errno);
    }
    // Waits for other writers holding the lock and retries after EINTR.
    while (::flock(lockFd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            int e = errno;
            ::close(lockFd);
            return Fail(error, e);
        }
    }
    std::string content;
    // Reading after taking the lock keeps any change another writer made before, instead of
    // overwriting it with stale content.
    int err = ReadFile(file_, &content);
    RegistryValues values;
    if (err == 0)
        values = ParseRegistryFile(content);
    else if (err != ENOENT) {
        ::close(lockFd);
        return Fail(error, err);
    }
    bool found = false;
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (!RegistryNameEquals(it->first, name)) continue;
        found = true;
        if (data)
            it->second = *data;
        else
            values.erase(it);
        // The break comes straight after erase, so the iterator erase invalidated is never
        // advanced.
        break;
    }
    // A new name goes at the end, so existing values keep their order.
    if (!found && data) values.emplace_back(name, *data);
    // Deleting a value that is not there reports ENOENT and leaves the file unwritten.
    if (!found && !data) err = ENOENT;
    else err = ReplaceFile(file_, FormatRegistryFile(values));
    ::close(lockFd);  // releases the lock
    if (err) return Fail(error, err);
    return true;
}

}  // namespace clientlib::platform

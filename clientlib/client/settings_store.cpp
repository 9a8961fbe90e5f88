/*
 * Keeps a cache of named settings that is built on first use; each entry is filled from the first
 * system source that has it, and enviro-file or config-file lines override it when their source
 * number is lower. Creating the cache reads the enviro file, whose path is itself a setting, so
 * EnsureCache, EnviroFile, Get and Resolve call into one another. Config rebuilds the cache and
 * reads the trusted config files from a directory up to the root. Set writes the enviro file under
 * a lock, through a temporary file and a rename, or falls back to the registry key.
 */
#include "clientlib/client/settings_store.h"

#include <cstring>
#include <random>
#include <string>

#include "clientlib/client/known_settings.h"
#include "clientlib/client/settings_lines.h"
#include "clientlib/support/system_errors.h"
#include "clientlib/platform/environment.h"
#include "clientlib/platform/registry.h"
#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/configurables.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/text_ops.h"
#include "clientlib/support/trace_output.h"

namespace clientlib {

namespace {

// Both registry hives hold the settings as named values under this key.
const char kEnvironmentKey[] = "software\\morvanti\\environment";

// The process-wide service name; nothing on this platform sets one, but the store keeps the
// same rules while it is set (no enviro file, Set writes to the service key).
TextBuffer g_serviceName;
bool g_machineWriteKey = false;  // SetServiceName(none): Set writes to the machine's key

// Whether case matters in setting names follows the process-wide comparison mode, for the cache
// and for the enviro-file rewrite alike.
bool SameName(const char *a, const char *b) { return TextOps::CompareByMode(a, b) == 0; }

bool LookupRegistry(platform::RegistryHive hive, const char *name, std::string *value) {
    platform::RegistryKey key;
    platform::SysError err;
    if (!key.Open(hive, kEnvironmentKey, &err)) return false;
    return key.QueryValue(name, value, &err);
}

// Replaces every occurrence of find in value by replacement.
void ReplaceIn(TextBuffer &value, const char *find, const TextSpan &replacement) {
    // A value without find is left untouched and not copied.
    if (!strstr(value.Data(), find)) return;
    TextBuffer out;
    // The replacement is copied into a std::string so that it is passed as NUL-terminated text.
    TextOps::ReplaceAll(out, value, TextSpan(find), std::string(replacement.Data(), replacement.Length()).c_str());
    value.Set(out);
}

std::string ParentOf(const std::string &path) {
    size_t slash = path.find_last_of('/');
    // Examples: "a/b" gives "a", "/a" gives "/", and "b" gives ".".
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool HasLineBreakOrNul(const char *text) { return strpbrk(text, "\r\n") != nullptr; }

}  // namespace

// The default covers SourceUnresolved and any number outside the enum.
const char *SettingSourceName(int32_t source) {
    switch (source) {
        case SourceConfigFile: return "config file";
        case SourceServiceKey: return "service key";
        case SourceEnvironment: return "environment";
        case SourceEnviroFile: return "enviro file";
        case SourceUserRegistry: return "registry, user";
        case SourceMachineRegistry: return "registry, machine";
        case SourceUnset: return "not set";
        default: return "unresolved";
    }
}

// cache_ starts null, so nothing is read until a setting is first used.
SettingsStore::SettingsStore() : fs_(&platform::SystemFileSystem()) {}

SettingsStore::~SettingsStore() { DeleteCache(); }

void SettingsStore::EnsureCache() {
    if (cache_) return;
    // cache_ is set before the enviro file loads, so the re-entry through EnviroFile and Get finds
    // it and does not build a second one.
    cache_ = new VarArray;
    LoadEnviroFile();
}

void SettingsStore::DeleteCache() {
    if (!cache_) return;
    // Entries are stored as untyped pointers, so each is cast back and deleted before the array
    // itself.
    for (int i = 0; i < cache_->Count(); ++i) delete static_cast<SettingEntry *>(cache_->Get(i));
    delete cache_;
    cache_ = nullptr;
}

// Neither EntryCount nor EntryAt creates the cache: without it they give 0 and null.
int SettingsStore::EntryCount() const { return cache_ ? cache_->Count() : 0; }

const SettingEntry *SettingsStore::EntryAt(int index) const {
    return cache_ ? static_cast<const SettingEntry *>(cache_->Get(index)) : nullptr;
}

SettingEntry *SettingsStore::Find(const char *name) const {
    // A linear scan that does not create the cache; without a cache, nothing is found.
    for (int i = 0; cache_ && i < cache_->Count(); ++i) {
        auto *e = static_cast<SettingEntry *>(cache_->Get(i));
        if (SameName(e->name.Data(), name)) return e;
    }
    return nullptr;
}

// A new entry starts as SourceUnresolved with an empty value, so the first Resolve asks the system
// for it.
SettingEntry &SettingsStore::FindOrAdd(const char *name) {
    EnsureCache();
    if (SettingEntry *e = Find(name)) return *e;
    auto *e = new SettingEntry;
    e->name.Set(name);
    *cache_->NewSlot() = e;
    return *e;
}

// Order: environment, user registry, the two system version names, then the machine registry.
// Example: CurrentVersion that is neither in the environment nor in the user registry takes the
// system version text even if the machine registry has a value; strcmp makes this match
// case-sensitive.
void SettingsStore::ResolveFromSystem(SettingEntry &entry) {
    const char *name = entry.name.Data();
    std::string value;
    if (g_serviceName.Length() > 0) {
        // Service keys do not exist on this platform: nothing to find there.
    }
    if (platform::LookupEnvironment(name, &value)) {
        entry.source = SourceEnvironment;
    } else if (LookupRegistry(platform::RegistryHive::CurrentUser, name, &value)) {
        entry.source = SourceUserRegistry;
    } else if (strcmp(name, "CurrentVersion") == 0) {
        value = platform::SystemVersionText();
        entry.source = SourceMachineRegistry;
    } else if (strcmp(name, "CSDVersion") == 0) {
        value = platform::SystemServicePackText();
        entry.source = SourceMachineRegistry;
    } else if (LookupRegistry(platform::RegistryHive::LocalMachine, name, &value)) {
        entry.source = SourceMachineRegistry;
    } else {
        // An unset entry keeps an empty but terminated value, so Data() still gives an empty
        // string to strstr and Get.
        entry.source = SourceUnset;
        entry.value.Clear();
        entry.value.Terminate();
        return;
    }
    entry.value.Set(TextSpan(value.data(), value.size()));
}

// An entry keeps its source once it is resolved; SetInRegistry sets it back to SourceUnresolved so
// that the system is asked again.
SettingEntry &SettingsStore::Resolve(const char *name) {
    SettingEntry &entry = FindOrAdd(name);
    if (entry.source == SourceUnresolved) {
        ResolveFromSystem(entry);
        // It stays SourceUnset, so later calls do not ask the system again, and it skips the $home
        // expansion.
        if (entry.source == SourceUnset) return entry;
    }
    entry.resolved = 1;
    // HOME is skipped because HomeDirectory reads it through Get, which would come back here;
    // USERPROFILE is skipped the same way.
    if (TextOps::CompareNoCase(name, "HOME") != 0 && TextOps::CompareNoCase(name, "USERPROFILE") != 0 &&
        strstr(entry.value.Data(), "$home")) {
        TextBuffer home;
        HomeDirectory(home);
        ReplaceIn(entry.value, "$home", home);
    }
    return entry;
}

const char *SettingsStore::Get(const char *name) {
    SettingEntry &e = Resolve(name);
    // An empty value and an unset one both give null.
    return e.value.Length() > 0 ? e.value.Data() : nullptr;
}

// Resolves the name if needed, so this may read the environment and the registry.
bool SettingsStore::IsRegistryValue(const char *name) {
    int32_t s = Resolve(name).source;
    return s == SourceServiceKey || s == SourceUserRegistry || s == SourceMachineRegistry;
}

// Uses the HOME setting from any source, else the home from the user database, and removes one
// trailing slash or backslash unless the text is that single character. Example: "/home/u/" gives
// "/home/u", while "/" stays "/".
bool SettingsStore::HomeDirectory(TextBuffer &out) {
    out.Clear();
    const char *home = Get("HOME");
    if (home) {
        out.Set(home);
    } else {
        std::string db = platform::UserDatabaseHome();
        out.Set(TextSpan(db.data(), db.size()));
    }
    uint32_t n = out.Length();
    if (n > 1 && (out.Data()[n - 1] == '/' || out.Data()[n - 1] == '\\')) out.SetLength(n - 1);
    out.Terminate();
    // False only when neither source gave any text.
    return out.Length() > 0;
}

const char *SettingsStore::EnviroFile() {
    if (g_serviceName.Length() > 0) return nullptr;
    // Creating the cache loads the enviro file, which comes back here with the cache in
    // place and resolves VZENVIRO.
    if (!cache_) EnsureCache();
    // The path is kept after the first lookup, and DeleteCache does not clear it, so rebuilding
    // the cache reads the same file.
    if (enviroPath_.Length() == 0) {
        const char *path = Get("VZENVIRO");
        if (!path) return nullptr;
        enviroPath_.Set(path);
    }
    return enviroPath_.Data();
}

// Called from EnsureCache once cache_ is set; with no VZENVIRO value there is nothing to read.
void SettingsStore::LoadEnviroFile() {
    const char *path = EnviroFile();
    if (!path) return;
    TextBuffer p(path);
    ParseFile(p, SourceEnviroFile);
}

// False only when the file does not open; a read error ends the reading early, and the function
// still returns true after applying the lines read so far.
bool SettingsStore::ParseFile(const TextBuffer &path, int32_t source) {
    int fd = -1;
    platform::SysError err;
    if (!fs_->Open(path.Data(), platform::OpenRead, 0, &fd, &err)) return false;
    SettingsLineSplitter splitter;
    auto sink = [&](const TextSpan &line) {
        TextBuffer copy(line);
        ApplyLine(copy, path, source);
    };
    // Reads in 16 KiB blocks; the splitter joins lines that cross a block boundary.
    char buf[16384];
    for (;;) {
        size_t got = 0;
        if (!fs_->Read(fd, buf, sizeof buf, &got, &err) || got == 0) break;
        splitter.Feed(buf, got, sink);
    }
    splitter.Finish(sink);
    fs_->Close(fd, &err);
    return true;
}

void SettingsStore::ApplyLine(TextBuffer &line, const TextBuffer &path, int32_t source) {
    TextSpan nameSpan, valueSpan;
    if (!SplitSettingLine(line, &nameSpan, &valueSpan)) return;
    // ApplySettingText gets the whole line after its trailing spaces are trimmed, even when the
    // name turns out empty.
    ApplySettingText(line.Data());
    // The spans point into line; copies make the name and the value NUL-terminated on their own.
    TextBuffer name(nameSpan);
    TextBuffer value(valueSpan);
    if (name.Length() == 0) return;
    SettingEntry &entry = Resolve(name.Data());
    // Keeps an entry from a stronger source, or one already set from a file of this same source.
    // Example: an environment value (3) beats an enviro-file line (4); a name set twice keeps its
    // first line, and among config files, read from the nearest directory upward, the nearest
    // wins.
    if (entry.source < source || (entry.source == source && entry.origin.Length() > 0)) return;
    // "$configdir" is the folder of the configuration file being read; it means nothing in
    // the enviro file.
    if (source == SourceConfigFile && currentConfig_.Length() > 0 && strstr(value.Data(), "$configdir")) {
        // Example: while /a/b/vz.cfg is read, "$configdir" becomes "/a/b".
        std::string dir = ParentOf(currentConfig_.ToString());
        ReplaceIn(value, "$configdir", TextSpan(dir.data(), dir.size()));
    }
    entry.value.Set(value);
    entry.source = source;
    entry.origin.Set(path);
    entry.resolved = 0;
}

// Allowed only when the file is owned by this user or by root and cannot be written by group or
// others; otherwise it is skipped and listed in skippedConfigFiles_. Example: mode 0664 has 020
// set and is skipped.
bool SettingsStore::ConfigFileTrusted(const TextBuffer &path) {
    platform::FileStatus st;
    platform::SysError err;
    if (!fs_->Status(path.Data(), &st, &err)) return true;  // it will not open either
    uint32_t me = platform::CurrentUserId();
    bool foreign = st.owner != me && st.owner != 0;
    bool loose = (st.permissions & 022) != 0;
    if (!foreign && !loose) return true;
    if (DebugLevel("options") >= 1)
        TraceOutput("settings: skipping %s: %s\n", path.Data(),
                    foreign ? "owned by another user" : "writable by group or others");
    skippedConfigFiles_.AppendNew()->Set(path);
    return false;
}

void SettingsStore::Config(const TextBuffer &directory) {
    const char *configName = Get("VZCONFIG");
    if (!configName) return;
    // The name is copied first, because configName points into an entry that DeleteCache frees.
    TextBuffer name(configName);
    DeleteCache();
    // Rebuilding drops lines from config files read earlier; the environment and the registry are
    // asked again on demand.
    EnsureCache();  // loads the enviro file again
    currentConfig_.Clear();
    currentConfig_.Terminate();
    configFiles_.Clear();
    skippedConfigFiles_.Clear();

    std::string dir = directory.ToString();
    if (dir.empty()) dir = ".";
    // A name starting with '/' is used as it is; a relative one is joined to each directory from
    // directory up to the root.
    const bool standsAlone = name.Data()[0] == '/';
    for (;;) {
        // At the root, the join gives "/name" and not "//name".
        std::string candidate = standsAlone ? name.ToString() : (dir == "/" ? "" : dir) + "/" + name.ToString();
        TextBuffer path(TextSpan(candidate.data(), candidate.size()));
        if (ConfigFileTrusted(path)) {
            // Set before ParseFile so that ApplyLine can expand $configdir, and cleared again when
            // the file does not open.
            currentConfig_.Set(path);
            if (ParseFile(path, SourceConfigFile))
                configFiles_.AppendNew()->Set(path);
            else
                currentConfig_.Clear(), currentConfig_.Terminate();
        }
        // An absolute name is the same file at every level: read it once.
        if (standsAlone || dir == "/" || dir == ".") break;
        // Example: directory a/b and name vz.cfg try a/b/vz.cfg, a/vz.cfg and ./vz.cfg; /a/b would
        // end with /vz.cfg.
        dir = ParentOf(dir);
    }
}

void SettingsStore::SetCharset(int32_t charset) {
    charset_ = charset;
    // Dropping the cache makes every setting be read again on its next use.
    DeleteCache();
}

// Null clears the service name and makes Set write to the machine hive; with check true a name is
// refused without being stored, otherwise it is stored.
bool SettingsStore::SetServiceName(const char *name, bool check) {
    if (!name) {
        g_serviceName.Clear();
        g_serviceName.Terminate();
        g_machineWriteKey = true;
        return true;
    }
    if (check) return false;  // no service keys on this platform
    g_serviceName.Set(name);
    return true;
}

void SettingsStore::Set(const char *name, const char *value, ErrorSet &errors) {
    EnsureCache();
    // VZPASSWD goes only to the registry. Other names go to the enviro file when one is configured
    // and the write changes it, and fall through to the registry otherwise.
    if (TextOps::CompareNoCase(name, "VZPASSWD") != 0 && SetInEnviroFile(name, value, errors)) return;
    // A failed enviro-file write stops here and does not fall back to the registry.
    if (errors.Failed()) return;
    SetInRegistry(name, value, errors);
}

void SettingsStore::SetInRegistry(const char *name, const char *value, ErrorSet &errors) {
    platform::RegistryKey key;
    platform::SysError err;
    platform::RegistryHive hive =
        g_machineWriteKey ? platform::RegistryHive::LocalMachine : platform::RegistryHive::CurrentUser;
    if (!key.Open(hive, kEnvironmentKey, &err)) {
        // No configuration folder at all: there is nowhere to keep the registry.
        errors.Raise(MsgSupport::NoRegistryOnUnix);
        return;
    }
    // A null or empty value deletes the name instead of storing it.
    if (value && *value) {
        if (!key.SetValue(name, value, &err)) {
            RaiseSystemError(errors, "registry", "set key", err);
            return;
        }
    } else if (!key.DeleteValue(name, &err) && err.code != ENOENT) {
        // Removing a value that is not there leaves the registry as asked.
        RaiseSystemError(errors, "registry", "delete key", err);
        return;
    }
    std::string env;
    // ResolveFromSystem asks the environment before the registry, so an environment variable of
    // the same name still hides the new value, and the caller is told.
    if (value && platform::LookupEnvironment(name, &env)) errors.Raise(MsgSupport::EnvHidesRegistry).AddArg(name);
    // cache_ exists because Set called EnsureCache. Only an entry from a registry, unset or
    // unresolved is reset, and a file or environment value keeps its precedence; FindOrAdd reuses
    // entries, so at most one matches.
    for (int i = 0; i < cache_->Count(); ++i) {
        auto *e = static_cast<SettingEntry *>(cache_->Get(i));
        if (SameName(e->name.Data(), name) && e->source >= SourceUserRegistry) {
            e->source = SourceUnresolved;
            break;
        }
    }
    // Only names that start with V or v and then an uppercase Z are checked against the known
    // names.
    if ((name[0] == 'V' || name[0] == 'v') && name[1] == 'Z' && !IsKnownSettingName(name))
        errors.Raise(MsgSupport::UnknownSettingLine).AddArg(name);
}

namespace {

// The file a path finally names when it is a symbolic link (a chain of them followed), so
// that rewriting replaces the target and keeps the link.
std::string FollowLinks(platform::FileSystem &fs, const std::string &path) {
    std::string current = path;
    // Relative targets resolve against the link's directory; after 32 links, the path reached so
    // far is used.
    for (int depth = 0; depth < 32; ++depth) {
        platform::FileStatus st;
        platform::SysError err;
        if (!fs.LinkStatus(current, &st, &err) || st.type != platform::FileType::Symlink) return current;
        std::string target;
        if (!fs.ReadLink(current, &target, &err)) return current;
        current = target[0] == '/' ? target : ParentOf(current) + "/" + target;
    }
    return current;
}

uint64_t TempSuffix() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    // A number below 10^12, so the suffix has at most 12 digits; each thread has its own
    // generator.
    return rng() % 1000000000000ULL;
}

// Reads until a read returns no bytes; false on the first failed read, keeping what was read so
// far in content.
bool ReadAll(platform::FileSystem &fs, int fd, std::string *content, platform::SysError *err) {
    char buf[16384];
    for (;;) {
        size_t got = 0;
        if (!fs.Read(fd, buf, sizeof buf, &got, err)) return false;
        if (got == 0) return true;
        content->append(buf, got);
    }
}

// The enviro file's new text: the first line that sets name is replaced by name=value, or
// dropped when value is empty; otherwise name=value is appended. Every line loses its
// trailing spaces and ends with a line feed. False when nothing changed.
bool RewriteEnviroText(const std::string &in, const char *name, const char *value, std::string *out) {
    // Example: "A=1\nB=2\n" with name B and value 3 gives "A=1\nB=3\n" and true; with an empty
    // value it gives "A=1\n". A last line without a line feed gains one, and a final line feed
    // adds no empty line.
    bool matched = false;
    size_t start = 0;
    while (start < in.size()) {
        size_t end = in.find('\n', start);
        if (end == std::string::npos) end = in.size();
        std::string line = in.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        size_t eq = line.find('=');
        // Comment lines, lines with a NUL byte and lines without '=' never match; the name is
        // everything before the first '='.
        if (!matched && eq != std::string::npos && line[0] != '#' &&
            line.find('\0') == std::string::npos && SameName(line.substr(0, eq).c_str(), name)) {
            matched = true;
            if (value && *value) *out += std::string(name) + "=" + value + "\n";
            continue;
        }
        *out += line + "\n";
    }
    if (!matched && value && *value) {
        *out += std::string(name) + "=" + value + "\n";
        return true;
    }
    // Any match counts as a change, even when the new line equals the old one.
    return matched;
}

}  // namespace

bool SettingsStore::SetInEnviroFile(const char *name, const char *value, ErrorSet &errors) {
    const char *enviro = EnviroFile();
    // False with no error added sends Set on to the registry.
    if (!enviro) return false;
    // A line feed in a value would define other settings; '=' in a name would split it.
    if (!*name || strchr(name, '=') || HasLineBreakOrNul(name) || (value && HasLineBreakOrNul(value))) {
        errors.Raise(MsgSupport::SettingTextUnsafe).AddArg(name);
        return false;
    }
    const std::string enviroPath = enviro;
    // The lock and the rename act on the final target of any links, so a symbolic link to the
    // enviro file stays a link.
    const std::string path = FollowLinks(*fs_, enviroPath);
    platform::SysError err;
    bool written = false;
    // Lock the file itself, then check that the path still names the locked file: a writer
    // that got the lock first may have renamed a new file over it.
    for (int attempt = 0; attempt < 100 && !written; ++attempt) {
        int fd = -1;
        bool created = false;
        if (!fs_->Open(path, platform::OpenReadWrite | platform::OpenNoFollow, 0, &fd, &err)) {
            if (err.code != ENOENT) {
                RaiseSystemError(errors, "open for write", path.c_str(), err);
                return false;
            }
            if (!fs_->Open(path, platform::OpenReadWrite | platform::OpenCreate | platform::OpenExclusive |
                                     platform::OpenNoFollow,
                           0600, &fd, &err)) {
                // Another writer created the file after the first open failed, so the next attempt
                // opens the existing file.
                if (err.code == EEXIST) continue;
                RaiseSystemError(errors, "open for write", path.c_str(), err);
                return false;
            }
            created = true;
        }
        if (!fs_->LockRange(fd, 0, 0, true, true, &err)) {
            fs_->Close(fd, nullptr);
            RaiseSystemError(errors, "lock", path.c_str(), err);
            return false;
        }
        platform::FileStatus locked, named;
        if (!fs_->DescriptorStatus(fd, &locked, &err) || !fs_->Status(path, &named, &err) ||
            locked.inode != named.inode || locked.device != named.device) {
            fs_->Close(fd, nullptr);
            continue;
        }
        std::string content, updated;
        // A file created just now is empty, so it is not read.
        if (!created && !ReadAll(*fs_, fd, &content, &err)) {
            fs_->Close(fd, nullptr);
            RaiseSystemError(errors, "read", path.c_str(), err);
            return false;
        }
        if (created) {
            // A new file gets one line; a null or empty value writes "name=" with nothing after
            // it.
            updated = std::string(name) + "=" + (value ? value : "") + "\n";
            bool ok = fs_->Write(fd, updated.data(), updated.size(), &err) && fs_->Sync(fd, &err);
            fs_->Close(fd, nullptr);
            if (!ok) {
                RaiseSystemError(errors, "write", path.c_str(), err);
                return false;
            }
            written = true;
            break;
        }
        if (!RewriteEnviroText(content, name, value, &updated)) {
            fs_->Close(fd, nullptr);
            break;  // nothing to change here: the registry is tried next
        }
        // A private temporary file beside the target, then one rename.
        std::string tmp;
        int tfd = -1;
        // Up to 32 names are tried; only a name that is already taken (EEXIST) leads to another
        // try, and any other failure gives up and is raised below.
        for (int t = 0; t < 32 && tfd < 0; ++t) {
            tmp = path + ".tmp" + std::to_string(TempSuffix());
            if (!fs_->Open(tmp, platform::OpenWrite | platform::OpenCreate | platform::OpenExclusive |
                                    platform::OpenNoFollow,
                           0600, &tfd, &err) &&
                err.code != EEXIST)
                break;
        }
        bool ok = tfd >= 0;
        if (ok) {
            ok = fs_->Write(tfd, updated.data(), updated.size(), &err) && fs_->Sync(tfd, &err);
            // Close runs even after a failed write, but its error then does not overwrite the
            // write's error.
            ok = fs_->Close(tfd, ok ? &err : nullptr) && ok;
            // The temporary file was created 0600; it takes the permission bits of the file it
            // replaces before the rename puts it at path.
            ok = ok && fs_->SetPermissions(tmp, locked.permissions & 07777, &err);
            ok = ok && fs_->Rename(tmp, path, &err);
            if (!ok) fs_->Unlink(tmp, nullptr);
        }
        // fd, and with it the lock, stays open until after the rename.
        fs_->Close(fd, nullptr);
        if (!ok) {
            RaiseSystemError(errors, "write", path.c_str(), err);
            return false;
        }
        written = true;
    }
    if (!written) return false;

    SettingEntry &entry = FindOrAdd(name);
    // The cache follows the file unless a config file, a service key or the environment already
    // set the name; the write does not override those.
    if (entry.source >= SourceEnviroFile) {
        entry.value.Set(value ? value : "");
        entry.source = SourceEnviroFile;
        entry.origin.Set(enviroPath.c_str());
        entry.resolved = 0;
    }
    std::string env;
    // An environment variable of the same name still hides what was written, so the caller gets
    // the same warning as for the registry.
    if (value && platform::LookupEnvironment(name, &env)) errors.Raise(MsgSupport::EnvHidesRegistry).AddArg(name);
    return !errors.Failed();
}

}  // namespace clientlib

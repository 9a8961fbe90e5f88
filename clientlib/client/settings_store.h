// SettingsStore: the value of a setting by name, for the client library and the program's
// front end. A value comes from, in order of precedence: a VZCONFIG file found by walking up
// from a directory (nearest first), the environment, the VZENVIRO file, the registry of the
// current user, the registry of the machine. Every name resolved is cached with where its
// value came from, and a setting can be written back: into the enviro file when one is
// configured, otherwise into the registry (clientlib/platform/registry.h).
//
// Platform notes. Values are bytes: this platform has no separate wide-character
// interfaces, so the store's charset does not change how the environment and the registry
// are read. Service keys do not exist here (SetServiceName with a name and check fails).
// Configuration files owned by another user (not this user and not root) or writable by
// group or others are skipped, with a trace line ("options" level 1) and an entry in
// SkippedConfigFiles: another user's file in a shared parent folder must not set VZPORT or
// VZEDITOR for you. The enviro file is rewritten under a lock on the file itself, through a
// private temporary file beside it, synced and renamed over it (over a symbolic link's
// target, keeping the file's mode), so concurrent writers lose nothing and readers see the
// old or the new file whole.
//
// A store is used by one thread. Several stores may exist at once.
#pragma once

#include <cstdint>

#include "clientlib/client/setting_entry.h"
#include "clientlib/platform/file_system.h"
#include "clientlib/support/text_buffer.h"
#include "clientlib/support/text_list.h"
#include "clientlib/support/var_array.h"

namespace clientlib {

class ErrorSet;

class SettingsStore {
public:
    SettingsStore();
    ~SettingsStore();
    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    // Resolve(name); the value when it is non-empty, none otherwise.
    const char *Get(const char *name);
    // The cached entry of name, resolving it first when needed.
    SettingEntry &Resolve(const char *name);
    // After Resolve: the value came from a registry (sources 2, 5, 6).
    bool IsRegistryValue(const char *name);
    // Writes a setting; an empty or missing value removes it. Warnings leave the setting
    // written; callers that only want success test Failed above warning.
    void Set(const char *name, const char *value, ErrorSet &errors);
    // Rebuilds the cache with the VZCONFIG files that apply to directory.
    void Config(const TextBuffer &directory);
    // Sets the store's charset and forgets the whole cache.
    void SetCharset(int32_t charset);
    int32_t Charset() const { return charset_; }
    // Process-wide: none restores the default write key (the machine's registry); a name
    // selects a service key, which this platform does not have.
    static bool SetServiceName(const char *name, bool check);
    // The enviro file's path, or none.
    const char *EnviroFile();
    // The user's home directory: HOME (resolved as a setting), else the user database's;
    // one trailing separator removed. True when out is non-empty.
    bool HomeDirectory(TextBuffer &out);

    // For listings and tests.
    int EntryCount() const;
    const SettingEntry *EntryAt(int index) const;
    const TextList &ConfigFiles() const { return configFiles_; }
    const TextList &SkippedConfigFiles() const { return skippedConfigFiles_; }
    const TextBuffer &CurrentConfigFile() const { return currentConfig_; }

    // The file system used for settings files (the process's own by default; not owned).
    void SetFileSystem(platform::FileSystem *fs) { fs_ = fs; }

private:
    void EnsureCache();
    void DeleteCache();
    SettingEntry *Find(const char *name) const;
    SettingEntry &FindOrAdd(const char *name);
    void ResolveFromSystem(SettingEntry &entry);
    void LoadEnviroFile();
    // Reads a settings file with source; false when it does not open.
    bool ParseFile(const TextBuffer &path, int32_t source);
    void ApplyLine(TextBuffer &line, const TextBuffer &path, int32_t source);
    bool ConfigFileTrusted(const TextBuffer &path);
    // Writing into the enviro file: true when handled.
    bool SetInEnviroFile(const char *name, const char *value, ErrorSet &errors);
    void SetInRegistry(const char *name, const char *value, ErrorSet &errors);

    VarArray *cache_ = nullptr;  // SettingEntry*, owned
    TextBuffer currentConfig_;
    TextList configFiles_{true};
    TextList skippedConfigFiles_{true};
    TextBuffer enviroPath_;
    int32_t charset_ = 0;
    platform::FileSystem *fs_;
};

}  // namespace clientlib

// The registry: named text values grouped under keys, in one tree for the current user and
// one for the machine. The settings store keeps VZ* settings here when no enviro file is in
// use, and the connection records the discovered per-port charset here.
//
// Contract (both back-ends): a key is named by a path such as "software\\morvanti\\environment";
// key paths and value names compare without regard to ASCII case. Every value is text. A
// missing value is reported as failure with the "not found" error (ENOENT here,
// ERROR_FILE_NOT_FOUND on Windows), which callers treat as "not set". Objects of this class
// are used by one thread at a time; separate processes may read and write the same key at
// once.
//
// POSIX back-end (posix_registry.cpp). Each key is one plain-text file:
//   current user: $XDG_CONFIG_HOME/oskin/registry/<key>.reg  (XDG_CONFIG_HOME: else $HOME/.config)
//   machine:      /etc/oskin/registry/<key>.reg              (written only by root)
// where <key> is the key path lower-cased with '\\' turned into '/'. The file holds one
// NAME=VALUE a line; see registry_format.h for the escaping. Files are created 0600 in 0700
// folders. Reading never creates anything. A write takes an exclusive lock on "<file>.lock",
// reads the file, changes one value, writes a temporary file beside it, syncs it and renames
// it over the key file: concurrent writers never lose each other's values and readers always
// see a whole file. Knowing differences from Windows: value types are not kept, and opening a
// key creates nothing on disk until its first value is written.
#pragma once

#include <string>
#include <vector>

#include "clientlib/platform/sys_error.h"

namespace clientlib::platform {

enum class RegistryHive { CurrentUser, LocalMachine };

// The folder that holds a hive's key files; false when none can be found (for the current
// user: neither XDG_CONFIG_HOME nor HOME is set).
bool RegistryFolder(RegistryHive hive, std::string *folder);

// Tests point the hives at temporary folders; an empty text restores the default.
void SetRegistryFolderForTesting(RegistryHive hive, const std::string &folder);

class RegistryKey {
public:
    RegistryKey() = default;

    // Opens the key, as a create-or-open would (a missing key is not an error). Fails only
    // when the hive has no folder.
    bool Open(RegistryHive hive, const std::string &path, SysError *error);

    // The value's text; false with the "not found" error when the key or value is missing.
    bool QueryValue(const std::string &name, std::string *data, SysError *error) const;

    // The names of the key's values, in the key's order (none when the key is missing).
    bool ListValues(std::vector<std::string> *names, SysError *error) const;

    // Sets (adds or replaces) one value.
    bool SetValue(const std::string &name, const std::string &data, SysError *error);

    // Removes one value; false with the "not found" error when it was not there.
    bool DeleteValue(const std::string &name, SysError *error);

    // The key file behind this key (for messages and tests).
    const std::string &FilePath() const { return file_; }

private:
    bool Modify(const std::string &name, const std::string *data, SysError *error);

    RegistryHive hive_ = RegistryHive::CurrentUser;
    std::string file_;
};

}  // namespace clientlib::platform

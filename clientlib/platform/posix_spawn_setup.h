// The attribute and file-action objects of one posix_spawn call, shared by the POSIX
// back-ends that start programs (child_process, detached_process). Internal to those
// files: it carries POSIX types and is no part of the platform interface.
#pragma once

#include <spawn.h>

#include <initializer_list>

namespace clientlib::platform {

// Owns both objects and releases them on every path. Each call returns 0 or the error
// number of the step that failed (ENOMEM when the objects could not be made); callers
// chain the steps while the result is 0.
class SpawnSetup {
public:
    SpawnSetup();
    ~SpawnSetup();
    SpawnSetup(const SpawnSetup &) = delete;
    SpawnSetup &operator=(const SpawnSetup &) = delete;

    // The child starts with `toDefault` at their default action and an empty signal mask,
    // whatever this process ignores or blocks; `extraFlags` are added to the spawn flags
    // (POSIX_SPAWN_SETSID, for instance).
    int SetSignals(std::initializer_list<int> toDefault, short extraFlags = 0);
    // Closes every descriptor from 3 up in the child. Add it after the caller's own file
    // actions, which may read descriptors above 2.
    int CloseFromThree();

    posix_spawnattr_t *attr() { return &attr_; }
    posix_spawn_file_actions_t *actions() { return &actions_; }

private:
    posix_spawnattr_t attr_;
    posix_spawn_file_actions_t actions_;
    bool attrOk_ = false;
    bool actionsOk_ = false;
};

}  // namespace clientlib::platform

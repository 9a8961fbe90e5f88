/*
 * Builds the spawn attributes and file actions that SpawnSetup hands to posix_spawn. The
 * constructor initialises both objects and records which succeeded, and the destructor releases
 * only those. Each setter returns ENOMEM when an object it needs never initialised.
 */
#include "clientlib/platform/posix_spawn_setup.h"

#include <errno.h>
#include <signal.h>

namespace clientlib::platform {

SpawnSetup::SpawnSetup() {
    attrOk_ = posix_spawnattr_init(&attr_) == 0;
    actionsOk_ = posix_spawn_file_actions_init(&actions_) == 0;
}

SpawnSetup::~SpawnSetup() {
    if (attrOk_) posix_spawnattr_destroy(&attr_);
    if (actionsOk_) posix_spawn_file_actions_destroy(&actions_);
}

int SpawnSetup::SetSignals(std::initializer_list<int> toDefault, short extraFlags) {
    if (!attrOk_ || !actionsOk_) return ENOMEM;
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    for (int signal : toDefault) sigaddset(&defaults, signal);
    sigemptyset(&empty);
    int rc = posix_spawnattr_setsigdefault(&attr_, &defaults);
    // Each step runs only after the previous returned 0, so rc is the first failure.
    if (rc == 0) rc = posix_spawnattr_setsigmask(&attr_, &empty);
    if (rc == 0)
        rc = posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | extraFlags);
    return rc;
}

int SpawnSetup::CloseFromThree() {
    if (!actionsOk_) return ENOMEM;
    return posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
}

}  // namespace clientlib::platform

/*
 * Fills a TextBuffer with this machine's name or the user's login name, trying fixed sources in
 * order and stopping at the first that answers. Each function clears out first; when every source
 * fails it leaves out empty but terminated and returns false.
 */
#include "clientlib/client/host_identity.h"

#include <string>

#include "clientlib/client/settings_store.h"
#include "clientlib/platform/environment.h"

namespace clientlib {

bool MachineName(TextBuffer &out, platform::HostIdentity &identity) {
    out.Clear();
    std::string name;
    // An empty COMPUTERNAME counts as a failure, so this last fallback needs a non-empty value;
    // the two identity calls are taken as they answer.
    if (identity.HostName(&name, nullptr) || identity.NodeName(&name, nullptr) ||
        (platform::LookupEnvironment("COMPUTERNAME", &name) && !name.empty())) {
        out.Set(TextSpan(name.data(), name.size()));
        return true;
    }
    out.Terminate();
    return false;
}

bool LoginName(TextBuffer &out, SettingsStore &store, platform::HostIdentity &identity) {
    out.Clear();
    // Get gives null for an empty value, so an empty USERNAME falls through to the account name.
    if (const char *setting = store.Get("USERNAME")) {
        out.Set(setting);
        return true;
    }
    std::string name;
    if (identity.AccountName(&name, nullptr)) {
        out.Set(TextSpan(name.data(), name.size()));
        return true;
    }
    out.Terminate();
    return false;
}

}  // namespace clientlib

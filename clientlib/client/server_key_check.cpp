/*
 * Compares a connection's peer fingerprint with the trust file's entry for the peer's address and
 * port. If they differ, it either promotes a matching announced replacement key to trusted or
 * raises a changed-key or unknown-key message. Each lookup and each update uses its own
 * TicketFile.
 */
#include "clientlib/client/server_key_check.h"

#include "clientlib/client/ticket_file.h"
#include "clientlib/net/net_transport_base.h"
#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/configurables.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/trace_output.h"

namespace clientlib {

void CheckServerKey(NetTransportBase *transport, ErrorSet &errors, const TextBuffer &trustFilePath,
                    platform::FileSystem &fs) {
    // No transport and no fingerprint both return before the trust file is touched.
    if (!transport) return;
    TextBuffer fingerprint;
    transport->GetPeerFingerprint(fingerprint);
    if (fingerprint.IsEmpty()) return;
    fingerprint.Terminate();
    TextBuffer address(transport->GetPeerAddress(kAddressWithPort));
    address.Terminate();
    if (ConfigValue(DebugRpc) >= 1)
        TraceOutput("%sChecking host %s pubkey %s\n", "", address.Data(), fingerprint.Data());

    // A fresh object per operation: a TicketFile reads its file once.
    ErrorSet unusable;
    bool trustedKeyExists = false;
    {
        TicketFile trust(trustFilePath, fs);
        // Reasons why the trust file cannot be used go into unusable, not errors, so they are
        // reported only when the key turns out not to be trusted.
        const char *trusted = trust.Lookup(address.Data(), kTrustedKeyUser, unusable);
        if (trusted && fingerprint.Equals(TextSpan(trusted))) return;
        trustedKeyExists = trusted != nullptr;
    }
    {
        TicketFile trust(trustFilePath, fs);
        const char *replacement = trust.Lookup(address.Data(), kReplacementKeyUser);
        if (replacement && fingerprint.Equals(TextSpan(replacement))) {
            // Two rewrites: first the fingerprint becomes the trusted key, then the replacement
            // entry is removed. The second runs only if the first did not fail.
            TicketFile(trustFilePath, fs)
                .Update(address.Data(), kTrustedKeyUser, fingerprint.Data(), false, errors);
            if (!errors.Failed())
                TicketFile(trustFilePath, fs)
                    .Update(address.Data(), kReplacementKeyUser, kReplacementKeyUser, true, errors);
            return;
        }
    }
    // The reason why the file was unusable is copied only into an empty errors, so that it comes
    // before the key message.
    if (unusable.Failed() && errors.IsEmpty()) errors = unusable;
    // A trusted entry with a different key gives the changed-key message; no trusted entry at all
    // gives the unknown-key message.
    errors.Raise(trustedKeyExists ? MsgRpc::HostKeyChanged : MsgRpc::HostKeyUnknown)
        .AddArg(address)
        .AddArg(fingerprint);
}

}  // namespace clientlib

// NetEndPointBase: what a port string names, a TCP or TLS address or a command to talk to
// over its pipes. A connecting endpoint makes one transport with Connect; a listening one
// makes one transport per Accept.
#pragma once

#include <memory>

#include "clientlib/net/break_callback.h"
#include "clientlib/net/net_transport_base.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/text_span.h"

namespace clientlib {

class NetEndPointBase {
public:
    virtual ~NetEndPointBase() = default;
    NetEndPointBase() = default;
    NetEndPointBase(const NetEndPointBase &) = delete;
    NetEndPointBase &operator=(const NetEndPointBase &) = delete;

    // The listening socket's local address ("unknown" without one).
    virtual TextSpan GetAddress(int flags) = 0;
    // The host part of the port string, without brackets.
    virtual TextSpan GetHost() = 0;
    // The host, in "[" "]" when it is an IPv6 literal not already bracketed.
    virtual TextSpan GetPrintableHost() = 0;
    virtual bool IsListening() = 0;
    virtual void Listen(ErrorSet &errors) = 0;
    virtual void ListenCheck(ErrorSet &errors) = 0;
    virtual void Unlisten() = 0;
    // A connected transport, or none with the reason in errors.
    virtual std::unique_ptr<NetTransportBase> Connect(ErrorSet &errors) = 0;
    virtual std::unique_ptr<NetTransportBase> Accept(ErrorSet &errors) = 0;
    // The listening socket, -1 when there is none.
    virtual int GetFd() { return -1; }
    // The object that may interrupt Accept's wait; not owned.
    virtual void SetBreak(BreakCallback *callback) { (void)callback; }
    // TLS only: the end of the certificate's validity and its key's fingerprint (empty
    // elsewhere).
    virtual void GetExpiration(TextBuffer &out) { out.Clear(); }
    virtual void GetFingerprint(TextBuffer &out) { out.Clear(); }
};

}  // namespace clientlib

// RpcChannel: one conversation with a peer over one connection. It sends messages naming a
// function for the peer to run ("func" plus the function's variables), receives messages
// naming a function for this side to run, finds those in the host's handler tables and runs
// them. As a VarDict it reads the variables of the message received last (Lookup, EntryAt,
// Remove) and writes those of the message being built (Store, Clear).
//
// Once per connection, before the first other call, it sends a "protocol" message
// describing this side. For long one-way streams of messages it keeps a flow control:
// after more than "rpc.lowmark" bytes it sends "flush1" and, over "rpc.himark" unanswered
// bytes, waits for the peer's "flush2". The peer may switch the connection to compressed
// transfer with "compress1".
//
// Failures: transport and framing failures go into SendErrors() / RecvErrors() and silence
// the channel: nothing is sent while either has failed, and Dispatch ends as soon as
// RecvErrors() has failed (input still buffered behind a bad frame is dropped). Handler
// failures go to the "errorHandler" function, or else to the process's error journal; they
// never end a dispatch by themselves.
//
// Threads: a channel is used by one thread. A connecting channel registers a clean-up with
// the interrupt handlers that pushes out buffered output when the process is interrupted.
// The owning thread holds the channel's transport lock whenever it uses the transport
// (never while a handler runs). The clean-up runs only if it can take that lock at once;
// otherwise the owner is inside the transport, where every wait already offers the buffered
// output, and the clean-up gives up rather than race it. Holding the lock, it sends only
// while the socket takes bytes, for at most one second, and not at all without a socket (a
// command's pipes). So it never races the owner, never waits for it (which could deadlock
// with an owner that is removing the clean-up), and never holds up the end of the process.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "clientlib/net/break_callback.h"
#include "clientlib/rpc/rpc_function.h"
#include "clientlib/rpc/rpc_recv_buffer.h"
#include "clientlib/rpc/rpc_send_buffer.h"
#include "clientlib/rpc/rpc_service_host.h"
#include "clientlib/support/copying_var_dict.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/interrupt_handlers.h"
#include "clientlib/support/var_dict.h"

namespace clientlib {

class RpcTransport;
class RpcDeadlineTransport;

class RpcChannel : public VarDict {
public:
    // Dispatch modes.
    enum DispatchMode : int {
        kUntilReleased = 0,  // run the peer's calls until it sends "release" or "release2"
        kDuplex = 1,         // sending: flush and, over the high mark, wait for "flush2"
    };
    // Kinds choose the prefix of the trace lines: kClient "", kPlain "ukn: ".
    enum Kind : int { kClient = 0, kPlain = 12 };
    // The bytes a "flush1" is counted as.
    static constexpr int64_t kFlushMessageBytes = 60;
    // How long the interrupt clean-up may spend sending.
    static constexpr int kInterruptFlushMs = 1000;

    // The byte counters of the flow control.
    struct FlowCounters {
        int64_t sinceFlush = 0;       // sent since the last "flush1"
        int64_t inFlight = 0;         // sent and not yet acknowledged by "flush2"
        int64_t recvSinceFlush = 0;   // sent back to the peer as "rseq"
        int64_t reverseInFlight = 0;  // outstanding in the reverse direction
    };

    // host is not owned and must outlive the channel. interrupts: where the clean-up of a
    // connecting channel is registered.
    explicit RpcChannel(RpcServiceHost *host, int kind = kPlain,
                        InterruptHandlers *interrupts = &InterruptHandlers::Instance());
    // Flushes, closes and deletes an open transport.
    ~RpcChannel() override;
    RpcChannel(const RpcChannel &) = delete;
    RpcChannel &operator=(const RpcChannel &) = delete;

    // ---- the messages (VarDict) ----
    using VarDict::Lookup;
    using VarDict::Remove;
    using VarDict::Store;
    // The variables of the message received last at the current dispatch level.
    const TextSpan *Lookup(const TextSpan &name) override;
    void Remove(const TextSpan &name) override;
    bool EntryAt(int index, TextSpan &name, TextSpan &value) override;
    // The message being built.
    void Store(const TextSpan &name, const TextSpan &value) override;
    void Clear() override;
    // Stores like Store; the "rpc" trace shows "<secret>" instead of the value.
    void StoreSecret(const TextSpan &name, const TextSpan &value);
    // A value appended in place (see RpcSendBuffer::BeginValue).
    TextBuffer &BeginValue(const char *name);

    // ---- the connection ----
    virtual TextSpan GetAddress(int flags);
    virtual TextSpan GetPeerAddress(int flags);
    void Connect(ErrorSet &errors);
    void DoHandshake(ErrorSet &errors);
    // Flushes, closes and deletes the transport; nothing when not connected.
    void Disconnect();
    bool IsConnected() const { return transport_ != nullptr; }

    // ---- calls ----
    // Sends the stored variables and "func" = name; in duplex sending (once the peer has
    // reported reverse traffic) it then runs Dispatch(kDuplex).
    virtual void Invoke(const char *name);
    // Sends the stored variables and "func" = name (after the "protocol" message, the first
    // time). Returns the bytes sent including the frame header, 0 when nothing was sent.
    int64_t InvokeOne(const char *name);
    // Receives and runs the peer's calls (see the modes). At most two dispatches nest; a
    // third returns at once.
    void Dispatch(int mode);
    // Receives one message and runs its function.
    void DispatchOne();

    // Positional arguments of the message received last.
    virtual int ArgCount();
    virtual TextSpan ArgAt(int index);
    virtual int Kind() const { return kind_; }

    // Nothing when value is null; replaces an earlier value of the name.
    void SetProtocolValue(const TextSpan &name, const TextSpan *value);
    // Runs the stored variables as if received: they become the message received last.
    void LoopBack(ErrorSet &errors);
    // Stores every variable of the message received last except "data" and "func".
    void CopyReplyVars();

    void StartSendCompression(ErrorSet &errors);
    void StartRecvCompression(ErrorSet &errors);
    // Not owned; handed to the transport of the next Connect.
    void SetBreak(BreakCallback *callback) { breakCallback_ = callback; }

    ErrorSet &SendErrors() { return sendErrors_; }
    ErrorSet &RecvErrors() { return recvErrors_; }
    // The failures of the last handler run (and of its error handler).
    ErrorSet &HandlerErrors() { return handlerErrors_; }
    // A copy of the last handler's own failures.
    ErrorSet &DispatchErrors() { return dispatchErrors_; }
    int ServerProtocol() const { return serverProtocol_; }
    void SetServerProtocol(int level) { serverProtocol_ = level; }
    bool EndDispatch() const { return endDispatch_; }
    void SetEndDispatch(bool end) { endDispatch_ = end; }
    const FlowCounters &Flow() const { return flow_; }
    // "flush2": the peer acknowledges fseq bytes sent and rseq bytes in the other direction.
    void Acknowledge(const TextSpan *fseq, const TextSpan *rseq);
    // The transport of the current connection (none when not connected); the caller must
    // not use it while the channel does.
    RpcTransport *Transport() { return transport_.get(); }

private:
    const char *Prefix() const;
    RpcRecvBuffer &CurrentRecvBuffer();
    // The "protocol" message: the host's values, the channel's, the buffer sizes, "func".
    void SendProtocol();
    void SendLocked(const RpcSendBuffer &body);
    void TraceDispatch(const char *arrows, int mode) const;
    void RunHandler(const RpcFunction *function, const TextSpan &name);
    void RegisterInterruptFlush();
    void UnregisterInterruptFlush();
    static void FlushOnInterrupt(void *context);

    RpcServiceHost *host_;
    const int kind_;
    InterruptHandlers *interrupts_;
    bool interruptRegistered_ = false;

    // Guards transport_ (and deadline_ inside it) between the owner and the interrupt
    // clean-up; never held while a handler runs.
    std::mutex transportLock_;
    std::unique_ptr<RpcTransport> transport_;
    RpcDeadlineTransport *deadline_ = nullptr;  // inside transport_

    RpcSendBuffer send_;
    // The receive buffer of the current dispatch level; made when first needed.
    std::unique_ptr<RpcRecvBuffer> recv_;
    CopyingVarDict protocolValues_;

    FlowCounters flow_;
    int dispatchDepth_ = 0;
    bool endDispatch_ = false;
    bool protocolSent_ = false;
    int serverProtocol_ = 0;

    ErrorSet sendErrors_;
    ErrorSet recvErrors_;
    ErrorSet handlerErrors_;
    ErrorSet dispatchErrors_;

    const int64_t lowMark_;
    const int64_t highMark_;
    const int64_t highMarkReverse_;
    BreakCallback *breakCallback_ = nullptr;
};

}  // namespace clientlib

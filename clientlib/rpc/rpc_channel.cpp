/*
 * Carries remote procedure calls over one transport connection. InvokeOne sends the variables
 * gathered in the send buffer under a "func" name, and Dispatch reads incoming messages and runs
 * the host's handler for each, reentered at most one level deep when a handler's call dispatches
 * again. Flow counters track bytes since the last flush and bytes in flight; Dispatch inserts
 * "flush1" calls and, in duplex mode, keeps reading while too much is in flight. transport_ and
 * deadline_ change only under transportLock_, which the interrupt clean-up only tries. Send and
 * receive failures live in separate sets, and InvokeOne drops calls once either has failed.
 */
#include "clientlib/rpc/rpc_channel.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "clientlib/rpc/rpc_counters.h"
#include "clientlib/rpc/rpc_deadline_transport.h"
#include "clientlib/rpc/rpc_trace.h"
#include "clientlib/rpc/rpc_transport.h"
#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/configurables.h"
#include "clientlib/support/error_journal.h"
#include "clientlib/support/trace_output.h"

namespace clientlib {

namespace {

// Trace prefixes indexed by kind_; Prefix gives "" for any kind outside the table.
const char *const kKindPrefixes[] = {"",     "rmt: ", "px: ",    "",      "bgd: ", "pxc: ", "rpl: ",
                                     "bs: ", "bc: ",  "rauth: ", "sbx: ", "x3: ",  "ukn: ", "dmrpc: "};

class DecimalText {
public:
    explicit DecimalText(int64_t value) {
        // 24 chars hold any int64_t: 19 digits, a sign and the terminator; snprintf's return is
        // the printed length.
        length_ = std::snprintf(text_, sizeof text_, "%lld", static_cast<long long>(value));
    }
    TextSpan Span() const { return TextSpan(text_, static_cast<size_t>(length_)); }

private:
    char text_[24];
    int length_;
};

}  // namespace

// Both high marks start from the same RpcHimark setting; Dispatch uses highMarkReverse_ while
// reverse bytes are in flight.
RpcChannel::RpcChannel(RpcServiceHost *host, int kind, InterruptHandlers *interrupts)
    : host_(host),
      kind_(kind),
      interrupts_(interrupts),
      lowMark_(ConfigValue(RpcLowmark)),
      highMark_(ConfigValue(RpcHimark)),
      highMarkReverse_(ConfigValue(RpcHimark)) {}

RpcChannel::~RpcChannel() { Disconnect(); }

const char *RpcChannel::Prefix() const {
    const int count = static_cast<int>(sizeof kKindPrefixes / sizeof kKindPrefixes[0]);
    return kind_ >= 0 && kind_ < count ? kKindPrefixes[kind_] : "";
}

// ---- messages ----

RpcRecvBuffer &RpcChannel::CurrentRecvBuffer() {
    // Created on first need; the read accessors below return null or empty instead of creating
    // one.
    if (!recv_) recv_ = std::make_unique<RpcRecvBuffer>();
    return *recv_;
}

const TextSpan *RpcChannel::Lookup(const TextSpan &name) {
    return recv_ ? recv_->Vars().Lookup(name) : nullptr;
}

void RpcChannel::Remove(const TextSpan &name) {
    if (recv_) recv_->Vars().Remove(name);
}

bool RpcChannel::EntryAt(int index, TextSpan &name, TextSpan &value) {
    return recv_ && recv_->Vars().EntryAt(index, name, value);
}

void RpcChannel::Store(const TextSpan &name, const TextSpan &value) { send_.Store(name, value); }

void RpcChannel::StoreSecret(const TextSpan &name, const TextSpan &value) { send_.StoreSecret(name, value); }

void RpcChannel::Clear() { send_.Clear(); }

TextBuffer &RpcChannel::BeginValue(const char *name) { return send_.BeginValue(name); }

int RpcChannel::ArgCount() { return recv_ ? recv_->ArgCount() : 0; }

TextSpan RpcChannel::ArgAt(int index) { return recv_ ? recv_->ArgAt(index) : TextSpan(); }

void RpcChannel::SetProtocolValue(const TextSpan &name, const TextSpan *value) {
    // A null value changes nothing; removing before storing leaves the name with only the new
    // value.
    if (!value) return;
    protocolValues_.Remove(name);
    protocolValues_.Store(name, *value);
}

// Copies every received variable except "data" and "func", so the "flush2" that the flush1 handler
// sends carries back the peer's "fseq" and "rseq".
void RpcChannel::CopyReplyVars() {
    TextSpan name, value;
    for (int i = 0; EntryAt(i, name, value); ++i) {
        if (name.Equals("data") || name.Equals("func")) continue;
        send_.Store(name, value);
    }
}

void RpcChannel::LoopBack(ErrorSet &errors) {
    // Closes any open value first so the whole message is copied, then parses the outgoing bytes
    // as if received, letting Lookup read them without the transport.
    send_.EndValue();
    RpcRecvBuffer &recv = CurrentRecvBuffer();
    recv.Reset();
    recv.Data().Set(send_.Data());
    recv.Parse(errors);
    send_.Clear();
}

// ---- the connection ----

TextSpan RpcChannel::GetAddress(int flags) {
    // The lock keeps transport_ from being swapped, or flushed by the interrupt clean-up, during
    // the call.
    std::lock_guard<std::mutex> lock(transportLock_);
    return transport_ ? transport_->GetAddress(flags) : TextSpan();
}

TextSpan RpcChannel::GetPeerAddress(int flags) {
    std::lock_guard<std::mutex> lock(transportLock_);
    return transport_ ? transport_->GetPeerAddress(flags) : TextSpan();
}

void RpcChannel::Connect(ErrorSet &errors) {
    if (transport_) {
        errors.Raise(MsgRpc::AlreadyConnected);
        return;
    }
    // Per-connection state is reset so a channel can connect again after Disconnect; protocolSent_
    // false makes the first call send "protocol" again.
    send_.Clear();
    flow_ = FlowCounters();
    dispatchDepth_ = 0;
    endDispatch_ = false;
    protocolSent_ = false;
    sendErrors_.Clear();
    recvErrors_.Clear();

    NetEndPointBase *endpoint = host_ ? host_->Endpoint() : nullptr;
    std::unique_ptr<NetTransportBase> connection;
    const int mode = host_ ? host_->Mode() : 0;
    if (!endpoint || (mode != RpcServiceHost::kConnect && mode != RpcServiceHost::kAccept)) {
        errors.Raise(MsgRpc::ConnectUnopened);
    } else if (mode == RpcServiceHost::kConnect) {
        connection = endpoint->Connect(errors);
    } else {
        connection = endpoint->Accept(errors);
    }
    // Both sets take the failure, so later InvokeOne and Dispatch calls do nothing; a null
    // connection with no error also ends here.
    if (errors.Failed() || !connection) {
        connection.reset();
        recvErrors_ = errors;
        sendErrors_ = errors;
        return;
    }
    // The raw connection sits under the deadline layer, with RpcTransport on top; deadline_ points
    // into the layer transport_ owns, so both are set and cleared together under the lock.
    auto deadline = std::make_unique<RpcDeadlineTransport>(std::move(connection));
    RpcDeadlineTransport *deadlineLayer = deadline.get();
    auto transport = std::make_unique<RpcTransport>(std::move(deadline));
    if (breakCallback_) transport->SetBreak(breakCallback_);
    transport->SetBufferSizes(static_cast<size_t>(highMark_), static_cast<size_t>(highMarkReverse_));
    {
        std::lock_guard<std::mutex> lock(transportLock_);
        transport_ = std::move(transport);
        deadline_ = deadlineLayer;
    }
    // Only the connecting side gets the interrupt flush.
    if (mode == RpcServiceHost::kConnect) RegisterInterruptFlush();
}

void RpcChannel::DoHandshake(ErrorSet &errors) {
    std::lock_guard<std::mutex> lock(transportLock_);
    if (transport_) transport_->DoHandshake(errors);
}

void RpcChannel::Disconnect() {
    // Unregistered first, so the clean-up is removed, and a running one finished, before the
    // transport is taken down.
    UnregisterInterruptFlush();
    std::unique_ptr<RpcTransport> transport;
    {
        std::lock_guard<std::mutex> lock(transportLock_);
        if (!transport_) return;
        transport_->Flush(sendErrors_, sendErrors_);
        transport_->Close();
        // Moved into a local so the transport is destroyed after the lock is released.
        transport = std::move(transport_);
        deadline_ = nullptr;
    }
}

void RpcChannel::StartSendCompression(ErrorSet &errors) {
    std::lock_guard<std::mutex> lock(transportLock_);
    if (transport_) transport_->StartSendCompression(errors);
}

void RpcChannel::StartRecvCompression(ErrorSet &errors) {
    std::lock_guard<std::mutex> lock(transportLock_);
    if (transport_) transport_->StartRecvCompression(errors);
}

// ---- the interrupt clean-up ----

void RpcChannel::RegisterInterruptFlush() {
    if (interruptRegistered_ || !interrupts_) return;
    interrupts_->Add(&RpcChannel::FlushOnInterrupt, this);
    interruptRegistered_ = true;
}

void RpcChannel::UnregisterInterruptFlush() {
    if (!interruptRegistered_) return;
    // Waits for a clean-up that is running right now; it cannot wait for this thread, since
    // it only tries the transport lock.
    interrupts_->Remove(this);
    interruptRegistered_ = false;
}

void RpcChannel::FlushOnInterrupt(void *context) {
    RpcChannel *channel = static_cast<RpcChannel *>(context);
    // Only tries the lock: if it is held, the flush is skipped rather than waiting on a thread the
    // interrupt may have stopped.
    std::unique_lock<std::mutex> lock(channel->transportLock_, std::try_to_lock);
    if (!lock.owns_lock() || !channel->transport_) return;
    // A set of its own: the owner's error sets are not guarded by the lock.
    ErrorSet errors;
    // deadline_ is set whenever transport_ is; the deadline bounds the flush to kInterruptFlushMs
    // and is then cleared so later sends run without one.
    channel->deadline_->SetDeadline(RpcDeadlineTransport::Clock::now() +
                                    std::chrono::milliseconds(kInterruptFlushMs));
    channel->transport_->Flush(errors, errors);
    channel->deadline_->ClearDeadline();
}

// ---- calls ----

void RpcChannel::SendLocked(const RpcSendBuffer &body) {
    std::lock_guard<std::mutex> lock(transportLock_);
    if (transport_) transport_->SendMessage(body, recvErrors_, sendErrors_);
}

void RpcChannel::SendProtocol() {
    // The host's protocol values come first, then this channel's protocolValues_, the buffer
    // sizes, "autoTune" when NetAutotune is on, and "func".
    RpcSendBuffer message(host_->ProtocolValues());
    TextSpan name, value;
    for (int i = 0; protocolValues_.EntryAt(i, name, value); ++i) message.Store(name, value);
    int sendBuffering, recvBuffering;
    {
        // No null check: InvokeOne calls this only after it has seen transport_ set.
        std::lock_guard<std::mutex> lock(transportLock_);
        sendBuffering = transport_->GetSendBuffering();
        recvBuffering = transport_->GetRecvBuffering();
    }
    message.Store("sndbuf", DecimalText(sendBuffering).Span());
    message.Store("rcvbuf", DecimalText(recvBuffering).Span());
    if (ConfigValue(NetAutotune) != 0) message.Store("autoTune", "1");
    message.Store("func", "protocol");
    if (RpcTraceOn(2)) TraceOutput("%sRpc invoking protocol\n", Prefix());
    SendLocked(message);
}

int64_t RpcChannel::InvokeOne(const char *name) {
    // A dropped call still clears the send buffer, so variables stored for it do not leak into the
    // next call.
    if (sendErrors_.Failed() || recvErrors_.Failed() || !transport_) {
        send_.Clear();
        return 0;
    }
    // The first call after Connect is preceded by "protocol"; the flag is set even when that call
    // is "protocol" itself, so it is never sent twice.
    if (!protocolSent_ && std::strcmp(name, "protocol") != 0) SendProtocol();
    protocolSent_ = true;

    send_.Store("func", name);
    if (RpcTraceOn(2)) TraceOutput("%sRpc invoking %s\n", Prefix(), name);
    send_.EndValue();
    SendLocked(send_);

    // An oversized message is reported locally, then its errors are marshalled into a
    // "client-Message" call; sendErrors_ is cleared so that call can go out.
    if (sendErrors_.CheckId(MsgRpc::BufferTooBig)) {
        // The peer gets the error as a "client-Message" call instead of the message.
        ErrorJournal::Process().Report(sendErrors_,
                                       ErrorJournal::ReportPrefixed | ErrorJournal::ReportCallHook);
        send_.Clear();
        CopyingVarDict marshalled;
        sendErrors_.Marshal(marshalled, false);
        sendErrors_.Clear();
        TextSpan varName, value;
        for (int i = 0; marshalled.EntryAt(i, varName, value); ++i) send_.Store(varName, value);
        send_.Store("func", "client-Message");
        SendLocked(send_);
    }
    if (sendErrors_.Failed()) {
        send_.Clear();
        return 0;
    }
    // Flow control counts the sent length plus 5, so 95 bytes counts as 100; a return of 0 means
    // the call was dropped or failed.
    const int64_t sent = static_cast<int64_t>(send_.Length()) + 5;
    send_.Clear();
    return sent;
}

void RpcChannel::Invoke(const char *name) {
    // With no reverse bytes in flight there is no accounting or dispatch; otherwise the bytes
    // count toward inFlight and sinceFlush, and a duplex dispatch may flush and wait for replies.
    if (flow_.reverseInFlight == 0) {
        InvokeOne(name);
        return;
    }
    const int64_t sent = InvokeOne(name);
    flow_.inFlight = SaturatingAdd(flow_.inFlight, sent);
    flow_.sinceFlush = SaturatingAdd(flow_.sinceFlush, sent);
    Dispatch(kDuplex);
}

void RpcChannel::Acknowledge(const TextSpan *fseq, const TextSpan *rseq) {
    // Subtracts the acknowledged byte counts, saturating; a missing variable leaves its counter
    // alone.
    if (fseq) flow_.inFlight = SaturatingSub(flow_.inFlight, ParseSaturatingDecimal(*fseq));
    if (rseq) flow_.reverseInFlight = SaturatingSub(flow_.reverseInFlight, ParseSaturatingDecimal(*rseq));
}

void RpcChannel::TraceDispatch(const char *arrows, int mode) const {
    TraceOutput("%s%s Dispatch(%d%s) %lld/%lld %lld/%lld %d\n", Prefix(), arrows, dispatchDepth_, "",
                static_cast<long long>(flow_.sinceFlush), static_cast<long long>(flow_.inFlight),
                static_cast<long long>(flow_.recvSinceFlush), static_cast<long long>(flow_.reverseInFlight),
                mode);
}

void RpcChannel::Dispatch(int mode) {
    // Depths 0 and 1 may enter, so one nested dispatch runs and a third level returns at once.
    if (dispatchDepth_ > 1) return;
    ++dispatchDepth_;
    if (RpcTraceOn(5)) TraceDispatch(">>>", mode);
    const int64_t limit = flow_.reverseInFlight != 0 ? highMarkReverse_ : highMark_;
    // Duplex mode flushes only once unflushed bytes pass the low mark; other modes flush any
    // unflushed bytes before reading.
    const int64_t flushAt = mode == kDuplex ? lowMark_ : 0;
    // Handlers of an outer message still read its variables after a nested dispatch.
    std::unique_ptr<RpcRecvBuffer> outer = std::move(recv_);

    // Ends when "release" sets endDispatch_, when the receive side fails or the transport is gone,
    // or in duplex mode when in-flight bytes fall to the limit or the transport says not to await
    // replies.
    while (!endDispatch_) {
        // Input buffered behind a failed receive is never read: once the receive direction
        // has failed nothing more is taken from it.
        if (recvErrors_.Failed() || !transport_) break;
        if (flow_.sinceFlush > flushAt && !sendErrors_.Failed()) {
            if (RpcTraceOn(5))
                TraceOutput("%sRpc flush %lld bytes\n", Prefix(), static_cast<long long>(flow_.sinceFlush));
            // The peer is told the limit in duplex mode and 0 otherwise.
            send_.Store("himark", DecimalText(mode == kDuplex ? limit : 0).Span());
            // The flush call's own kFlushMessageBytes are counted before "fseq" is written, so the
            // peer acknowledges them too; both unflushed counters then restart at 0.
            flow_.inFlight = SaturatingAdd(flow_.inFlight, kFlushMessageBytes);
            flow_.sinceFlush = SaturatingAdd(flow_.sinceFlush, kFlushMessageBytes);
            send_.Store("fseq", DecimalText(flow_.sinceFlush).Span());
            if (flow_.recvSinceFlush != 0) send_.Store("rseq", DecimalText(flow_.recvSinceFlush).Span());
            flow_.sinceFlush = 0;
            flow_.recvSinceFlush = 0;
            InvokeOne("flush1");
            continue;
        }
        if (mode == kDuplex && !sendErrors_.Failed()) {
            if (flow_.inFlight <= limit) break;
            bool await;
            {
                std::lock_guard<std::mutex> lock(transportLock_);
                await = transport_->ShouldAwaitReplies();
            }
            if (!await) break;
        }
        DispatchOne();
        // With NetAutotune on, the receive buffer may grow after each message.
        if (ConfigValue(NetAutotune) != 0) {
            std::lock_guard<std::mutex> lock(transportLock_);
            if (transport_) transport_->GrowRecvBuffer();
        }
    }

    recv_ = std::move(outer);
    if (RpcTraceOn(5)) TraceDispatch("<<<", mode);
    // endDispatch_ is cleared only by the outermost level, so a "release" seen in a nested
    // dispatch also ends the outer loop.
    if (--dispatchDepth_ == 0) endDispatch_ = false;
}

void RpcChannel::DispatchOne() {
    RpcRecvBuffer &recv = CurrentRecvBuffer();
    recv.Reset();
    int received = 0;
    {
        std::lock_guard<std::mutex> lock(transportLock_);
        if (transport_) received = transport_->ReceiveMessage(recv.Data(), recvErrors_, sendErrors_);
    }
    // A closed or failed receive becomes PartnerExited unless an error is already recorded; the
    // failed set then stops Dispatch.
    if (received <= 0) {
        if (!recvErrors_.Failed()) recvErrors_.Raise(MsgRpc::PartnerExited);
        return;
    }
    recv.Parse(recvErrors_);
    if (recvErrors_.Failed()) return;
    const TextSpan *func = recv.Vars().Lookup(TextSpan("func"), recvErrors_);
    if (!func) return;
    if (RpcTraceOn(2))
        TraceOutput("%sRpc dispatch %.*s\n", Prefix(), static_cast<int>(func->Length()), func->Data());

    const RpcFunction *function = host_->FindFunction(*func);
    // Unknown names go to a "funcHandler" if the host has one; with neither, RunHandler raises
    // FunctionUnregistered.
    if (!function) function = host_->FindFunction(TextSpan("funcHandler"));
    RunHandler(function, *func);
}

void RpcChannel::RunHandler(const RpcFunction *function, const TextSpan &name) {
    // A set of this call's own: a handler that dispatches nested calls must not have their
    // failures mixed into its own.
    ErrorSet errors;
    if (!function) {
        errors.Raise(MsgRpc::FunctionUnregistered).AddArg(name);
    } else {
        function->handler(*this, errors);
        // With no errors both kept sets are cleared; non-failing errors are kept in both and go no
        // further; failures go on to the error handler or the journal.
        if (errors.IsEmpty()) {
            // The common case, without copying a set.
            dispatchErrors_.Clear();
            handlerErrors_.Clear();
            return;
        }
        dispatchErrors_ = errors;
        if (!errors.Failed()) {
            handlerErrors_ = errors;
            return;
        }
        // Fatal failures also get OperationFailed naming the function.
        if (errors.Severity() >= SeverityFatal) errors.Raise(MsgRpc::OperationFailed).AddArg(function->name);
    }
    const RpcFunction *errorHandler = host_->FindFunction(TextSpan("errorHandler"));
    if (errorHandler) {
        errorHandler->handler(*this, errors);
    } else {
        ErrorJournal::Process().Report(errors, ErrorJournal::ReportPrefixed | ErrorJournal::ReportCallHook);
    }
    // Stored after the error handler or the journal has seen them.
    handlerErrors_ = errors;
}

}  // namespace clientlib

// Channel fixtures shared by the channel tests: a channel over a scripted in-memory
// transport, a channel that records what its test handlers saw, and a capture of what the
// process's error journal writes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "clientlib/net/scripted_transport.h"
#include "clientlib/rpc/rpc_channel.h"
#include "clientlib/rpc/rpc_test_support.h"
#include "clientlib/rpc/rpc_transport.h"
#include "clientlib/support/error_journal.h"
#include "clientlib/support/interrupt_handlers.h"

namespace rpc_test {

// A channel that keeps notes for the test handlers.
class RecordingChannel : public clientlib::RpcChannel {
public:
    using RpcChannel::RpcChannel;
    std::vector<std::string> notes;
    void Note(const std::string &note) { notes.push_back(note); }
    static RecordingChannel &Of(clientlib::RpcChannel &channel) {
        return static_cast<RecordingChannel &>(channel);
    }
};

// Everything the process's journal writes while it lives.
class JournalCapture {
public:
    JournalCapture() {
        Text().clear();
        clientlib::ErrorJournal::Process().SetStreamWriter(&Write);
    }
    ~JournalCapture() { clientlib::ErrorJournal::Process().SetStreamWriter(nullptr); }
    std::string Written() const {
        std::lock_guard<std::mutex> hold(Lock());
        return Text();
    }

private:
    static std::string &Text() {
        static std::string text;
        return text;
    }
    static std::mutex &Lock() {
        static std::mutex lock;
        return lock;
    }
    static clientlib::platform::SysError Write(clientlib::platform::StdStream, const char *data, size_t n) {
        std::lock_guard<std::mutex> hold(Lock());
        Text().append(data, n);
        return {};
    }
};

// A connected client channel over a ScriptedTransport (send and receive buffering 65536).
// The interrupt clean-up goes to a list of the fixture's own.
struct ScriptedChannel {
    explicit ScriptedChannel(clientlib::RpcFunctionTable table = nullptr) {
        auto transport = std::make_unique<clientlib::ScriptedTransport>();
        script = transport.get();
        if (table) host.AddFunctions(table);
        host.SetEndpoint(std::make_unique<PreparedEndPoint>(std::move(transport)));
        channel = std::make_unique<RecordingChannel>(&host, clientlib::RpcChannel::kClient, &interrupts);
        channel->Connect(errors);
    }
    // What went out so far (the channel's buffered output is pushed out first).
    std::string Sent() {
        clientlib::ErrorSet e;
        if (channel->Transport()) channel->Transport()->Flush(e, e);
        return script->Sent();
    }

    clientlib::InterruptHandlers interrupts;
    clientlib::RpcServiceHost host;
    clientlib::ScriptedTransport *script = nullptr;  // owned by the channel's transport
    std::unique_ptr<RecordingChannel> channel;
    clientlib::ErrorSet errors;
};

}  // namespace rpc_test

namespace rpc_test {

// A client channel connected over TCP to a LoopbackPeer on 127.0.0.1. The peer's side runs
// in a PeerThread that the test starts after Connect.
struct TcpConversation {
    explicit TcpConversation(std::vector<clientlib::RpcFunctionTable> tables = {}) {
        for (clientlib::RpcFunctionTable t : tables) host.AddFunctions(t);
        clientlib::ErrorSet errors;
        host.SetEndpoint(peer.PortString().c_str(), errors);
        channel = std::make_unique<RecordingChannel>(&host, clientlib::RpcChannel::kClient, &interrupts);
    }
    bool Connect() {
        clientlib::ErrorSet errors;
        channel->Connect(errors);
        return !errors.Failed() && channel->IsConnected();
    }

    LoopbackPeer peer;
    clientlib::InterruptHandlers interrupts;
    clientlib::RpcServiceHost host;
    std::unique_ptr<RecordingChannel> channel;
};

}  // namespace rpc_test

/*
 * Tests NetBuffer, a send and receive buffer over a transport, by running it against a
 * ScriptedTransport that replays queued input and records each send and receive call. Each test
 * builds a buffer through the fixture's Make and sets configurables such as buffer sizes and
 * autotune. It then checks what reached the transport, what the caller got back and which errors
 * were raised. Compressed paths are checked against zlib through local Deflate and Inflate
 * helpers, and against Python's zlib run as a child process. The fixture restores the
 * configurables table after each test, but within one test a Set stays in force for every later
 * case of its loop.
 */
#include "clientlib/net/net_buffer.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "clientlib/net/scripted_transport.h"
#include "clientlib/platform/child_process.h"
#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/configurables.h"
#include "clientlib/support/trace_output.h"
#include "testing/error_set_matchers.h"
#include "testing/temp_dir.h"

namespace clientlib {
namespace {

using testing_support::FirstErrorIs;
using testing_support::FormatErrors;
using testing_support::HasNoErrors;
using testing_support::HoldsError;

constexpr size_t kMiB = 1024 * 1024;

// Every test may change configurables; the table is put back afterwards.
class NetBufferTest : public ::testing::Test {
protected:
    // Copies the whole table, ConfigurableCount + 1 entries, so TearDown can write it back and
    // undo every Set the test made.
    void SetUp() override { std::memcpy(saved_, Configurables, sizeof saved_); }
    void TearDown() override { std::memcpy(Configurables, saved_, sizeof saved_); }

    // Settings are read by buffers made afterwards; AutotuneGrowsAFullReceiveBufferInSteps also
    // changes net.rcvbufsize after Make to affect only growth.
    static void Set(ConfigPosition position, int32_t value) { Configurables[position].value = value; }

    // A NetBuffer over a fresh scripted transport; script is the transport, still owned by
    // the buffer.
    std::unique_ptr<NetBuffer> Make() {
        auto transport = std::make_unique<ScriptedTransport>();
        // script stays a raw pointer while ownership moves into the NetBuffer, so it is valid only
        // while that buffer lives; each Make repoints it, so a test needing two buffers saves the
        // first pointer before the second Make.
        script = transport.get();
        return std::make_unique<NetBuffer>(std::move(transport));
    }

    // The transport of the most recent Make; null until the first call.
    ScriptedTransport *script = nullptr;

private:
    // The copy taken in SetUp.
    ConfigEntry saved_[ConfigurableCount + 1];
};

// Text that compresses like protocol traffic: words from a small vocabulary, some binary.
std::string Sample(size_t n, unsigned seed) {
    static const char *words[] = {"depot",  "client", "change", "//stream/main/",   "file",  "rev",
                                  "action", "edit",   "0x1F",   "\x00\x01\xfe\xff", "submit"};
    std::string s;
    // The seed is mixed in once and each step advances x by a fixed multiply and add, so the same
    // n and seed always give the same text.
    unsigned x = seed * 2654435761u + 1;
    while (s.size() < n) {
        x = x * 1103515245u + 12345u;
        // Bits 16 and up pick the word and bits 24 and up give the byte appended after it, so each
        // word is followed by one varying byte.
        const char *w = words[(x >> 16) % (sizeof words / sizeof words[0])];
        // The one word that starts with a NUL byte has strlen 0; for it all four bytes of the
        // entry are appended.
        s.append(w, std::strlen(w) ? std::strlen(w) : 4);
        s.push_back(static_cast<char>(x >> 24));
    }
    // Cuts back the last word that overran, so the result is exactly n bytes; n of 0 gives an
    // empty string.
    s.resize(n);
    return s;
}

// Raw deflate of messages with a full flush after each (what a peer's NetBuffer sends); with
// finish the stream is ended after the last one.
std::string Deflate(const std::vector<std::string> &messages, bool finish = false,
                    const std::string &dictionary = "") {
    // Zeroed so zlib uses its default allocators.
    z_stream z{};
    // Window bits of -15 select raw deflate with no zlib header or checksum, the same form the
    // Inflate helper and the buffer under test read.
    EXPECT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    if (!dictionary.empty()) {
        // Only applied when a dictionary is given; CorruptCompressedInputFails uses this to
        // produce back-references into bytes the receiver never had.
        deflateSetDictionary(&z, reinterpret_cast<const Bytef *>(dictionary.data()),
                             static_cast<uInt>(dictionary.size()));
    }
    std::string out;
    for (size_t i = 0; i < messages.size(); ++i) {
        const std::string &m = messages[i];
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(m.data()));
        z.avail_in = static_cast<uInt>(m.size());
        // Every message is full-flushed except, when finish is set, the last one, which gets
        // Z_FINISH and closes the stream.
        int flush = finish && i + 1 == messages.size() ? Z_FINISH : Z_FULL_FLUSH;
        char chunk[4096];
        // Deflate is called again while it fills the whole 4096-byte chunk, since a full chunk may
        // leave output pending; 10000 bytes of output arrive as 4096, 4096 and 1808.
        do {
            z.next_out = reinterpret_cast<Bytef *>(chunk);
            z.avail_out = sizeof chunk;
            deflate(&z, flush);
            out.append(chunk, sizeof chunk - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

// Raw inflate of a whole stream; false when zlib refuses it.
bool Inflate(const std::string &in, std::string *out) {
    z_stream z{};
    // The same raw deflate form that Deflate writes.
    if (inflateInit2(&z, -15) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        char chunk[4096];
        z.next_out = reinterpret_cast<Bytef *>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        out->append(chunk, sizeof chunk - z.avail_out);
        // Stops once all input is consumed and the chunk was not filled, so a stream without an
        // end marker yields what it holds instead of looping.
        if (z.avail_in == 0 && z.avail_out != 0) break;
    }
    inflateEnd(&z);
    // Z_BUF_ERROR counts as success because a full-flushed stream with no end marker leaves
    // inflate unable to progress once input runs out; other failures such as a data error return
    // false.
    return rc == Z_OK || rc == Z_STREAM_END || rc == Z_BUF_ERROR;
}

// A full flush in raw deflate ends with an empty stored block, whose last four bytes are compared
// here; strings shorter than four bytes never match.
bool EndsWithFullFlush(const std::string &s) {
    return s.size() >= 4 && s.compare(s.size() - 4, 4, std::string("\x00\x00\xff\xff", 4)) == 0;
}

// Captures trace output for the current thread while alive: the constructor installs it and keeps
// the sink it replaced, and the destructor puts that one back, so sinks nest in stack order.
class CollectingSink : public TraceSink {
public:
    CollectingSink() { previous_ = SetThreadTraceSink(this); }
    ~CollectingSink() override { SetThreadTraceSink(previous_); }
    TextBuffer &Buffer() override { return buffer_; }
    // Lines arrive with their newline, which the expected lines in TraceLines include.
    void ReceiveLine(const TextSpan &line) override { lines.push_back(line.ToString()); }
    std::vector<std::string> lines;

private:
    TextBuffer buffer_;
    TraceSink *previous_;
};

// ---- buffering and the direct paths ----

TEST_F(NetBufferTest, SmallSendsWaitForFlushOrAWaitingReceive) {
    // Each case is one way to push buffered output out: an explicit Flush, or a Receive that has
    // to wait for input.
    struct Case {
        const char *name;
        std::function<void(NetBuffer &, ErrorSet &)> push;
    } cases[] = {
        {"Flush", [](NetBuffer &nb, ErrorSet &e) { nb.Flush(e, e); }},
        {"Receive that waits for input",
         [](NetBuffer &nb, ErrorSet &e) {
             // The queued "ok!" answers this three-byte receive, and the check below requires the
             // buffered output to have gone out by then.
             char reply[3];
             EXPECT_EQ(nb.Receive(reply, 3, e, e), 3);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto nb = Make();
        ErrorSet errors;
        std::string all = Sample(1000, 1);
        // Ten 100-byte sends, each below the direct-write size, so all stay in the send buffer and
        // no transport call happens yet.
        for (int i = 0; i < 10; ++i) nb->Send(all.data() + i * 100, 100, errors, errors);
        EXPECT_TRUE(script->Calls().empty());
        EXPECT_EQ(nb->BufferedOutput(), 1000u);
        script->AddInput("ok!");
        c.push(*nb, errors);
        EXPECT_THAT(errors, HasNoErrors());
        // Exactly one call carries all 1000 buffered bytes, not one call per Send.
        ASSERT_EQ(script->Calls().size(), 1u);
        EXPECT_EQ(script->Calls()[0].sent, all);
        EXPECT_EQ(nb->BufferedOutput(), 0u);
    }
}

TEST_F(NetBufferTest, WritesOfTheThresholdGoStraightFromTheCallersMemory) {
    struct Case {
        const char *name;
        int32_t sendLimit;
        size_t buffered;  // bytes sent (and kept) before
        size_t size;
        bool direct;
    } cases[] = {
        {"4096 on an empty buffer", 4096, 0, 4096, true},
        {"4095 stays in the buffer", 4096, 0, 4095, false},
        {"a large write", 4096, 0, 100000, true},
        {"net.sendlimit lowers the threshold", 1024, 0, 1024, true},
        {"not while output is buffered", 4096, 10, 4096, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // net.sendlimit sets the size from which a Send bypasses the buffer: 4096 in most cases,
        // 1024 in one.
        Set(NetSendlimit, c.sendLimit);
        auto nb = Make();
        ErrorSet errors;
        std::string before = Sample(c.buffered, 2);
        std::string data = Sample(c.size, 3);
        // With buffered 0 this sends nothing; with 10, those bytes are still held when data
        // arrives, which keeps data on the copying path.
        nb->Send(before.data(), before.size(), errors, errors);
        nb->Send(data.data(), data.size(), errors, errors);
        EXPECT_THAT(errors, HasNoErrors());
        if (c.direct) {
            ASSERT_FALSE(script->Calls().empty());
            // Equal pointers show the transport read straight from the caller's string, with no
            // copy into the send buffer.
            EXPECT_EQ(script->Calls()[0].sendFrom, data.data());
            EXPECT_EQ(script->Sent(), data);
            EXPECT_EQ(nb->BufferedOutput(), 0u);
        } else {
            // In the buffered cases no call may point at the caller's memory, whichever step
            // writes it out.
            for (const auto &call : script->Calls()) EXPECT_NE(call.sendFrom, data.data());
        }
        // Flushing pushes out anything still held, so the order, earlier bytes first, is checked
        // in every case.
        nb->Flush(errors, errors);
        EXPECT_EQ(script->Sent(), before + data);
    }
}

TEST_F(NetBufferTest, ShortSendsByTheTransportAreResumed) {
    struct Case {
        const char *name;
        size_t size;
        size_t perCall;
    } cases[] = {
        {"direct, 1 byte a call", 5000, 1},
        {"direct, 999 bytes a call", 100000, 999},
        {"buffered, 7 bytes a call", 3000, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto nb = Make();
        // Caps the bytes the transport accepts per call, so NetBuffer has to call again with the
        // rest.
        script->SetSendLimitPerCall(c.perCall);
        ErrorSet errors;
        std::string data = Sample(c.size, 4);
        // Sends come in pieces of at most 3000 bytes; 100000 bytes gives 33 full pieces and a last
        // one of 1000.
        for (size_t off = 0; off < data.size(); off += 3000) {
            nb->Send(data.data() + off, std::min<size_t>(3000, data.size() - off), errors, errors);
        }
        nb->Flush(errors, errors);
        EXPECT_THAT(errors, HasNoErrors());
        // Every byte arrives once and in order, however the transport split the writes.
        EXPECT_EQ(script->Sent(), data);
    }
}

TEST_F(NetBufferTest, ReceiveReadsAheadIntoTheBuffer) {
    auto nb = Make();
    std::string input = Sample(1000, 5);
    script->AddInput(input);
    ErrorSet errors;
    char got[1000];
    // A 5-byte receive still offers the transport the whole receive buffer, so all 1000 queued
    // bytes are read in one call.
    ASSERT_EQ(nb->Receive(got, 5, errors, errors), 5);
    ASSERT_EQ(script->Calls().size(), 1u);
    EXPECT_EQ(script->Calls()[0].recvOffered, nb->RecvBufferSize());
    // The 995 bytes left over wait in the buffer for the next Receive.
    EXPECT_EQ(nb->BufferedInput(), 995u);
    ASSERT_EQ(nb->Receive(got + 5, 995, errors, errors), 995);
    EXPECT_EQ(script->Calls().size(), 1u);  // no transport touched
    EXPECT_EQ(std::string(got, 1000), input);
    EXPECT_THAT(errors, HasNoErrors());
}

TEST_F(NetBufferTest, ReadsOfTheBufferSizeGoStraightIntoTheCallersMemory) {
    Set(NetRcvbufsize, 4096);
    auto nb = Make();
    std::string input = Sample(20000, 6);
    // Seven pieces: six of 3333 bytes and a last one of 2.
    for (size_t off = 0; off < input.size(); off += 3333) script->AddInput(input.substr(off, 3333));
    // One byte more than needed, filled with '#', so a write past the wanted length shows in the
    // last byte.
    std::vector<char> got(input.size() + 1, '#');
    ErrorSet errors;
    // A single Receive asks for all 20000 bytes, spanning every transport piece.
    ASSERT_EQ(nb->Receive(got.data(), input.size(), errors, errors), static_cast<int>(input.size()));
    EXPECT_EQ(std::string(got.data(), input.size()), input);
    EXPECT_EQ(got[input.size()], '#');
    // While at least a buffer's worth is wanted, the room offered is the caller's.
    const auto &first = script->Calls()[0];
    // Though 20000 bytes are wanted, the first offer is 4096, the net.rcvbufsize set above.
    EXPECT_EQ(first.recvOffered, 4096u);
    // Nothing is left buffered: every byte went to the caller.
    EXPECT_EQ(nb->BufferedInput(), 0u);
}

TEST_F(NetBufferTest, SetBufferSizesGrowsOnlyAndKeepsBufferedBytes) {
    Set(NetRcvbufsize, 4096);
    auto nb = Make();
    ErrorSet errors;
    script->AddInput("0123456789");
    char got[10];
    // Reading 2 of 10 bytes leaves 8 buffered, and the 7-byte send stays held, so both buffers
    // hold data when resized.
    ASSERT_EQ(nb->Receive(got, 2, errors, errors), 2);
    nb->Send("pending", 7, errors, errors);

    // The first argument sets the receive size and the second the send size, as the checks below
    // show.
    nb->SetBufferSizes(100000, 50000);
    EXPECT_EQ(nb->RecvBufferSize(), 100000u);
    EXPECT_EQ(nb->SendBufferSize(), 50000u);
    // Smaller sizes are ignored; the buffers never shrink.
    nb->SetBufferSizes(10, 10);
    EXPECT_EQ(nb->RecvBufferSize(), 100000u);
    EXPECT_EQ(nb->SendBufferSize(), 50000u);

    // The 8 bytes held before the resize are still delivered after it.
    ASSERT_EQ(nb->Receive(got + 2, 8, errors, errors), 8);
    EXPECT_EQ(std::string(got, 10), "0123456789");
    nb->Flush(errors, errors);
    EXPECT_EQ(script->Sent(), "pending");
    EXPECT_THAT(errors, HasNoErrors());
}

// ---- the end of the stream and failures ----

TEST_F(NetBufferTest, EndOfStreamAndReceiveErrors) {
    struct Case {
        const char *name;
        std::vector<std::string> pieces;
        bool error;  // the script ends in a receive error instead of the end of the stream
        size_t want;
    } cases[] = {
        {"end while bytes are wanted", {}, false, 10},
        {"end after part of the bytes", {"abc"}, false, 10},
        {"end of a stream longer than the buffer", {std::string(5000, 'x')}, false, 6000},
        {"receive error", {"abc"}, true, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Set(NetRcvbufsize, 4096);
        auto nb = Make();
        for (const auto &p : c.pieces) script->AddInput(p);
        // Every script ends, either way, so Receive cannot wait forever.
        c.error ? script->AddReceiveError() : script->AddEndOfStream();
        ErrorSet errors;
        std::vector<char> got(c.want);
        // Receive returns 0 whenever it cannot deliver the full count, even after part arrived:
        // "abc" of 10 wanted gives 0, and 5000 of 6000 wanted gives 0.
        EXPECT_EQ(nb->Receive(got.data(), c.want, errors, errors), 0);
        if (c.error) {
            // The end of the stream raises nothing, while a receive error raises exactly one
            // error.
            EXPECT_THAT(errors, FirstErrorIs(MsgRpc::TcpReceiveFailed));
            EXPECT_EQ(errors.Count(), 1);
        } else {
            EXPECT_TRUE(errors.IsEmpty()) << FormatErrors(errors);
        }
        // And it stays at the end.
        ErrorSet again;
        // A fresh error set shows the later call raises nothing new.
        EXPECT_EQ(nb->Receive(got.data(), 1, again, again), 0);
        EXPECT_FALSE(again.Failed());
    }
}

TEST_F(NetBufferTest, InputBufferedBeforeTheEndIsStillDelivered) {
    auto nb = Make();
    script->AddInput("first second");
    script->AddEndOfStream();
    ErrorSet errors;
    char got[12];
    // Reads 6 of the 12 bytes, leaving "second" buffered.
    ASSERT_EQ(nb->Receive(got, 6, errors, errors), 6);
    // Let the transport see the end while input is still buffered.
    nb->Send(std::string(4096, 's').data(), 4096, errors, errors);
    // The transport is finished, yet NetBuffer still reports alive and still expects replies
    // because six unread bytes remain.
    EXPECT_FALSE(script->IsAlive());
    EXPECT_TRUE(nb->IsAlive());
    EXPECT_TRUE(nb->ShouldAwaitReplies());
    ASSERT_EQ(nb->Receive(got + 6, 6, errors, errors), 6);
    EXPECT_EQ(std::string(got, 12), "first second");
    // Once the held bytes are drained, the end of the transport shows through.
    EXPECT_FALSE(nb->IsAlive());
    EXPECT_FALSE(nb->ShouldAwaitReplies());
    EXPECT_EQ(nb->Receive(got, 1, errors, errors), 0);
    EXPECT_TRUE(errors.IsEmpty()) << FormatErrors(errors);
}

TEST_F(NetBufferTest, OutputTheTransportStopsTakingIsAFailure) {
    struct Case {
        const char *name;
        size_t capacity;  // bytes the transport takes before it silently stops
        size_t size;
        bool flush;
        bool compress;
    } cases[] = {
        {"direct send cut short", 100, 5000, false, false},
        {"buffered output cut short by Flush", 10, 300, true, false},
        {"nothing taken by Flush", 0, 1, true, false},
        {"compressed output cut short by Flush", 3, 300, true, true},
        {"buffered send cut short", 5000, 20000, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto nb = Make();
        // The transport accepts capacity bytes in all, then takes nothing without reporting an
        // error; each case expects NetBuffer to raise TcpSendFailed for that stall.
        script->SetSendCapacity(c.capacity);
        ErrorSet errors;
        // Only the compressed case turns on compression, with a capacity of 3 bytes.
        if (c.compress) nb->StartSendCompression(errors);
        std::string data = Sample(c.size, 7);
        for (size_t off = 0; off < data.size(); off += 3000) {
            nb->Send(data.data() + off, std::min<size_t>(3000, data.size() - off), errors, errors);
        }
        if (c.flush) nb->Flush(errors, errors);
        EXPECT_THAT(errors, FirstErrorIs(MsgRpc::TcpSendFailed));
        // A single message: the stall is reported once, however many sends follow it.
        EXPECT_EQ(FormatErrors(errors), "TCP send failed.");
    }
}

TEST_F(NetBufferTest, TheTransportsOwnSendErrorIsNotRepeated) {
    // A transport that reports its failure: NetBuffer adds nothing of its own.
    class FailingTransport : public ScriptedTransport {
    public:
        // Raises its own error into the send set and reports failure without moving any bytes.
        bool SendOrReceive(IoWindow &, ErrorSet &sendErrors, ErrorSet &) override {
            sendErrors.Raise(MsgRpc::SslSendFailed);
            return false;
        }
    };
    NetBuffer nb(std::make_unique<FailingTransport>());
    ErrorSet errors;
    std::string data(5000, 'd');
    nb.Send(data.data(), data.size(), errors, errors);
    // Only the transport's message appears; NetBuffer adds no TcpSendFailed of its own.
    EXPECT_EQ(FormatErrors(errors), "SSL send failed.");
    // A failed set does no more work in that direction.
    nb.Send("x", 1, errors, errors);
    nb.Flush(errors, errors);
    // Still one error, so the later Send and Flush raised nothing more.
    EXPECT_EQ(errors.Count(), 1);
}

TEST_F(NetBufferTest, AFailedSetStopsItsDirection) {
    auto nb = Make();
    script->AddInput("abc");
    // Send, Flush and Receive take the receive set first and the send set second, so Send and
    // Flush below get a failed send set and the Receive a failed receive set.
    ErrorSet failed;
    failed.Raise(MsgRpc::TcpReceiveFailed);
    ErrorSet fine;
    std::string data(5000, 'd');
    nb->Send(data.data(), data.size(), fine, failed);
    nb->Flush(fine, failed);
    // A failed send set stops Send and Flush before any transport call, even for a 5000-byte send
    // that would otherwise go direct.
    EXPECT_TRUE(script->Calls().empty());
    char got[3];
    EXPECT_EQ(nb->Receive(got, 3, failed, fine), 0);
    // With the receive set failed, Receive returns 0 without reading, though "abc" was queued.
    EXPECT_TRUE(script->Calls().empty());
    EXPECT_TRUE(fine.IsEmpty());
}

TEST_F(NetBufferTest, WithoutATransportEverythingFailsCleanly) {
    // A null transport is accepted at construction; every operation then fails or reports a
    // default.
    NetBuffer nb(nullptr);
    ErrorSet errors;
    nb.Send("abc", 3, errors, errors);
    nb.Flush(errors, errors);
    EXPECT_THAT(errors, FirstErrorIs(MsgRpc::TcpSendFailed));
    ErrorSet recvErrors;
    char got[3];
    // The three-argument Receive takes a single error set.
    EXPECT_EQ(nb.Receive(got, 3, recvErrors), 0);
    EXPECT_FALSE(nb.IsAlive());
    EXPECT_FALSE(nb.IsAccepted());
    EXPECT_EQ(nb.GetFd(), -1);
    // Both addresses print as "unknown" when there is no transport.
    EXPECT_EQ(nb.GetAddress(0).ToString(), "unknown");
    EXPECT_EQ(nb.GetPeerAddress(0).ToString(), "unknown");
    // Close on a buffer without a transport must return normally.
    nb.Close();
}

// ---- growing the receive buffer ----

TEST_F(NetBufferTest, AutotuneGrowsAFullReceiveBufferInSteps) {
    struct Case {
        const char *name;
        int32_t autotune;
        int32_t lowMark;
        int32_t maxSize;
        int32_t stepAfterStart;  // "net.rcvbufsize" once the buffer exists (0: unchanged)
        size_t fillShort;        // bytes left free by each fill
        std::vector<size_t> sizes;
    } cases[] = {
        {"defaults", 1, 0, 104857600, 0, 0, {2 * kMiB, 3 * kMiB, 4 * kMiB}},
        {"capped by net.rcvbufmaxsize",
         1,
         0,
         2 * kMiB + kMiB / 2,
         0,
         0,
         {2 * kMiB, 2 * kMiB + kMiB / 2, 2 * kMiB + kMiB / 2}},
        {"off", 0, 0, 104857600, 0, 0, {kMiB, kMiB}},
        {"room above the low mark", 1, 100, 104857600, 0, 101, {kMiB, kMiB}},
        {"room at the low mark", 1, 100, 104857600, 0, 100, {2 * kMiB, 3 * kMiB}},
        {"a step near 2 GiB does not wrap", 1, 0, 3 * kMiB, 2147483647, 0, {3 * kMiB, 3 * kMiB}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Set(NetAutotune, c.autotune);
        Set(NetRcvbuflowmark, c.lowMark);
        Set(NetRcvbufmaxsize, c.maxSize);
        auto nb = Make();
        // The buffer starts at 1 MiB in every case, since net.rcvbufsize is not set before Make.
        ASSERT_EQ(nb->RecvBufferSize(), kMiB);
        // Here net.rcvbufsize changes after the buffer exists; with 2147483647, the case expects
        // growth to stop at net.rcvbufmaxsize, 3 MiB, instead of wrapping.
        if (c.stepAfterStart) Set(NetRcvbufsize, c.stepAfterStart);
        std::string expected;
        std::vector<size_t> sizes;
        ErrorSet errors;
        std::string out(4096, 'o');
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            // A push of output while the peer streams fills the free room; the next push
            // grows the buffer first.
            std::string piece = Sample(nb->RecvBufferSize() - nb->BufferedInput() - c.fillShort, 10 + i);
            expected += piece;
            script->AddInput(piece);
            nb->Send(out.data(), out.size(), errors, errors);
            nb->GrowRecvBuffer();
            // With defaults each grow adds 1 MiB, from 1 to 2, 3 and 4 MiB; the capped case stops
            // at 2.5 MiB and with autotune off the size stays at 1 MiB.
            sizes.push_back(nb->RecvBufferSize());
        }
        EXPECT_EQ(sizes, c.sizes);
        // Nothing buffered was lost on the way.
        std::string got(expected.size(), '\0');
        // One Receive of every expected byte, across all the grows.
        ASSERT_EQ(nb->Receive(&got[0], got.size(), errors, errors), static_cast<int>(got.size()));
        EXPECT_TRUE(got == expected);
        EXPECT_THAT(errors, HasNoErrors());
    }
}

TEST_F(NetBufferTest, GrowRecvBufferCompactsWhenInputWasRead) {
    Set(NetAutotune, 1);
    Set(NetRcvbufsize, 4096);
    auto nb = Make();
    std::string input = Sample(4096, 11);
    script->AddInput(input);
    ErrorSet errors;
    char got[4096];
    // Reading 96 of 4096 buffered bytes leaves 96 bytes free at the front and none at the back.
    ASSERT_EQ(nb->Receive(got, 96, errors, errors), 96);
    nb->GrowRecvBuffer();
    EXPECT_EQ(nb->RecvBufferSize(), 4096u);  // compacted, not grown
    script->AddInput("tail");
    // The room freed by compacting takes the next input.
    ASSERT_EQ(nb->Receive(got + 96, 4000, errors, errors), 4000);
    char tail[4];
    ASSERT_EQ(nb->Receive(tail, 4, errors, errors), 4);
    // Input from before and after compacting comes out in order.
    EXPECT_EQ(std::string(got, 4096), input);
    EXPECT_EQ(std::string(tail, 4), "tail");
}

// ---- compression ----

TEST_F(NetBufferTest, AReceiveThatMustWaitFirstFullFlushesCompressedOutput) {
    auto nb = Make();
    ErrorSet errors;
    // Both directions compress; the 9-byte send stays held, so no transport call happens yet.
    nb->StartSendCompression(errors);
    nb->StartRecvCompression(errors);
    nb->Send("question?", 9, errors, errors);
    EXPECT_TRUE(script->Calls().empty());
    // The answer is one full-flushed raw deflate message, not a finished stream.
    script->AddInput(Deflate({"answer"}));
    char got[6];
    ASSERT_EQ(nb->Receive(got, 6, errors, errors), 6);
    EXPECT_EQ(std::string(got, 6), "answer");
    EXPECT_THAT(errors, HasNoErrors());
    // The question went out, full-flushed, before the answer was awaited.
    ASSERT_FALSE(script->Calls().empty());
    const std::string sent = script->Calls()[0].sent;
    // The marker lets the peer inflate the question at once, without waiting for more output.
    EXPECT_TRUE(EndsWithFullFlush(sent));
    std::string plain;
    ASSERT_TRUE(Inflate(sent, &plain));
    EXPECT_EQ(plain, "question?");
}

TEST_F(NetBufferTest, CompressedRoundTripThroughTwoBuffers) {
    struct Case {
        const char *name;
        int32_t bufSize;
        size_t piece;    // input delivered in pieces of this size
        size_t receive;  // and read in receives of this size
    } cases[] = {
        {"1-byte pieces", 4096, 1, 4096},
        {"7-byte pieces, 3-byte receives", 4096, 7, 3},
        {"4096-byte pieces", 4096, 4096, 1000},
        {"small send buffer", 16, 4096, 70000},
        {"large pieces, 1-byte receives", 4096, 65536, 1},
    };
    // Messages below and above the 4096-byte send buffer most cases use, a run of one repeated
    // byte and a 1-byte tail.
    std::vector<std::string> messages = {Sample(5, 20), Sample(4096, 21), std::string(3000, 'a'),
                                         Sample(70000, 22), "x"};
    std::string all;
    for (const auto &m : messages) all += m;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // net.bufsize sets the sender's send buffer; at 16 bytes compressed output is written in
        // many small pieces.
        Set(NetBufsize, c.bufSize);
        auto sender = Make();
        // Saved because the second Make repoints script at the receiver's transport.
        ScriptedTransport *wire = script;
        ErrorSet errors;
        sender->StartSendCompression(errors);
        for (const auto &m : messages) {
            sender->Send(m.data(), m.size(), errors, errors);
            // One flush per message, so the stream is a series of full-flushed pieces as a peer
            // sends them.
            sender->Flush(errors, errors);
        }
        std::string stream = wire->Sent();
        auto receiver = Make();
        receiver->StartRecvCompression(errors);
        // The stream is replayed in pieces of c.piece bytes, so block edges and flush markers fall
        // anywhere within the input.
        for (size_t off = 0; off < stream.size(); off += c.piece)
            script->AddInput(stream.substr(off, c.piece));
        std::string got(all.size(), '\0');
        for (size_t off = 0; off < got.size(); off += c.receive) {
            size_t n = std::min(c.receive, got.size() - off);
            // Each Receive must return exactly n bytes; the streamed off shows where a failure
            // happened.
            ASSERT_EQ(receiver->Receive(&got[off], n, errors, errors), static_cast<int>(n)) << off;
        }
        EXPECT_TRUE(got == all);
        EXPECT_THAT(errors, HasNoErrors());
    }
}

TEST_F(NetBufferTest, TheEndOfThePeersDeflateStream) {
    struct Case {
        const char *name;
        std::string message;
        size_t want;
        int expected;
    } cases[] = {
        {"bytes still wanted", "short", 10, 0},
        {"exactly the bytes wanted", "exact", 5, 5},
        {"nothing after the end", "", 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto nb = Make();
        ErrorSet errors;
        nb->StartRecvCompression(errors);
        // Bytes after the end of the deflate stream are never delivered.
        script->AddInput(Deflate({c.message}, true) + "garbage after the end");
        std::vector<char> got(c.want);
        // "short" has 5 bytes against 10 wanted, so 0; "exact" gives 5; an empty message with 1
        // wanted gives 0.
        EXPECT_EQ(nb->Receive(got.data(), c.want, errors, errors), c.expected);
        // After the end every Receive gives 0, and the trailing garbage is neither delivered nor
        // raised as an error.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(nb->Receive(got.data(), 1, errors, errors), 0);
        EXPECT_TRUE(errors.IsEmpty()) << FormatErrors(errors);
    }
}

TEST_F(NetBufferTest, CorruptCompressedInputFails) {
    struct Case {
        const char *name;
        std::string input;
    } cases[] = {
        {"reserved block type", std::string("\xff\xff\xff\xff", 4)},
        {"stored block with a bad length check", std::string("\x00\x05\x00\x00\x00hello", 10)},
        {"distance too far back", Deflate({"hello world"}, false, "hello world, hello world")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto nb = Make();
        ErrorSet errors;
        nb->StartRecvCompression(errors);
        script->AddInput(c.input);
        char got[11];
        // Receive gives 0 and the failure is raised at fatal severity with one message.
        EXPECT_EQ(nb->Receive(got, sizeof got, errors, errors), 0);
        EXPECT_THAT(errors, FirstErrorIs(MsgSupport::InflateFailed));
        EXPECT_EQ(FormatErrors(errors), "Inflate failed!");
        EXPECT_EQ(errors.Severity(), SeverityFatal);
    }
}

TEST_F(NetBufferTest, AFullFlushEndsWhateverRoomIsLeft) {
    // A transport that takes a few bytes a call leaves the send buffer nearly full, so the
    // flush marker meets every possible amount of room.
    struct Case {
        const char *name;
        int32_t bufSize;
        size_t perCall;
    } cases[] = {
        {"1-byte buffer", 1, 1},   {"7-byte buffer", 7, 3},       {"16-byte buffer", 16, 1},
        {"17-byte buffer", 17, 5}, {"4096-byte buffer", 4096, 1}, {"4096-byte buffer, 7 a call", 4096, 7},
    };
    std::vector<std::string> messages = {Sample(3000, 50), "a", Sample(20000, 51), std::string(500, 'b')};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Set(NetBufsize, c.bufSize);
        auto nb = Make();
        script->SetSendLimitPerCall(c.perCall);
        // A high call cap; the check at the end expects fewer calls, so a flush that loops without
        // progress is caught.
        script->SetCallLimit(1000000);
        ErrorSet errors;
        nb->StartSendCompression(errors);
        std::string expected;
        for (const auto &m : messages) {
            nb->Send(m.data(), m.size(), errors, errors);
            nb->Flush(errors, errors);
            ASSERT_THAT(errors, HasNoErrors());
            // Checked on the whole stream after every flush: each must end with the marker,
            // whatever room the send buffer had left.
            ASSERT_TRUE(EndsWithFullFlush(script->Sent()));
            expected += m;
            std::string plain;
            ASSERT_TRUE(Inflate(script->Sent(), &plain));
            // Inflating everything sent so far gives exactly the messages up to this one.
            EXPECT_TRUE(plain == expected);
        }
        EXPECT_LT(script->Calls().size(), 1000000u);
    }
}

TEST_F(NetBufferTest, ATransportThatStopsAtAnyCallNeverLooksLikeSuccess) {
    // A compressed exchange (three messages out, a reply in) over a transport that stops
    // moving anything after call N, for every N up to what the exchange needs: whatever the
    // buffer reports as done must really be done.
    const std::vector<std::string> messages = {Sample(5000, 60), "x", Sample(300, 61)};
    const std::string plain = messages[0] + messages[1] + messages[2];
    const std::string reply = Sample(2000, 62);
    const std::string replyStream = Deflate({reply});
    // run reports the transport calls used and whether the exchange fully succeeded: no send
    // failure and the whole reply received.
    auto run = [&](size_t limit) {
        // A 1000-byte send buffer and 97 bytes a call spread the exchange over many transport
        // calls.
        Set(NetBufsize, 1000);
        auto nb = Make();
        script->SetSendLimitPerCall(97);
        script->SetCallLimit(limit);
        for (size_t off = 0; off < replyStream.size(); off += 100)
            script->AddInput(replyStream.substr(off, 100));
        ErrorSet sendErrors, recvErrors;
        nb->StartSendCompression(sendErrors);
        nb->StartRecvCompression(recvErrors);
        for (const auto &m : messages) {
            nb->Send(m.data(), m.size(), recvErrors, sendErrors);
            nb->Flush(recvErrors, sendErrors);
        }
        std::string got(reply.size(), '\0');
        int received = nb->Receive(&got[0], got.size(), recvErrors, sendErrors);
        // A stalled transport may show only as TcpSendFailed; when no send failed, everything sent
        // must inflate to all three messages.
        if (sendErrors.Failed()) {
            EXPECT_EQ(FormatErrors(sendErrors), "TCP send failed.");
        } else {
            std::string sent;
            EXPECT_TRUE(Inflate(script->Sent(), &sent));
            EXPECT_TRUE(sent == plain);
        }
        // A nonzero result must be the whole reply; anything less must come back as 0.
        if (received != 0) {
            EXPECT_EQ(received, static_cast<int>(reply.size()));
            EXPECT_TRUE(got == reply);
        }
        // Running out of calls never counts as a receive error.
        EXPECT_FALSE(recvErrors.Failed()) << FormatErrors(recvErrors);
        bool complete = !sendErrors.Failed() && received != 0;
        return std::make_pair(script->Calls().size(), complete);
    };
    // With limit 0 the exchange completes, so its call count is what a full run needs.
    auto [needed, complete] = run(0);
    ASSERT_TRUE(complete);
    // Every smaller limit must fall short somewhere and exactly the needed count must succeed, so
    // no cut-short run looks complete.
    for (size_t limit = 1; limit < needed; ++limit) {
        SCOPED_TRACE("calls allowed: " + std::to_string(limit));
        EXPECT_FALSE(run(limit).second);
    }
    EXPECT_TRUE(run(needed).second);
}

TEST_F(NetBufferTest, StartingCompressionTwiceKeepsTheStream) {
    auto nb = Make();
    ErrorSet errors;
    nb->StartSendCompression(errors);
    nb->Send("one", 3, errors, errors);
    nb->StartSendCompression(errors);  // must not restart the stream mid-way
    nb->Send("two", 3, errors, errors);
    nb->Flush(errors, errors);
    std::string plain;
    // Both sends inflate as one stream, in order.
    ASSERT_TRUE(Inflate(script->Sent(), &plain));
    EXPECT_EQ(plain, "onetwo");
}

// ---- a NetBuffer wrapped in a NetBuffer ----

TEST_F(NetBufferTest, WrappedBufferPassesWhatIsAvailable) {
    Set(NetRcvbufsize, 4096);
    // The inner buffer owns the scripted transport and is itself the transport of the outer
    // buffer.
    auto innerTransport = std::make_unique<ScriptedTransport>();
    ScriptedTransport *wire = innerTransport.get();
    auto inner = std::make_unique<NetBuffer>(std::move(innerTransport));
    // Kept so the test can call the inner buffer directly after ownership moves to outer.
    NetBuffer *innerPtr = inner.get();
    NetBuffer outer(std::move(inner));
    ErrorSet errors;

    // Ten bytes available: the inner SendOrReceive returns them without waiting for more.
    wire->AddInput("0123456789");
    char room[100];
    // Only the receive pointers are set; SendOrReceive advances recvPtr past what it wrote.
    IoWindow window;
    window.recvPtr = room;
    window.recvEnd = room + sizeof room;
    EXPECT_TRUE(innerPtr->SendOrReceive(window, errors, errors));
    // All ten bytes come back in one call, though 100 bytes of room were offered.
    EXPECT_EQ(window.recvPtr - room, 10);

    wire->AddInput(Sample(300, 30));
    wire->AddInput(Sample(9000, 31));
    std::string expected = Sample(300, 30) + Sample(9000, 31);
    std::string got(expected.size(), '\0');
    // 9300 bytes in two pieces, more than the 4096-byte receive buffer, come through both layers
    // in one Receive.
    ASSERT_EQ(outer.Receive(&got[0], got.size(), errors, errors), static_cast<int>(got.size()));
    EXPECT_TRUE(got == expected);

    std::string out = Sample(10000, 32);
    outer.Send(out.data(), out.size(), errors, errors);
    outer.Send("tail", 4, errors, errors);
    // Outer Flush hands output to inner, which may still hold it, so inner needs its own Flush
    // before the wire has everything.
    outer.Flush(errors, errors);
    innerPtr->Flush(errors, errors);
    EXPECT_TRUE(wire->Sent() == out + "tail");
    EXPECT_THAT(errors, HasNoErrors());
}

// ---- trace lines ----

TEST_F(NetBufferTest, TraceLines) {
    struct Case {
        const char *name;
        int level;
        std::vector<std::string> lines;
    } cases[] = {
        {"level 5",
         5,
         {"NetBuffer send compressing\n", "NetBuffer recv compressing\n", "NetBuffer snd 5: ab<0a><00>~\n",
          "NetBuffer flush\n", "NetBuffer flush\n", "NetBuffer rcv 3: <ff>z \n",
          "NetBuffer grow to 2097152\n"}},
        {"level 4",
         4,
         {"NetBuffer send compressing\n", "NetBuffer recv compressing\n", "NetBuffer flush\n",
          "NetBuffer flush\n", "NetBuffer grow to 2097152\n"}},
        {"level 2", 2, {"NetBuffer grow to 2097152\n"}},
        {"off", 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // DebugNet picks which lines appear: at 5 also the sent and received bytes, at 4 the
        // compression, flush and grow lines, at 2 only the grow line, at 0 none.
        Set(DebugNet, c.level);
        Set(NetAutotune, 1);
        CollectingSink sink;
        auto nb = Make();
        ErrorSet errors;
        nb->StartSendCompression(errors);
        nb->StartRecvCompression(errors);
        // Newline and NUL show as <0a> and <00> in the snd line, printable bytes as themselves.
        nb->Send(std::string("ab\n\0~", 5).data(), 5, errors, errors);
        nb->Flush(errors, errors);
        script->AddInput(Deflate({"\xffz "}));
        char got[3];
        // The rcv line at level 5 shows the three inflated bytes, not the compressed input.
        ASSERT_EQ(nb->Receive(got, 3, errors, errors), 3);
        // A buffer filled from its start grows.
        auto plain = Make();
        std::string fill(kMiB, 'f');
        script->AddInput(fill);
        // Tracing is off for this send so its snd line does not join the expected lines.
        Set(DebugNet, 0);
        plain->Send(std::string(4096, 'o').data(), 4096, errors, errors);
        Set(DebugNet, c.level);
        // The buffer was filled from its start with 1 MiB, so with autotune on it grows, to
        // 2097152 bytes.
        plain->GrowRecvBuffer();
        EXPECT_EQ(sink.lines, c.lines);
        EXPECT_THAT(errors, HasNoErrors());
    }
}

// ---- against Python's zlib ----

// Python's zlib as the peer: runs script with the arguments under a time limit; true when
// it exited with 0.
bool RunPython(const std::string &script, const std::vector<std::string> &args) {
    // Uses /usr/bin/python3 when it is executable, otherwise python3 found on the PATH.
    const char *python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    // timeout stops python after 60 seconds and kills it 5 seconds later if it is still running,
    // so a hung child cannot stall the test.
    std::vector<std::string> argv = {"timeout", "-k", "5", "60", python, "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    platform::ChildProcess child;
    platform::SysError error;
    // Failing to start or to wait counts the same as a nonzero exit.
    if (!platform::StartChild(argv, platform::ChildStdio{}, &child, &error)) return false;
    int code = -1;
    if (!platform::WaitChild(&child, &code, &error)) return false;
    return code == 0;
}

// Lengths as decimal lines; the messages themselves in one file.
std::string LengthLines(const std::vector<std::string> &messages) {
    std::string s;
    for (const auto &m : messages) s += std::to_string(m.size()) + "\n";
    return s;
}

std::vector<std::string> PeerMessages() {
    // Sizes from 1 byte to 100000, including 4096 and 65537, shared by both Python tests so the
    // same messages are checked in each direction.
    return {Sample(1, 40),     Sample(7, 41), Sample(4096, 42), std::string(100000, 'z'),
            Sample(65537, 43), Sample(3, 44)};
}

TEST_F(NetBufferTest, PythonZlibReadsWhatWeDeflate) {
    // Python inflates the stream cut at each of our flushes: every cut must give exactly the
    // messages sent before it.
    const char *reader = R"(
import sys, zlib
stream = open(sys.argv[1], 'rb').read()
cuts = [int(x) for x in open(sys.argv[2]).read().split()]
lens = [int(x) for x in open(sys.argv[3]).read().split()]
plain = open(sys.argv[4], 'rb').read()
d = zlib.decompressobj(-15)
pos = 0
out = 0
for cut, n in zip(cuts, lens):
    got = d.decompress(stream[pos:cut])
    if got != plain[out:out + n]:
        sys.exit('message at %d differs' % out)
    pos, out = cut, out + n
sys.exit(0 if pos == len(stream) else 'bytes after the last flush')
)";
    struct Case {
        const char *name;
        size_t sendPiece;  // the caller's Send sizes
        size_t perCall;    // bytes the transport takes a call
    } cases[] = {
        {"1-byte sends", 1, 0},
        {"7-byte sends, 7 bytes a call", 7, 7},
        {"4096-byte sends, 1 byte a call", 4096, 1},
        {"whole messages", 1 << 20, 0},
    };
    std::vector<std::string> messages = PeerMessages();
    std::string plain;
    for (const auto &m : messages) plain += m;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto nb = Make();
        script->SetSendLimitPerCall(c.perCall);
        // A high call cap so runs at one byte a call are not cut short.
        script->SetCallLimit(10000000);
        ErrorSet errors;
        nb->StartSendCompression(errors);
        std::string cuts;
        for (const auto &m : messages) {
            for (size_t off = 0; off < m.size(); off += c.sendPiece) {
                nb->Send(m.data() + off, std::min(c.sendPiece, m.size() - off), errors, errors);
            }
            nb->Flush(errors, errors);
            // SentCount after each flush marks where that message ends in the stream; Python
            // inflates the stream cut by cut and compares each piece with its message.
            cuts += std::to_string(script->SentCount()) + "\n";
        }
        ASSERT_THAT(errors, HasNoErrors());
        testing_support::TempDir dir;
        // The reader also fails if any bytes follow the last cut.
        EXPECT_TRUE(RunPython(reader, {dir.write("stream", script->Sent()), dir.write("cuts", cuts),
                                       dir.write("lens", LengthLines(messages)), dir.write("plain", plain)}));
    }
}

TEST_F(NetBufferTest, WeReadWhatPythonZlibDeflates) {
    const char *writer = R"(
import sys, zlib
plain = open(sys.argv[1], 'rb').read()
lens = [int(x) for x in open(sys.argv[2]).read().split()]
c = zlib.compressobj(int(sys.argv[4]), zlib.DEFLATED, -15)
out = []
pos = 0
for n in lens:
    out.append(c.compress(plain[pos:pos + n]))
    out.append(c.flush(zlib.Z_FULL_FLUSH))
    pos += n
open(sys.argv[3], 'wb').write(b''.join(out))
)";
    struct Case {
        const char *name;
        int level;
        size_t piece;    // input arrives in pieces of this size
        size_t receive;  // and is read in receives of at most this size
    } cases[] = {
        {"1-byte pieces", 6, 1, 4096},
        {"7-byte pieces, 7-byte receives", 9, 7, 7},
        {"4096-byte pieces, 1-byte receives", 1, 4096, 1},
        {"stored blocks, odd pieces", 0, 4097, 65536},
    };
    std::vector<std::string> messages = PeerMessages();
    std::string plain;
    for (const auto &m : messages) plain += m;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempDir dir;
        std::string streamPath = dir.file("stream");
        // Python writes a raw deflate stream at level c.level, full-flushed after each message;
        // level 0 gives stored blocks.
        ASSERT_TRUE(RunPython(writer, {dir.write("plain", plain), dir.write("lens", LengthLines(messages)),
                                       streamPath, std::to_string(c.level)}));
        std::string stream = testing_support::ReadWholeFile(streamPath);
        ASSERT_FALSE(stream.empty());
        auto nb = Make();
        ErrorSet errors;
        nb->StartRecvCompression(errors);
        // With 4097-byte pieces, piece edges fall at odd places among the stored blocks.
        for (size_t off = 0; off < stream.size(); off += c.piece)
            script->AddInput(stream.substr(off, c.piece));
        std::string got(plain.size(), '\0');
        for (size_t off = 0; off < got.size(); off += c.receive) {
            size_t n = std::min(c.receive, got.size() - off);
            // Receives of at most c.receive bytes; the last may be shorter.
            ASSERT_EQ(nb->Receive(&got[off], n, errors, errors), static_cast<int>(n)) << off;
        }
        EXPECT_TRUE(got == plain);
        EXPECT_THAT(errors, HasNoErrors());
    }
}

}  // namespace
}  // namespace clientlib

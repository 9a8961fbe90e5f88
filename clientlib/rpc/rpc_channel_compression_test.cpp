// The compression switch against a server written in Python with its zlib module: the
// server sends "compress1" in the middle of a conversation and from then on both directions
// are raw deflate streams; messages go both ways before and after the switch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clientlib/platform/child_process.h"
#include "clientlib/rpc/rpc_channel.h"
#include "clientlib/rpc/rpc_channel_test_util.h"
#include "testing/error_set_matchers.h"
#include "testing/temp_dir.h"

namespace clientlib {
namespace {

using rpc_test::RecordingChannel;
using rpc_test::Watchdog;
using testing_support::FormatErrors;

// Listens on 127.0.0.1 (a port of the kernel's choice, printed first), plays the server
// and prints "ok <compressed bytes> <plain bytes>" for what the client sent after the
// switch, or what went wrong.
const char kServer[] = R"PY(
import signal, socket, struct, sys, zlib
signal.alarm(30)

def var(name, value):
    return name + b'\0' + struct.pack('<I', len(value)) + value + b'\0'

def message(func, variables=()):
    body = b''.join(var(n, v) for n, v in variables) + var(b'func', func)
    length = struct.pack('<I', len(body))
    return bytes([length[0] ^ length[1] ^ length[2] ^ length[3]]) + length + body

srv = socket.socket()
srv.bind(('127.0.0.1', 0))
srv.listen(1)
print(srv.getsockname()[1], flush=True)
conn, _ = srv.accept()
conn.settimeout(10)

pending = b''      # decoded bytes not yet taken apart
inflater = None
deflater = None
wire_after = 0     # bytes the client sent after its switch, as they came
plain_after = 0    # the same, inflated

def fill():
    global pending, wire_after, plain_after
    data = conn.recv(65536)
    if not data:
        raise EOFError('the client closed')
    if inflater:
        plain = inflater.decompress(data)
        wire_after += len(data)
        plain_after += len(plain)
        pending += plain
    else:
        pending += data

def receive():
    global pending
    while len(pending) < 5:
        fill()
    check, length = pending[0], struct.unpack('<I', pending[1:5])[0]
    if check != pending[1] ^ pending[2] ^ pending[3] ^ pending[4]:
        raise ValueError('bad check byte')
    while len(pending) < 5 + length:
        fill()
    body, pending = pending[5:5 + length], pending[5 + length:]
    variables, p = {}, 0
    while p < len(body):
        nul = body.index(b'\0', p)
        size = struct.unpack('<I', body[nul + 1:nul + 5])[0]
        value = body[nul + 5:nul + 5 + size]
        if body[nul + 5 + size] != 0:
            raise ValueError('bad value terminator')
        variables.setdefault(body[p:nul], value)
        p = nul + 6 + size
    return variables

def send(data):
    if deflater:
        data = deflater.compress(data) + deflater.flush(zlib.Z_FULL_FLUSH)
    conn.sendall(data)

def expect(func):
    got = receive()
    if got.get(b'func') != func:
        raise ValueError('expected %r, got %r' % (func, got.get(b'func')))
    return got

try:
    expect(b'protocol')
    expect(b'user-zip')
    send(message(b'test-ping', [(b'data', b'before the switch')]))
    if expect(b'test-pong')[b'data'] != b'before the switch':
        raise ValueError('first answer differs')
    send(message(b'compress1'))
    deflater = zlib.compressobj(-1, zlib.DEFLATED, -15)
    first = bytes(range(256)) * 40
    send(message(b'test-ping', [(b'data', first)]))
    expect(b'compress2')
    # Everything after "compress2" is one raw deflate stream.
    inflater = zlib.decompressobj(-15)
    rest, pending = pending, b''
    wire_after += len(rest)
    pending = inflater.decompress(rest)
    plain_after += len(pending)
    if expect(b'test-pong')[b'data'] != first:
        raise ValueError('second answer differs')
    second = b''.join(b'//depot/main/src/file%d.c#%d edit change %d\n' % (i, i % 7, i * 3) for i in range(8000))
    send(message(b'test-ping', [(b'data', second)]))
    if expect(b'test-pong')[b'data'] != second:
        raise ValueError('third answer differs')
    send(message(b'release'))
    expect(b'release2')
    print('ok', wire_after, plain_after, flush=True)
except Exception as e:
    print('server failed:', e, flush=True)
conn.close()
)PY";

// Each "test-ping" is answered at once with a "test-pong" carrying the same "data". Afterwards the
// handler notes the data's length, so the server's three pings leave "ping 17", "ping 10240" and
// "ping 379184". The first is the 17 bytes of "before the switch", and the second is 256 bytes
// times 40.
const RpcFunction kPingFunctions[] = {
    {"test-ping",
     [](RpcChannel &c, ErrorSet &) {
         // A ping without "data" is answered with an empty value and noted as length 0.
         const TextSpan *data = c.Lookup("data");
         c.Store("data", data ? *data : TextSpan());
         // Once the server has switched, this answer travels through the compressed send side,
         // which is what the server measures.
         c.Invoke("test-pong");
         RecordingChannel::Of(c).Note("ping " + std::to_string(data ? data->Length() : 0));
     }},
    {nullptr, nullptr},
};

// Reads the child's output up to its end or until ms pass.
std::string ReadOutput(platform::ChildProcess &child, size_t until, int ms) {
    // A fresh string is built on each call, so a second call returns only what the child printed
    // since the first call.
    std::string out;
    auto start = net_test::Clock::now();
    // The loop stops when a newline turns up at or after offset until in this call's output, or
    // when ms milliseconds have passed, whichever comes first.
    while (net_test::MsSince(start) < ms && out.find('\n', until) == std::string::npos) {
        bool writable = false, readable = false;
        // The wait is bounded to 100 ms, so the deadline above is checked at least that often even
        // when the child prints nothing.
        platform::WaitPipes(-1, child.outputFd, 100, &writable, &readable, nullptr);
        if (!readable) continue;
        char buf[256];
        size_t got = 0;
        // A failed read or a read of zero bytes ends the loop early.
        if (!platform::ReadPipe(child.outputFd, buf, sizeof buf, &got, nullptr) || got == 0) break;
        out.append(buf, got);
    }
    return out;
}

// The whole exchange is held to 60 seconds by the watchdog, and the server script gives itself a
// 30-second alarm.
TEST(RpcChannelCompressionTest, SwitchedOnMidConversationWithAPythonServer) {
    Watchdog watchdog(60);
    testing_support::TempDir dir;
    const std::string script = dir.write("server.py", kServer);
    platform::ChildStdio stdio;
    stdio.pipeOutput = true;
    // Python's error output goes into the same pipe, so a traceback shows up in the assertion
    // messages.
    stdio.errorToOutput = true;
    platform::ChildProcess child;
    ASSERT_TRUE(platform::StartChild({"python3", script}, stdio, &child, nullptr));
    // The server's first line is its port, printed once it listens, so connecting after this line
    // cannot race the bind.
    std::string output = ReadOutput(child, 0, 10000);
    ASSERT_NE(output.find('\n'), std::string::npos) << output;
    // atoi stops at the newline; a line that is not a number gives 0 and fails the check below.
    const int port = std::atoi(output.c_str());
    ASSERT_GT(port, 0) << output;

    // A local set of interrupt handlers keeps this channel's clean-up out of the process-wide
    // instance.
    InterruptHandlers interrupts;
    RpcServiceHost host;
    host.AddFunctions(kPingFunctions);
    ErrorSet errors;
    host.SetEndpoint(("127.0.0.1:" + std::to_string(port)).c_str(), errors);
    RecordingChannel channel(&host, RpcChannel::kClient, &interrupts);
    channel.Connect(errors);
    ASSERT_FALSE(errors.Failed()) << FormatErrors(errors);
    // The first call also sends "protocol", so the server sees "protocol" then "user-zip", the two
    // messages it expects.
    channel.Invoke("user-zip");
    // Runs the three pings, and the switch between the first and second, until the server's
    // "release". The server then waits for "compress2" before it inflates what follows.
    channel.Dispatch(RpcChannel::kUntilReleased);
    EXPECT_TRUE(channel.RecvErrors().IsEmpty()) << FormatErrors(channel.RecvErrors());
    // The server waits for "release2" before it prints its result.
    channel.Invoke("release2");
    // Disconnect pushes out any buffered output, so the "release2" reaches the server before the
    // close.
    channel.Disconnect();
    EXPECT_TRUE(channel.SendErrors().IsEmpty()) << FormatErrors(channel.SendErrors());
    EXPECT_EQ(channel.notes, (std::vector<std::string>{"ping 17", "ping 10240", "ping 379184"}));

    // The second read collects the "ok" line, or the server's failure text.
    output += ReadOutput(child, output.find('\n') + 1, 10000);
    bool ended = false;
    int status = -1;
    // A server that has not ended within ten seconds is killed, so the test never hangs on it.
    platform::WaitChildFor(&child, 10000, &ended, &status, nullptr);
    if (!ended) {
        platform::StopChild(child, platform::StopRequest::Kill, nullptr);
        platform::WaitChild(&child, &status, nullptr);
    }
    platform::ClosePipe(&child.outputFd);
    const std::string result = output.substr(output.find('\n') + 1);
    ASSERT_EQ(result.substr(0, 3), "ok ") << result;
    long long wire = 0, plain = 0;
    // wire counts the bytes the client sent after "compress2" as they came, and plain counts the
    // same bytes inflated. plain is above 10240 + 379184 = 389424 bytes of echoed data, so the
    // check below needs wire to stay under about 97400 bytes.
    ASSERT_EQ(std::sscanf(result.c_str(), "ok %lld %lld", &wire, &plain), 2) << result;
    // The client's answers did travel compressed.
    EXPECT_LT(wire * 4, plain) << result;
}

}  // namespace
}  // namespace clientlib

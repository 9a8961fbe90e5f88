/*
 * Drives OskinClient against real loopback sockets inside the test's own event loop. The peers are
 * a TestService that records every connection and can script one reply, a raw StalledListener that
 * leaves connections unaccepted so writes back up, and FreePort for a port nothing listens on.
 * Each test connects, then runs the loop with SpinUntil until the expected signals, counted in
 * Signals, have arrived or a deadline has passed. Afterwards it compares the bytes the peer
 * received, the text written to the client's output, and the sequence of socket errors.
 */
#include "app/servicelink/oskin_client.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QNetworkSession>
QT_WARNING_POP
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include "app/frontend/oskin_version.h"
#include "app/servicelink/message_codec.h"

namespace oskin {
namespace {

// Creates at most one QCoreApplication per process, and only if none exists yet; argc and argv are
// static because Qt requires them to outlive the application object.
void EnsureApplication() {
    static int argc = 1;
    static char name[] = "oskin_client_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

// Runs the event loop until cond holds or ms have passed; returns cond().
bool SpinUntil(const std::function<bool()> &cond, int ms = 5000) {
    // Each pass waits at most 5 ms for events, so the deadline is checked often.
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // cond is evaluated again, so a condition that became true on the last pass is reported as
    // true.
    return cond();
}

// Runs the loop for a fixed time whatever happens; tests use it to let late events, such as an
// extra connection or signal, show up before asserting.
void Spin(int ms) {
    SpinUntil([] { return false; }, ms);
}

// Sets -p and -u, which the catalogue marks as required, so that the command can be sent unless
// the test leaves out something else.
CommandHandle Command(const QString &name) {
    auto c = CommandHandle::create(name);
    c->setValue("-p", "ssl:depot:1666");
    c->setValue("-u", "alice");
    return c;
}

// A loopback service in the test's own event loop: keeps every connection's bytes, and
// answers a connection with the scripted reply once a whole frame has arrived.
class TestService : public QObject {
public:
    // Port 0 lets the system choose a port; the retry test passes a fixed port instead, so that
    // the service appears where the client is already trying.
    explicit TestService(quint16 port = 0) {
        server_.listen(QHostAddress::LocalHost, port);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server_.nextPendingConnection()) {
                // The lambdas capture the index, not a reference into the vectors, because later
                // connections may grow and reallocate them.
                const size_t index = received.size();
                received.emplace_back();
                closed.push_back(false);
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s, index] {
                    received[index] += s->readAll();
                    // The scripted reply is sent at most once over the service's life, on the
                    // first connection that has delivered the 4 header bytes.
                    if (!replied_ && !reply.isEmpty() && received[index].size() >= 4) {
                        replied_ = true;
                        s->write(reply);
                    }
                });
                QObject::connect(s, &QTcpSocket::disconnected, this, [this, index] { closed[index] = true; });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }

    QByteArray reply;
    std::vector<QByteArray> received;
    std::vector<bool> closed;

private:
    QTcpServer server_;
    bool replied_ = false;
};

// A port nothing listens on (taken and given back at once).
quint16 FreePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// errors records every errorOccurred of the client's socket in order, including errors the client
// itself ignores.
struct Signals {
    int refused = 0, timedOut = 0, quit = 0, rejected = 0, socketErrors = 0;
    std::vector<QAbstractSocket::SocketError> errors;
};

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureApplication(); }

    // The default policy allows 3 attempts, 20 ms apart, with a 5 s send bound.
    std::unique_ptr<OskinClient> MakeClient(CommandHandle command, DeliveryPolicy policy = {3, 20, 5000}) {
        auto client = std::make_unique<OskinClient>(std::move(command));
        client->setOutput(&out);
        client->setDeliveryPolicy(policy);
        OskinClient *c = client.get();
        QObject::connect(c, &OskinClient::connectionRefused, [this] { ++sig.refused; });
        QObject::connect(c, &OskinClient::timedOut, [this] { ++sig.timedOut; });
        QObject::connect(c, &OskinClient::clientQuit, [this] { ++sig.quit; });
        QObject::connect(c, &OskinClient::serviceRejected, [this] { ++sig.rejected; });
        // The client creates its socket as its own child, so findChild reaches it; the extra
        // connection only observes and changes no behaviour.
        QTcpSocket *socket = c->findChild<QTcpSocket *>();
        QObject::connect(socket, &QAbstractSocket::errorOccurred,
                         [this](QAbstractSocket::SocketError e) { sig.errors.push_back(e); });
        return client;
    }

    std::ostringstream out;
    Signals sig;
};

TEST_F(ClientTest, DeliversOneFrameAndCloses) {
    TestService service;
    CommandHandle command = Command("diff");
    command->setValue("cwd", "/w");
    // The second file has non-ASCII text, a newline and quotes, so the frame on the wire exercises
    // escaping as well.
    command->setList("file(s)", {"a.txt", QString::fromUtf8("\xc3\xa9\n\"b\"")});
    auto client = MakeClient(command);
    client->connectToServer("127.0.0.1", service.port());
    // Waits for the service to see the close too, since the client closes the socket only after
    // the frame is handed over.
    ASSERT_TRUE(SpinUntil([&] { return sig.quit == 1 && !service.closed.empty() && service.closed[0]; }));
    // Gives a stray second connection time to appear before counting connections.
    Spin(50);
    ASSERT_EQ(service.received.size(), 1u) << "exactly one connection";
    EXPECT_EQ(service.received[0], encodeFrame(*command));
    EXPECT_EQ(sig.quit, 1);
    EXPECT_EQ(sig.refused + sig.timedOut + sig.rejected, 0);
    EXPECT_EQ(out.str(), "");
    client->finish();  // not "version": nothing to add
    EXPECT_EQ(out.str(), "");
}

// Nothing listens on the port, so the first refusal goes to connectionRefused, and the client
// waits idle until connectToServer is called again.
TEST_F(ClientTest, FirstRefusalIsReportedLaterOnesAreRetriedUntilTimeOut) {
    const quint16 port = FreePort();
    auto client = MakeClient(Command("users"), {3, 20, 5000});
    client->connectToServer("127.0.0.1", port);
    ASSERT_TRUE(SpinUntil([&] { return sig.refused == 1; }));
    EXPECT_EQ(sig.errors.size(), 1u);
    EXPECT_EQ(sig.timedOut, 0);

    // As the launcher does after starting the service: connect again.
    client->connectToServer("127.0.0.1", port);
    // With 3 attempts, attemptsLeft_ falls 3, 2, 1, 0 across three refusals, and at 0 timedOut is
    // emitted.
    ASSERT_TRUE(SpinUntil([&] { return sig.timedOut == 1; }));
    Spin(100);
    EXPECT_EQ(sig.refused, 1);
    EXPECT_EQ(sig.timedOut, 1);
    EXPECT_EQ(sig.quit, 0);
    // One refusal that starts the service, then the three attempts of the policy.
    EXPECT_EQ(sig.errors, std::vector<QAbstractSocket::SocketError>(4, QAbstractSocket::ConnectionRefusedError));
}

// Allows 20 attempts 50 ms apart, so the service can start after a retry has already been refused,
// and a later attempt connects.
TEST_F(ClientTest, ServiceThatComesUpDuringTheRetriesGetsTheFrame) {
    const quint16 port = FreePort();
    CommandHandle command = Command("streams");
    auto client = MakeClient(command, {20, 50, 5000});
    client->connectToServer("127.0.0.1", port);
    ASSERT_TRUE(SpinUntil([&] { return sig.refused == 1; }));
    client->connectToServer("127.0.0.1", port);
    ASSERT_TRUE(SpinUntil([&] { return sig.errors.size() >= 2; }));
    TestService service(port);
    // Confirms the service really got the port the client is retrying.
    ASSERT_EQ(service.port(), port);
    ASSERT_TRUE(SpinUntil([&] { return sig.quit == 1 && !service.received.empty() && service.closed[0]; }));
    EXPECT_EQ(service.received[0], encodeFrame(*command));
    EXPECT_EQ(sig.timedOut, 0);
}

TEST_F(ClientTest, OtherSocketErrorsCountLikeLaterRefusals) {
    // An empty host is no address at all: the socket fails at once with a host error. It
    // must neither start the service nor leave the client waiting forever.
    auto client = MakeClient(Command("users"), {3, 10, 5000});
    // An empty host is not ConnectionRefusedError, so the first-refusal branch is skipped and each
    // of the 3 errors consumes an attempt.
    client->connectToServer("", FreePort());
    ASSERT_TRUE(SpinUntil([&] { return sig.timedOut == 1; }));
    Spin(50);
    EXPECT_EQ(sig.refused, 0);
    EXPECT_EQ(sig.errors.size(), 3u);
    EXPECT_NE(sig.errors[0], QAbstractSocket::ConnectionRefusedError);
}

TEST_F(ClientTest, UnsatisfiedCommandIsNotSent) {
    TestService service;
    // submit also requires -c, which Command leaves unset, so anyUnsatisfied makes the client
    // abort after connecting.
    auto client = MakeClient(Command("submit"));  // submit requires a workspace
    client->connectToServer("127.0.0.1", service.port());
    ASSERT_TRUE(SpinUntil([&] { return sig.quit == 1 && !service.closed.empty() && service.closed[0]; }));
    EXPECT_EQ(out.str(), "Message couldn't be sent due to being malformed...\n");
    // The connection was accepted, so received has an entry, but it must be empty.
    EXPECT_EQ(service.received[0], QByteArray());
}

// A listener that lets connections queue without accepting them, with a small receive
// buffer, so the sender stalls until the test starts reading.
class StalledListener {
public:
    // Connections complete in the kernel backlog without accept, so the client sees connected and
    // starts writing. The small receive buffer, set before listen, keeps the kernel from absorbing
    // the large frame, so bytesToWrite stays above zero.
    StalledListener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int small = 4096;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        listen(fd_, 4);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~StalledListener() {
        if (conn_ >= 0) close(conn_);
        close(fd_);
    }
    quint16 port() const { return port_; }

    // Accepts the queued connection and reads (while the client's loop runs) until want
    // bytes or the end of the stream have come, or ms have passed.
    QByteArray ReadAll(qsizetype want, int ms) {
        // Non-blocking, so that a drained read returns at once instead of stalling the event loop
        // that must keep the client writing.
        conn_ = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        QByteArray got;
        SpinUntil(
            [&] {
                char buf[65536];
                for (;;) {
                    ssize_t n = read(conn_, buf, sizeof buf);
                    if (n > 0) got.append(buf, static_cast<int>(n));
                    // A result of 0 means end of stream and a negative one means no data now;
                    // either way this pass stops and the loop runs again.
                    if (n <= 0) break;
                }
                return got.size() >= want;
            },
            ms);
        return got;
    }

private:
    int fd_ = -1, conn_ = -1;
    quint16 port_ = 0;
};

CommandHandle LargeCommand() {
    CommandHandle command = Command("diff");
    QStringList files;
    // Each entry is 207 to 211 characters before quoting, so 40000 of them exceed 8 MiB once
    // encoded, as the next test asserts.
    for (int i = 0; i < 40000; ++i) files << QString("file-%1-").arg(i) + QString(200, QChar('x'));
    command->setList("file(s)", files);
    return command;
}

TEST_F(ClientTest, QuitWaitsUntilALargeFrameIsHandedOver) {
    StalledListener listener;
    CommandHandle command = LargeCommand();
    const QByteArray frame = encodeFrame(*command);
    ASSERT_GT(frame.size(), 8 << 20);
    // The 20 s send bound exceeds the 15 s read window below, so the send timer cannot fire while
    // the test is reading.
    auto client = MakeClient(command, {3, 20, 20000});
    client->connectToServer("127.0.0.1", listener.port());
    // With no reader the frame cannot all leave the client, so no clientQuit may arrive yet.
    Spin(300);
    EXPECT_EQ(sig.quit, 0) << "the quit delay must not start while bytes are still ours";
    // Reading while the loop runs lets bytesWritten fire until bytesToWrite reaches 0 and the
    // frame is handed over.
    QByteArray got = listener.ReadAll(frame.size(), 15000);
    ASSERT_TRUE(SpinUntil([&] { return sig.quit == 1; }));
    EXPECT_TRUE(got == frame) << got.size() << " of " << frame.size() << " bytes";
    EXPECT_EQ(sig.timedOut, 0);
}

TEST_F(ClientTest, AServiceThatNeverReadsEndsInTimeOut) {
    StalledListener listener;
    // A 300 ms send bound with no reader at all: the send timer aborts the socket and emits
    // timedOut instead of clientQuit.
    auto client = MakeClient(LargeCommand(), {3, 20, 300});
    client->connectToServer("127.0.0.1", listener.port());
    ASSERT_TRUE(SpinUntil([&] { return sig.timedOut == 1; }));
    EXPECT_EQ(sig.quit, 0);
}

QByteArray ReplyFrame(const QByteArray &payload) { return frameHeader(static_cast<qint32>(payload.size())) + payload; }

// The text is inserted into the JSON string without escaping, so escape sequences in it are
// decoded by the client's reply reader.
QByteArray VersionReply(const QByteArray &text) {
    return ReplyFrame(R"({"version":{"versionfield":{"enforcement":"optional","generalvalue":")" + text + R"("}}})");
}

TEST_F(ClientTest, VersionCommandPrintsTheServiceReplyOrItsOwnLineAlone) {
    const QByteArray own = oskinVersionLine() + "\n";
    struct Case {
        const char *label;
        QByteArray reply;
        QByteArray want;
    } cases[] = {
        {"version reply", VersionReply("LINUX/2024.1/42"), "\nQuindle Fendra Version: LINUX/2024.1/42\n" + own},
        {"control characters are shown, not obeyed", VersionReply("9\\u001b[2J\\r"),
         "\nQuindle Fendra Version: 9\\x1b[2J\\x0d\n" + own},
        {"a message first, then the version",
         ReplyFrame(R"({"message":{"infomessage":{"generalvalue":"hello"}}})") + VersionReply("1"),
         "hello\n\nQuindle Fendra Version: 1\n" + own},
        {"no reply", "", own},
        {"a reply that is not one", ReplyFrame(R"({"diff":{}})"), own},
        {"an oversized header drops the connection", QByteArray("\x00\x20\x00\x01", 4) + VersionReply("x"), own},
    };
    // Each case gets fresh output, counters and service, because the service answers only once.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        out.str("");
        sig = Signals{};
        TestService service;
        service.reply = c.reply;
        auto client = MakeClient(CommandHandle::create("version"));
        client->connectToServer("127.0.0.1", service.port());
        // "version" keeps the socket open, but clientQuit still comes at hand-over; Spin then lets
        // the reply arrive.
        ASSERT_TRUE(SpinUntil([&] { return sig.quit >= 1; }));
        Spin(100);  // the reply has time to arrive within the quit delay
        // The second call must add nothing: versionPrinted_ is already set, by the reply or by the
        // first call.
        client->finish();
        client->finish();  // printed once only
        EXPECT_EQ(out.str(), c.want.toStdString());
        EXPECT_EQ(service.received[0], encodeFrame(*CommandHandle::create("version")));
    }
}

TEST_F(ClientTest, NetworkSessionPathStillDelivers) {
    TestService service;
    CommandHandle command = Command("users");
    auto client = MakeClient(command);
    // Forces the deprecated session path: connectToServer opens a QNetworkSession, and
    // sessionOpened then connects the socket.
    client->setNetworkSessionRequired([] { return true; });
    client->connectToServer("127.0.0.1", service.port());
    // Allows a longer wait because the session has to open before the socket connects.
    ASSERT_TRUE(SpinUntil([&] { return sig.quit == 1 && !service.closed.empty() && service.closed[0]; }, 10000));
    EXPECT_EQ(service.received[0], encodeFrame(*command));
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    EXPECT_NE(client->findChild<QNetworkSession *>(), nullptr) << "the connection went through a session";
    QT_WARNING_POP
}

}  // namespace
}  // namespace oskin

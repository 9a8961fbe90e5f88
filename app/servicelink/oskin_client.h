// Delivers one command to the local fendra service over TCP on the application's event loop.
//
// The client connects to the address the launcher gives it, reports the first refused
// connection (connectionRefused) so that the launcher can start the service, and retries
// every later failure to connect after a pause until its attempts run out (timedOut). Once
// connected it checks who serves the port: a socket of another user (not root) gets nothing
// and ends the run (serviceRejected). Otherwise it writes the frame, and only when every byte
// has been handed to the system does it close the socket and signal clientQuit. The "version"
// command keeps the socket open instead, so the service's version reply can be read and
// printed; finish() prints this program's version line alone when no reply came.
//
// Everything runs on one thread; all text goes to the output stream (standard output).
#pragma once

#include <QAbstractSocket>
#include <QHostAddress>
#include <QObject>
#include <QSharedPointer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <ostream>

#include "app/frontend/command_message.h"
#include "app/servicelink/reply_reader.h"

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
class QNetworkSession;
QT_WARNING_POP

namespace oskin {

// How long delivery may take. The defaults are the service's contract: after the first
// refusal (which starts the service) 45 more attempts one second apart.
struct DeliveryPolicy {
    quint16 attempts = 45;
    int pauseMs = 1000;
    // Bound on handing a whole frame to the system once connected; expiry is a time-out.
    int sendTimeoutMs = 45000;
};

class OskinClient : public QObject {
    Q_OBJECT

public:
    explicit OskinClient(CommandHandle command);
    ~OskinClient() override;

    // Starts connecting (through a network session first where one is required) and returns
    // at once. Called again by the launcher after the first refusal.
    void connectToServer(const QString &host, quint16 port);

    void setDeliveryPolicy(const DeliveryPolicy &policy);
    void setOutput(std::ostream *out) { out_ = out; }
    // Whether a network session must be opened before connecting. The default asks the
    // platform, and on platforms that never need one it does not even load the bearer
    // plugins; tests switch the session path on here.
    void setNetworkSessionRequired(std::function<bool()> required) { sessionRequired_ = std::move(required); }

    // The launcher's quit delay has ended: for "version" without a reply, prints this
    // program's version line alone. Prints nothing otherwise, and nothing twice.
    void finish();

signals:
    void connectionRefused(bool macOs105Mode);
    void timedOut();
    void clientQuit();
    // The service's socket belongs to another user, or its owner cannot be told: nothing
    // was sent, a message was written.
    void serviceRejected();

public slots:
    void sendCommand();
    void sessionOpened();
    void handleSocketError(QAbstractSocket::SocketError error);
    void readyRead();

private:
    enum class Stage { Idle, Connecting, Sending, Sent, Finished };

    void connectSocket();
    void retryLater();
    bool serviceOwnerIsTrusted();
    void onBytesWritten();
    void frameHandedOver();
    void handleMessageReply(const QString &text);
    void handleVersionReply(const QString &version);
    void write(const QByteArray &bytes);
    bool isVersionCommand() const;

    QTcpSocket *socket_;  // child of the client
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QSharedPointer<QNetworkSession> networkSession_;
    QT_WARNING_POP
    QHostAddress host_;
    quint16 port_ = 0;
    quint16 attemptsLeft_ = 45;
    CommandHandle command_;
    bool firstAttempt_ = true;
    bool macOs105Mode_ = false;  // never changed on this platform

    DeliveryPolicy policy_;
    Stage stage_ = Stage::Idle;
    QTimer retryTimer_;
    QTimer sendTimer_;
    ReplyFrameReader replies_;
    bool versionPrinted_ = false;
    std::ostream *out_;
    std::function<bool()> sessionRequired_;
};

}  // namespace oskin

#include "app/servicelink/oskin_client.h"

#include <QSettings>
#include <QtGlobal>

#include <iostream>

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QNetworkConfigurationManager>
#include <QNetworkSession>
QT_WARNING_POP

#include "app/frontend/oskin_version.h"
#include "app/servicelink/message_codec.h"
#include "clientlib/platform/loopback_service.h"

namespace oskin {
namespace {

// Bearer management only ever demanded a session on mobile platforms of old; asking the
// manager loads every bearer plugin (and on Linux talks to NetworkManager), so where the
// answer is known it is not asked.
bool platformRequiresNetworkSession() {
#if defined(Q_OS_LINUX) || defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return false;
#else
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QNetworkConfigurationManager manager;
    return manager.capabilities() & QNetworkConfigurationManager::NetworkSessionRequired;
    QT_WARNING_POP
#endif
}

}  // namespace

OskinClient::OskinClient(CommandHandle command)
    : socket_(new QTcpSocket(this)),
      command_(std::move(command)),
      out_(&std::cout),
      sessionRequired_(platformRequiresNetworkSession) {
    QObject::connect(socket_, &QTcpSocket::connected, this, &OskinClient::sendCommand);
    QObject::connect(socket_, &QAbstractSocket::errorOccurred, this, &OskinClient::handleSocketError);
    QObject::connect(socket_, &QTcpSocket::readyRead, this, &OskinClient::readyRead);
    QObject::connect(socket_, &QTcpSocket::bytesWritten, this, &OskinClient::onBytesWritten);

    // Reconnecting happens from the event loop: inside the socket's error notification the
    // socket may not be ready to start again.
    retryTimer_.setSingleShot(true);
    QObject::connect(&retryTimer_, &QTimer::timeout, this, &OskinClient::connectSocket);
    sendTimer_.setSingleShot(true);
    QObject::connect(&sendTimer_, &QTimer::timeout, this, [this] {
        if (stage_ != Stage::Sending) return;
        socket_->abort();
        stage_ = Stage::Finished;
        emit timedOut();
    });
}

OskinClient::~OskinClient() = default;

void OskinClient::setDeliveryPolicy(const DeliveryPolicy &policy) {
    policy_ = policy;
    if (policy_.attempts == 0) policy_.attempts = 1;
    if (policy_.pauseMs < 0) policy_.pauseMs = 0;
    if (policy_.sendTimeoutMs < 0) policy_.sendTimeoutMs = 0;
    attemptsLeft_ = policy_.attempts;
}

void OskinClient::connectToServer(const QString &host, quint16 port) {
    host_ = QHostAddress(host);
    port_ = port;
    if (sessionRequired_ && sessionRequired_()) {
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        QSettings settings(QSettings::UserScope, QStringLiteral("Oskin"));
        settings.beginGroup(QStringLiteral("OskinClient"));
        const QString id = settings.value(QStringLiteral("DefaultNetworkConfiguration")).toString();
        settings.endGroup();

        QNetworkConfigurationManager manager;
        QNetworkConfiguration config = manager.configurationFromIdentifier(id);
        if ((config.state() & QNetworkConfiguration::Discovered) != QNetworkConfiguration::Discovered)
            config = manager.defaultConfiguration();
        networkSession_.reset(new QNetworkSession(config, this));
        QObject::connect(networkSession_.data(), &QNetworkSession::opened, this, &OskinClient::sessionOpened);
        networkSession_->open();
        QT_WARNING_POP
        return;
    }
    stage_ = Stage::Connecting;
    retryTimer_.start(0);
}

void OskinClient::sessionOpened() { connectSocket(); }

void OskinClient::connectSocket() {
    stage_ = Stage::Connecting;
    socket_->abort();
    socket_->connectToHost(host_, port_, QIODevice::ReadWrite);
}

void OskinClient::handleSocketError(QAbstractSocket::SocketError error) {
    // Once the frame is handed over, the service closing or resetting the connection ends
    // nothing: the command is delivered.
    if (stage_ != Stage::Connecting && stage_ != Stage::Sending) return;
    sendTimer_.stop();
    if (firstAttempt_ && error == QAbstractSocket::ConnectionRefusedError) {
        firstAttempt_ = false;
        stage_ = Stage::Idle;
        emit connectionRefused(macOs105Mode_);
        return;
    }
    // Any other failure to connect or to hand the frame over counts like a later refusal.
    retryLater();
}

void OskinClient::retryLater() {
    --attemptsLeft_;
    if (attemptsLeft_ == 0) {
        stage_ = Stage::Finished;
        socket_->abort();
        emit timedOut();
        return;
    }
    // The pause is a timer, not a blocked thread: nothing else waits on the loop meanwhile,
    // and the next attempt starts from the event loop, where the socket is ready for it.
    stage_ = Stage::Idle;
    retryTimer_.start(policy_.pauseMs);
}

bool OskinClient::isVersionCommand() const { return command_ && command_->name() == QLatin1String("version"); }

void OskinClient::sendCommand() {
    if (stage_ == Stage::Sending || stage_ == Stage::Sent) return;
    if (!command_ || command_->anyUnsatisfied() || socket_->state() != QAbstractSocket::ConnectedState) {
        write("Message couldn't be sent due to being malformed...\n");
        socket_->abort();
        stage_ = Stage::Finished;
        emit clientQuit();
        return;
    }

    namespace platform = clientlib::platform;
    platform::ServiceOwner owner;
    platform::SysError error;
    switch (platform::FindLoopbackServiceOwner(socket_->localPort(), socket_->peerPort(), &owner, &error)) {
    case platform::OwnerLookup::Found:
        if (owner.trusted) break;
        write("The Fendra service on " + host_.toString().toUtf8() + ":" + QByteArray::number(port_) +
              " belongs to user id " + QByteArray::fromStdString(owner.account) +
              ", not to you; nothing was sent...\n");
        socket_->abort();
        stage_ = Stage::Finished;
        emit serviceRejected();
        return;
    case platform::OwnerLookup::NoSuchSocket:
        // Whoever accepted is already gone: nobody can read a frame, so try again.
        retryLater();
        return;
    case platform::OwnerLookup::Unreadable:
        write("The owner of the Fendra service on " + host_.toString().toUtf8() + ":" + QByteArray::number(port_) +
              " could not be checked (system error " + QByteArray::number(error.code) + "); nothing was sent...\n");
        socket_->abort();
        stage_ = Stage::Finished;
        emit serviceRejected();
        return;
    }

    const QByteArray payload = toJson(*command_);
    stage_ = Stage::Sending;
    sendTimer_.start(policy_.sendTimeoutMs);
    socket_->write(frameHeader(static_cast<qint32>(payload.size())));
    socket_->write(payload);
    // Hand over what the system takes now; a failure here arrives through handleSocketError
    // and moves the stage on.
    socket_->flush();
    if (stage_ == Stage::Sending && socket_->bytesToWrite() == 0) frameHandedOver();
}

void OskinClient::onBytesWritten() {
    if (stage_ == Stage::Sending && socket_->bytesToWrite() == 0) frameHandedOver();
}

void OskinClient::frameHandedOver() {
    sendTimer_.stop();
    stage_ = Stage::Sent;
    // Every byte is with the system: closing now cannot cut the frame. "version" stays
    // open for the service's reply.
    if (!isVersionCommand()) socket_->close();
    emit clientQuit();
}

void OskinClient::readyRead() {
    replies_.append(socket_->readAll());
    QByteArray payload;
    while (replies_.next(&payload)) {
        const Reply reply = decodeReply(payload);
        if (reply.kind == Reply::Kind::Message) handleMessageReply(reply.text);
        else if (reply.kind == Reply::Kind::Version) handleVersionReply(reply.text);
    }
    if (replies_.failed()) socket_->abort();
}

void OskinClient::handleMessageReply(const QString &text) {
    if (text == QLatin1String("default")) return;
    if (text == QLatin1String("received")) {
        // The quit delay starts with the hand-over, never before it.
        if (stage_ == Stage::Sent) emit clientQuit();
        return;
    }
    write(printableReplyText(text) + "\n");
}

void OskinClient::handleVersionReply(const QString &version) {
    if (!isVersionCommand() || versionPrinted_) return;
    versionPrinted_ = true;
    write("\nQuindle Fendra Version: " + printableReplyText(version) + "\n" + oskinVersionLine() + "\n");
    if (stage_ == Stage::Sent) emit clientQuit();
}

void OskinClient::finish() {
    if (!isVersionCommand() || versionPrinted_) return;
    versionPrinted_ = true;
    write(oskinVersionLine() + "\n");
}

void OskinClient::write(const QByteArray &bytes) {
    out_->write(bytes.constData(), bytes.size());
    out_->flush();
}

}  // namespace oskin

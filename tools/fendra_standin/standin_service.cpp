#include "tools/fendra_standin/standin_service.h"

#include <QTcpSocket>

#include <cstdio>

#include "app/servicelink/message_codec.h"
#include "app/servicelink/reply_reader.h"
#include "tools/fendra_standin/command_report.h"

namespace fendra_standin {

StandinService::StandinService(StandinOptions options) : options_(std::move(options)) {
    // Single shot: one timeout per quiet spell; start and accept restart it.
    idle_.setSingleShot(true);
    QObject::connect(&idle_, &QTimer::timeout, this, [this] {
        report("no connection for " + QByteArray::number(options_.idleExitMs) + " ms; stopping\n");
        emit stopRequested();
    });
    QObject::connect(&server_, &QTcpServer::newConnection, this, &StandinService::accept);
}

bool StandinService::start(QString *error) {
    // The log is opened first so that a failure to listen is written to it as well.
    if (!options_.logPath.isEmpty()) {
        log_.setFileName(options_.logPath);
        if (!log_.open(QIODevice::WriteOnly | QIODevice::Append)) {
            *error = "cannot open the log " + options_.logPath + ": " + log_.errorString();
            return false;
        }
    }
    if (!server_.listen(QHostAddress::LocalHost, options_.port)) {
        *error = "cannot listen on 127.0.0.1:" + QString::number(options_.port) + ": " + server_.errorString();
        report(error->toUtf8() + "\n");
        return false;
    }
    QByteArray arguments;
    // Each argument gets a leading space, so "-faceless" gives " -faceless" and no arguments give
    // " none".
    for (const QString &a : options_.arguments) arguments += " " + oskin::printableReplyText(a);
    report("fendra stand-in listening on 127.0.0.1:" + QByteArray::number(server_.serverPort()) + " (arguments:" +
           (arguments.isEmpty() ? QByteArray(" none") : arguments) + ")\n");
    if (options_.idleExitMs > 0) idle_.start(options_.idleExitMs);
    return true;
}

void StandinService::report(const QByteArray &text) {
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    std::fflush(stdout);
    if (log_.isOpen()) {
        log_.write(text);
        log_.flush();
    }
}

void StandinService::accept() {
    while (QTcpSocket *socket = server_.nextPendingConnection()) {
        // Starting a running timer restarts it, so every new connection postpones the idle stop.
        if (options_.idleExitMs > 0) idle_.start(options_.idleExitMs);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Drops the leftover bytes once the socket is deleted, so pending_ keeps no entry for a
        // dead pointer.
        QObject::connect(socket, &QObject::destroyed, this, [this](QObject *gone) { pending_.remove(gone); });
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { handleBytes(socket); });
    }
}

void StandinService::handleBytes(QObject *connection) {
    auto *socket = static_cast<QTcpSocket *>(connection);
    // operator[] creates an empty buffer on a connection's first read.
    QByteArray &buffer = pending_[connection];
    buffer += socket->readAll();
    bool stop = false;
    while (buffer.size() >= 4) {
        const auto *b = reinterpret_cast<const unsigned char *>(buffer.constData());
        // A big-endian length, cast to qint32 so that a header with its top bit set turns negative
        // and is refused. For example, bytes 00 00 01 00 give 256.
        const qint64 length = static_cast<qint32>(static_cast<quint32>(b[0]) << 24 | static_cast<quint32>(b[1]) << 16 |
                                                  static_cast<quint32>(b[2]) << 8 | static_cast<quint32>(b[3]));
        if (length < 0 || length > kMaxFrame) {
            report("frame length " + QByteArray::number(length) + " refused; connection closed\n");
            buffer.clear();
            socket->abort();
            return;
        }
        // An incomplete frame stays in the buffer until more bytes arrive.
        if (buffer.size() < 4 + length) break;
        const QByteArray payload = buffer.mid(4, static_cast<int>(length));
        buffer.remove(0, static_cast<int>(4 + length));
        report(describeFrame(payload));

        const oskin::CommandMessage command = oskin::fromJson(payload);
        if (command.name() == QLatin1String("shutdown")) {
            stop = true;
        } else if (command.name().isEmpty() && oskin::decodeReply(payload).kind == oskin::Reply::Kind::Version) {
            // The answer has the shape of the version request, with versionText as its value,
            // behind a 4-byte length header.
            const QByteArray reply = R"({"version":{"versionfield":{"enforcement":"optional","generalvalue":")" +
                                     options_.versionText + R"("}}})";
            socket->write(oskin::frameHeader(static_cast<qint32>(reply.size())) + reply);
        }
    }
    // Stopping only after the loop lets every frame already buffered be reported first.
    if (stop) {
        report("shutdown received; stopping\n");
        emit stopRequested();
    }
}

}  // namespace fendra_standin

// The stand-in's service: accepts connections on a loopback port, cuts the byte stream into
// frames (4-byte big-endian length, then the payload), and reports each frame. It answers
// "version" with a version frame and stops after "shutdown". Reports go to standard output
// and are appended to a log file, because oskin starts the service with its standard
// streams on the null device.
#pragma once

#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTimer>

namespace fendra_standin {

struct StandinOptions {
    quint16 port = 7999;
    QString logPath;     // empty: no log file
    int idleExitMs = 0;  // > 0: stop when no connection came for this long
    QByteArray versionText = "STANDIN/1.0/0";
    QStringList arguments;  // shown in the first report line, so a log tells how we were started
};

class StandinService : public QObject {
    Q_OBJECT

public:
    // Frames above this size close their connection; the real service's commands are far
    // smaller.
    static constexpr qint64 kMaxFrame = 64 << 20;

    explicit StandinService(StandinOptions options);

    // Opens the log and listens on 127.0.0.1; false with a reason when either fails.
    bool start(QString *error);

    // Writes a line to standard output and to the log.
    void report(const QByteArray &text);

signals:
    // "shutdown" was received or the idle time ran out.
    void stopRequested();

private:
    void accept();
    void handleBytes(QObject *connection);

    StandinOptions options_;
    QTcpServer server_;
    QFile log_;
    QTimer idle_;
    QHash<QObject *, QByteArray> pending_;  // each connection's bytes not yet framed
};

}  // namespace fendra_standin

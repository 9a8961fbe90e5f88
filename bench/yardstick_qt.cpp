// Latency yardstick: the least a Qt program does to deliver a command frame. Starts a
// QCoreApplication, connects a QTcpSocket to 127.0.0.1:7999 and writes the 4-byte big-endian
// length and the payload given as argv[1], then ends its loop once the bytes are written.
#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>

#include <cstring>

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    QCoreApplication app(argc, argv);
    const QByteArray payload(argv[1]);
    const quint32 len = static_cast<quint32>(payload.size());
    const char header[4] = {static_cast<char>(len >> 24), static_cast<char>(len >> 16), static_cast<char>(len >> 8),
                            static_cast<char>(len)};
    QTcpSocket socket;
    QObject::connect(&socket, &QTcpSocket::connected, [&] {
        socket.write(header, 4);
        socket.write(payload);
        socket.flush();
        socket.close();
        app.quit();
    });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, [&] { app.exit(1); });
    socket.connectToHost(QHostAddress::LocalHost, 7999);
    return app.exec();
}

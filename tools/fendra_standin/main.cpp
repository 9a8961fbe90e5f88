// fendra (development stand-in): listens on 127.0.0.1:7999 and prints every command frame
// it receives, as the real service would receive it from oskin. Accepts and ignores
// "-faceless", the switch oskin starts the service with.
//
//   FENDRA_STANDIN_LOG           log file (default: fendra-standin.log beside this program)
//   FENDRA_STANDIN_IDLE_EXIT_MS  stop when no connection came for this long (default: never)
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

#include "tools/fendra_standin/standin_service.h"

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    fendra_standin::StandinOptions options;
    options.arguments = QCoreApplication::arguments().mid(1);
    const QByteArray log = qgetenv("FENDRA_STANDIN_LOG");
    options.logPath = log.isEmpty() ? QCoreApplication::applicationDirPath() + "/fendra-standin.log"
                                    : QString::fromLocal8Bit(log);
    bool ok = false;
    const int idle = qEnvironmentVariableIntValue("FENDRA_STANDIN_IDLE_EXIT_MS", &ok);
    if (ok && idle > 0) options.idleExitMs = idle;

    fendra_standin::StandinService service(options);
    QObject::connect(&service, &fendra_standin::StandinService::stopRequested, &app,
                     [] { QTimer::singleShot(0, [] { QCoreApplication::quit(); }); });
    QString error;
    if (!service.start(&error)) {
        std::fprintf(stderr, "fendra stand-in: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return app.exec();
}

// The application object of oskin: owns the event loop and the service client, points the
// client at the local fendra service as soon as the loop runs, starts the service when the
// first connection is refused, and ends the loop with 0 half a second after the command was
// handed over, or with -1 when the client gives up or refuses the service.
//
// The service is started detached with the single argument "-faceless": first the "fendra"
// beside the running executable, then the first "fendra" along PATH (absolute entries only;
// the current directory is never searched).
//
// Delivery timing comes from the environment when set, for tests and slow machines:
//   OSKIN_CONNECT_ATTEMPTS  attempts after the first refusal (1-65535, default 45)
//   OSKIN_RETRY_PAUSE_MS    pause between attempts (0-60000, default 1000)
//   OSKIN_SEND_TIMEOUT_MS   bound on handing the frame over (0-3600000, default 45000)
// Values that are not plain decimal numbers in range are ignored.
#pragma once

#include <QCoreApplication>

#include "app/frontend/command_message.h"
#include "app/servicelink/oskin_client.h"

namespace oskin {

// The policy of DeliveryPolicy{} with the environment's overrides; lookup returns the
// variable's value or nullptr.
DeliveryPolicy deliveryPolicyFromEnvironment(const char *(*lookup)(const char *name));

class FendraLauncher : public QCoreApplication {
    Q_OBJECT

public:
    static constexpr quint16 kServicePort = 7999;
    static constexpr int kQuitDelayMs = 500;

    FendraLauncher(int &argc, char **argv, CommandHandle command);
    ~FendraLauncher() override;

    OskinClient &client() { return client_; }

public slots:
    void retryConnection(bool macOs105Mode);
    void connectionTimeout();
    void connect();
    void clientQuit();

private:
    bool startFendraBesideSelf();
    bool startFendraByName();
    void endLoop(int code);

    bool macOs105Mode_ = false;
    bool ended_ = false;  // the first end decides the exit code
    OskinClient client_;
    quint16 port_ = 0;
};

}  // namespace oskin

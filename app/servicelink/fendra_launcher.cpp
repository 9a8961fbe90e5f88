/*
 * Runs the connection side of oskin. The launcher reads its delivery timing from the environment,
 * connects once the event loop starts, and reacts to the client's signals. On a refusal it starts
 * the fendra service detached (beside the executable, else along the search path) and reconnects.
 * It ends the loop through a single guarded exit.
 */
#include "app/servicelink/fendra_launcher.h"

#include <QTimer>

#include <cstdlib>
#include <iostream>
#include <string>

#include "clientlib/platform/detached_process.h"

namespace oskin {
namespace {

const char kServiceAddress[] = "127.0.0.1";
const char kServiceName[] = "fendra";
const char kServiceSwitch[] = "-faceless";

// A plain decimal number within [low, high]; anything else leaves *value alone.
template <typename T>
void readNumber(const char *text, long low, long high, T *value) {
    // The value must stay within high before each multiply, so long arithmetic cannot overflow.
    // With high 60000, "99999999999999999999999" stops at its sixth digit (v = 99999) and the
    // value is left alone.
    if (!text || !*text) return;
    long v = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9' || v > high) return;
        v = v * 10 + (*p - '0');
    }
    if (v >= low && v <= high) *value = static_cast<T>(v);
}

const char *environmentValue(const char *name) { return std::getenv(name); }

bool startDetached(const std::string &path) {
    return !clientlib::platform::StartDetachedProcess(path, {path, kServiceSwitch});
}

}  // namespace

// Each variable is read independently. A bad value keeps only that field's default, so "0" for
// attempts still leaves the pause and the time-out as set.
DeliveryPolicy deliveryPolicyFromEnvironment(const char *(*lookup)(const char *name)) {
    DeliveryPolicy policy;
    readNumber(lookup("OSKIN_CONNECT_ATTEMPTS"), 1, 65535, &policy.attempts);
    readNumber(lookup("OSKIN_RETRY_PAUSE_MS"), 0, 60000, &policy.pauseMs);
    readNumber(lookup("OSKIN_SEND_TIMEOUT_MS"), 0, 3600000, &policy.sendTimeoutMs);
    return policy;
}

FendraLauncher::FendraLauncher(int &argc, char **argv, CommandHandle command)
    : QCoreApplication(argc, argv), client_(std::move(command)) {
    client_.setDeliveryPolicy(deliveryPolicyFromEnvironment(environmentValue));
    // A zero delay puts the first connect after the loop starts in exec(), not inside the
    // constructor.
    QTimer::singleShot(0, this, &FendraLauncher::connect);
    // QObject::connect by name: this class's connect() slot hides it.
    QObject::connect(&client_, &OskinClient::connectionRefused, this, &FendraLauncher::retryConnection);
    QObject::connect(&client_, &OskinClient::timedOut, this, &FendraLauncher::connectionTimeout);
    QObject::connect(&client_, &OskinClient::clientQuit, this, &FendraLauncher::clientQuit);
    QObject::connect(&client_, &OskinClient::serviceRejected, this, [this] { endLoop(-1); });
}

FendraLauncher::~FendraLauncher() = default;

void FendraLauncher::connect() {
    port_ = kServicePort;
    client_.connectToServer(QString::fromLatin1(kServiceAddress), port_);
}

void FendraLauncher::retryConnection(bool macOs105Mode) {
    macOs105Mode_ = macOs105Mode;
    // Whether the service comes up is seen by the client's next attempts, not here.
    if (!startFendraBesideSelf()) startFendraByName();
    // The port comes from connect(), which has already run, since a refusal can only follow a
    // first attempt.
    client_.connectToServer(QString::fromLatin1(kServiceAddress), port_);
}

bool FendraLauncher::startFendraBesideSelf() {
    std::string self;
    clientlib::platform::SysError error;
    if (!clientlib::platform::RunningExecutablePath(&self, &error)) return false;
    std::string folder = clientlib::platform::FolderOfPath(self);
    // Exactly one slash separates folder and name whether or not FolderOfPath keeps a trailing
    // one. An empty folder gives "/fendra".
    if (folder.empty() || folder.back() != '/') folder += '/';
    return startDetached(folder + kServiceName);
}

bool FendraLauncher::startFendraByName() {
    std::string path;
    if (!clientlib::platform::FindOnSearchPath(kServiceName, &path)) return false;
    return startDetached(path);
}

void FendraLauncher::connectionTimeout() {
    if (ended_) return;
    client_.finish();
    std::cout << "Connection to Fendra server timed out...\n" << std::flush;
    endLoop(-1);
}

void FendraLauncher::clientQuit() {
    QTimer::singleShot(kQuitDelayMs, this, [this] { endLoop(0); });
}

// The ended_ guard makes the first caller's code final, so a time-out arriving after the delayed
// quit, or the reverse, cannot change it. QCoreApplication::exit ends exec() with code, and -1
// reaches the shell as 255.
void FendraLauncher::endLoop(int code) {
    if (ended_) return;
    ended_ = true;
    client_.finish();
    exit(code);
}

}  // namespace oskin

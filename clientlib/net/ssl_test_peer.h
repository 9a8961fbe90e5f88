// Test support for the TLS tests: runs Debian's openssl program as a child (to make keys
// and certificates, and as a real s_server or s_client peer on loopback), always bounded in
// time and always killed and reaped at the end.
#pragma once

#include <openssl/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "clientlib/net/net_test_support.h"

namespace ssl_test {

using SettingsGuard = net_test::ConfigScope;
using TraceCapture = net_test::TraceCapture;

// The fingerprint of the certificate's public key as openssl computes it (SHA-1 of the DER
// public key), in the transport's form: upper-case hex pairs joined by ':'.
std::string OpensslFingerprint(const std::string &certificatePath);

// Ends the test process when a test runs longer than it may (a wait that should be bounded
// and is not): kills every ChildPeer still running, reports, exits with status 3.
class Watchdog {
public:
    explicit Watchdog(int seconds);
    ~Watchdog();
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

private:
    struct State;
    State *state_;
};

// A child process whose standard output and error come back through one pipe.
class ChildPeer {
public:
    ChildPeer() = default;
    ~ChildPeer();
    ChildPeer(const ChildPeer &) = delete;
    ChildPeer &operator=(const ChildPeer &) = delete;

    bool Start(const std::vector<std::string> &argv);
    // Reads output until it holds text or timeoutMs pass; true when it does.
    bool WaitForOutput(const std::string &text, int timeoutMs);
    // Reads until the child closes its output or timeoutMs pass.
    void ReadToEnd(int timeoutMs);
    void WriteInput(const std::string &text);
    void CloseInput();
    // Waits up to timeoutMs for the child's end; its exit status, or -1 when it had to be
    // killed.
    int Finish(int timeoutMs);
    const std::string &Output() const { return output_; }

private:
    void ReadSome(int timeoutMs);
    int pid_ = -1;
    int input_ = -1;
    int output_fd_ = -1;
    std::string output_;
};

// Runs a shell command line with a time limit; its exit status (-1 when killed) and output.
int RunShell(const std::string &command, std::string *output, int timeoutMs = 20000);

// Makes privatekey.txt and certificate.txt (RSA 2048, self-signed, valid for `days`) in dir
// with mode 0600. True on success.
bool MakeKeyAndCertificate(const std::string &dir, int days = 2, const std::string &keyType = "rsa:2048");

// A self-signed certificate made in memory, valid from now + fromSeconds to now + toSeconds.
X509 *MakeCertificate(long fromSeconds, long toSeconds);

// Writes privatekey.txt and certificate.txt (mode 0600) with a new RSA key and a certificate
// valid from now + fromSeconds to now + toSeconds.
bool WriteCredentialFiles(const std::string &dir, long fromSeconds, long toSeconds);

// The port that s_server reports in its "ACCEPT 127.0.0.1:<port>" line; 0 when none.
int AcceptedPort(const std::string &serverOutput);

// A free loopback port's number (bound and released; for peers that need one up front).
int FreeLoopbackPort();

}  // namespace ssl_test

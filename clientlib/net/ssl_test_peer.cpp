/*
 * Runs helper processes and builds credentials for TLS tests. ChildPeer spawns a command with
 * standard input on one pipe and output and error merged on another. It reads that output without
 * blocking, under deadlines. Each running child is registered in a shared set, so a Watchdog that
 * fires can kill them all before ending the process. RunShell builds on ChildPeer for one-shot
 * commands; the key, certificate and fingerprint helpers use either the openssl command or the
 * OpenSSL library directly.
 */
#include "clientlib/net/ssl_test_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

extern char **environ;

namespace ssl_test {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0, so callers detect an expired deadline with == 0 and can pass the rest straight to
// poll.
int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// The children that are running, so that the watchdog can end them.
std::mutex &ChildrenLock() {
    // Function-local statics are built on first use, so the lock and set exist whichever thread,
    // the watchdog's included, reaches them first.
    static std::mutex lock;
    return lock;
}
std::set<int> &RunningChildren() {
    static std::set<int> children;
    return children;
}

}  // namespace

// Kept on the heap and shared by raw pointer with the watchdog thread; the destructor deletes it
// only after joining that thread.
struct Watchdog::State {
    std::mutex lock;
    std::condition_variable done;
    bool disarmed = false;
    std::thread thread;
};

Watchdog::Watchdog(int seconds) : state_(new State) {
    State *state = state_;
    state->thread = std::thread([state, seconds] {
        std::unique_lock<std::mutex> hold(state->lock);
        // With a predicate, wait_for returns true when disarmed is set, even if it was set before
        // the wait began, so disarming always skips the timeout path.
        if (state->done.wait_for(hold, std::chrono::seconds(seconds), [state] { return state->disarmed; }))
            return;
        std::fprintf(stderr, "test still running after %d s: a wait is not bounded\n", seconds);
        {
            std::lock_guard<std::mutex> children(ChildrenLock());
            // The kill loop holds the lock, so Start and Finish cannot change the set while it
            // runs.
            for (int pid : RunningChildren()) kill(pid, SIGKILL);
        }
        // std::_Exit ends the process with status 3 without running destructors or atexit
        // handlers.
        std::_Exit(3);
    });
}

Watchdog::~Watchdog() {
    {
        std::lock_guard<std::mutex> hold(state_->lock);
        // Set under the lock so the waiting thread cannot miss it between checking the predicate
        // and sleeping.
        state_->disarmed = true;
    }
    state_->done.notify_all();
    state_->thread.join();
    delete state_;
}

// With a timeout of 0, a child still running is killed at once and then reaped.
ChildPeer::~ChildPeer() { Finish(0); }

bool ChildPeer::Start(const std::vector<std::string> &argv) {
    int in[2], out[2];
    // O_CLOEXEC keeps these ends out of other spawned processes; dup2 in the child gives
    // descriptors 0, 1 and 2 without that flag.
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads stdin from in[0]; stdout and stderr both write to out[1], so Output()
    // interleaves them.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    // SIGPIPE and SIGINT are reset to default and the mask cleared, so the child inherits no
    // ignored or blocked state from the test process.
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp searches PATH for args[0] and reports failure through its return value, not
    // errno.
    int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent drops the child's ends at once; while it held a writer of out, reading out[0]
    // would never reach end of file.
    close(in[0]);
    close(out[1]);
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        return false;
    }
    pid_ = pid;
    {
        std::lock_guard<std::mutex> hold(ChildrenLock());
        // Registered before Start returns so that the watchdog can kill it.
        RunningChildren().insert(pid);
    }
    input_ = in[1];
    output_fd_ = out[0];
    // Output is non-blocking; ReadSome polls first, so its read does not hang.
    fcntl(output_fd_, F_SETFL, O_NONBLOCK);
    return true;
}

void ChildPeer::ReadSome(int timeoutMs) {
    if (output_fd_ < 0) return;
    pollfd p{output_fd_, POLLIN, 0};
    // Timeout or poll error returns without reading; only a read of 0 (end of file) closes the
    // descriptor, and read errors are ignored.
    if (poll(&p, 1, timeoutMs) <= 0) return;
    char buffer[4096];
    ssize_t n = read(output_fd_, buffer, sizeof buffer);
    if (n > 0) {
        output_.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
        close(output_fd_);
        output_fd_ = -1;
    }
}

bool ChildPeer::WaitForOutput(const std::string &text, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (output_.find(text) == std::string::npos) {
        int left = RemainingMs(deadline);
        // Gives up at the deadline or once the child closed its output; text split across reads is
        // still found because the search covers the whole accumulated output.
        if (left == 0 || output_fd_ < 0) return output_.find(text) != std::string::npos;
        ReadSome(left);
    }
    return true;
}

void ChildPeer::ReadToEnd(int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (output_fd_ >= 0) {
        int left = RemainingMs(deadline);
        if (left == 0) return;
        ReadSome(left);
    }
}

void ChildPeer::WriteInput(const std::string &text) {
    if (input_ < 0) return;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(input_, text.data() + done, text.size() - done);
        // A failed or zero write gives up silently; the input end stays blocking, so a full pipe
        // makes the write wait.
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void ChildPeer::CloseInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
}

int ChildPeer::Finish(int timeoutMs) {
    // Closing input first lets a child that reads stdin until end of file exit.
    CloseInput();
    int result = -1;
    if (pid_ > 0) {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        int status = 0;
        for (;;) {
            pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                // A child ended by a signal yields -1, as does a killed or unwaitable one.
                result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            if (done < 0) break;  // not ours to wait for any more
            if (RemainingMs(deadline) == 0) {
                kill(pid_, SIGKILL);
                // The blocking waitpid after SIGKILL reaps the child so it does not stay a zombie.
                waitpid(pid_, &status, 0);
                break;
            }
            // Draining output while polling keeps a talkative child from blocking on a full pipe,
            // and paces the loop at 10 ms.
            ReadSome(10);
        }
        {
            std::lock_guard<std::mutex> hold(ChildrenLock());
            RunningChildren().erase(pid_);
        }
        pid_ = -1;
    }
    if (output_fd_ >= 0) {
        // One last non-waiting read keeps output already in the pipe; anything beyond one
        // 4096-byte read is dropped when the descriptor closes.
        ReadSome(0);
        close(output_fd_);
        output_fd_ = -1;
    }
    return result;
}

int RunShell(const std::string &command, std::string *output, int timeoutMs) {
    ChildPeer child;
    // The shell gets an empty stdin; its output is read to the end before Finish waits for the
    // exit status.
    if (!child.Start({"/bin/sh", "-c", command})) return -1;
    child.CloseInput();
    child.ReadToEnd(timeoutMs);
    // Finish allows one more second, then kills the shell and returns -1.
    int status = child.Finish(1000);
    if (output) *output = child.Output();
    return status;
}

bool MakeKeyAndCertificate(const std::string &dir, int days, const std::string &keyType) {
    // dir is placed inside single quotes as given, so it must not contain a single quote.
    std::string command = "cd '" + dir + "' && openssl req -x509 -newkey " + keyType +
                          " -nodes -keyout privatekey.txt -out certificate.txt -days " +
                          std::to_string(days) +
                          " -subj /CN=oskin-test && chmod 600 privatekey.txt certificate.txt";
    std::string output;
    // Success means shell status 0, which needs both openssl and chmod to succeed.
    return RunShell(command, &output) == 0;
}

namespace {

X509 *MakeCertificateWithKey(long fromSeconds, long toSeconds, EVP_PKEY *key) {
    X509 *cert = X509_new();
    // Version value 2 denotes an X.509 v3 certificate.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Validity runs from now plus fromSeconds to now plus toSeconds; for example, -7200 and -3600
    // give a certificate that expired an hour ago.
    X509_gmtime_adj(X509_getm_notBefore(cert), fromSeconds);
    X509_gmtime_adj(X509_getm_notAfter(cert), toSeconds);
    X509_set_pubkey(cert, key);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>("oskin-test"), -1, -1, 0);
    // Issuer equals subject and the signature uses the certificate's own key, so the certificate
    // is self-signed.
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    return cert;
}

}  // namespace

X509 *MakeCertificate(long fromSeconds, long toSeconds) {
    EVP_PKEY *key = EVP_RSA_gen(2048);
    if (!key) return nullptr;
    X509 *cert = MakeCertificateWithKey(fromSeconds, toSeconds, key);
    EVP_PKEY_free(key);
    return cert;
}

bool WriteCredentialFiles(const std::string &dir, long fromSeconds, long toSeconds) {
    EVP_PKEY *key = EVP_RSA_gen(2048);
    if (!key) return false;
    X509 *cert = MakeCertificateWithKey(fromSeconds, toSeconds, key);
    bool ok = false;
    FILE *keyFile = fopen((dir + "/privatekey.txt").c_str(), "w");
    FILE *certFile = fopen((dir + "/certificate.txt").c_str(), "w");
    if (keyFile && certFile) {
        // The key is written unencrypted: no cipher and no password.
        ok = PEM_write_PrivateKey(keyFile, key, nullptr, nullptr, 0, nullptr, nullptr) == 1 &&
             PEM_write_X509(certFile, cert) == 1;
    }
    if (keyFile) fclose(keyFile);
    if (certFile) fclose(certFile);
    // Permissions are set to 0600 even when writing failed.
    chmod((dir + "/privatekey.txt").c_str(), 0600);
    chmod((dir + "/certificate.txt").c_str(), 0600);
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

int AcceptedPort(const std::string &serverOutput) {
    const std::string marker = "ACCEPT 127.0.0.1:";
    size_t at = serverOutput.find(marker);
    if (at == std::string::npos) return 0;
    // atoi reads the digits after the marker and stops at the first non-digit; 0 also means the
    // marker is missing.
    return std::atoi(serverOutput.c_str() + at + marker.size());
}

int FreeLoopbackPort() {
    // Binding to port 0 lets the kernel choose; the socket is closed again, so the port is only
    // known to be free at that moment.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    // Port 7999 is never returned; another port is drawn instead.
    return port == 7999 ? FreeLoopbackPort() : port;
}

std::string OpensslFingerprint(const std::string &certificatePath) {
    std::string output;
    int status = RunShell("openssl x509 -pubkey -noout -in '" + certificatePath +
                              "' | openssl pkey -pubin -outform DER | openssl dgst -sha1 -r",
                          &output);
    // A SHA-1 digest is 40 hex digits, so shorter output counts as failure.
    if (status != 0 || output.size() < 40) return "openssl failed: " + output;
    std::string result;
    // The 40 digits become 20 upper-case pairs joined by colons, so output beginning "ab12" yields
    // "AB:12:…".
    for (size_t i = 0; i < 40; i += 2) {
        if (i) result += ':';
        result += static_cast<char>(std::toupper(static_cast<unsigned char>(output[i])));
        result += static_cast<char>(std::toupper(static_cast<unsigned char>(output[i + 1])));
    }
    return result;
}

}  // namespace ssl_test

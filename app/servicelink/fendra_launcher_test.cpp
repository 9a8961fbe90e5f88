// Runs the built oskin binary against listeners on 127.0.0.1:7999 and checks what a user and
// the service see: standard output, exit code and the exact frame received. Each run uses a
// copy of oskin in a folder of the test's own, so that what lies "beside oskin" is known.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QMetaMethod>

#include "app/frontend/oskin_version.h"
#include "app/servicelink/fendra_launcher.h"
#include "testing/built_program.h"
#include "testing/temp_dir.h"

// The process environment, copied into each child's environment by RunProgram.
extern char **environ;

namespace oskin {
namespace {

using testing_support::ReadWholeFile;
using testing_support::TempDir;
using Clock = std::chrono::steady_clock;

// exitCode stays -1 unless the child exited normally; signaled records death by a signal.
struct RunResult {
    bool finished = false;  // false: killed after the time bound
    bool signaled = false;
    int exitCode = -1;
    std::string out;
};

// Starts program with exactly these argument bytes in folder cwd, with the test's
// environment changed by env (an empty value removes the variable); returns its standard
// output and exit status. The run is bounded: past limitMs it is killed.
RunResult RunProgram(const std::string &program, const std::vector<std::string> &args, const std::string &cwd,
               const std::map<std::string, std::string> &env, int limitMs = 20000) {
    // Entries are split at their first '=', and entries without one are dropped. Because the map
    // keys on the name, each variable appears once.
    std::map<std::string, std::string> vars;
    for (char **e = environ; *e; ++e) {
        std::string entry(*e);
        size_t eq = entry.find('=');
        if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    // An empty value removes the variable, so RunProgram can never pass a variable that is set but
    // empty.
    for (const auto &[k, v] : env) {
        if (v.empty()) vars.erase(k);
        else vars[k] = v;
    }
    std::vector<std::string> envText;
    for (const auto &[k, v] : vars) envText.push_back(k + "=" + v);
    std::vector<char *> envp, argv;
    for (auto &e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    // argv[0] is the program path itself, followed by the arguments byte for byte.
    std::vector<std::string> argText = {program};
    argText.insert(argText.end(), args.begin(), args.end());
    for (auto &a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);

    RunResult run;
    int out[2];
    // Both pipe ends close on exec. The child's dup2 to fd 1 makes a copy without that flag, so
    // stdout stays open after execve while the original ends go away.
    if (pipe2(out, O_CLOEXEC) != 0) return run;
    pid_t pid = fork();
    // In the child, stdout goes to the pipe and stdin and stderr go to /dev/null. Exit 126 means
    // chdir failed and 127 means execve failed.
    if (pid == 0) {
        dup2(out[1], 1);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 2);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    // The loop reads until end of file (every writer has closed) or the deadline. A poll that
    // times out or is interrupted just loops and rechecks the time left.
    for (;;) {
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0) break;
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, left) <= 0) continue;
        char buf[4096];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        run.out.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    // The child is polled every 5 ms against the same deadline. On expiry it is killed and reaped,
    // and finished stays false.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.finished = true;
    run.signaled = WIFSIGNALED(status);
    // exit(-1) in the child shows up here as 255, because only the low 8 bits of the status
    // survive.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// SO_REUSEADDR lets the port be bound again right after a previous case's sockets close. The
// result is -1 if binding or listening fails, for example while oskin's service or another
// listener holds the port.
int BindServicePort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(7999);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The port counts as free only if this process can bind and listen on it at this moment.
bool ServicePortIsFree() {
    int fd = BindServicePort();
    if (fd < 0) return false;
    close(fd);
    return true;
}

// The four bytes give the big-endian payload length. For 300 (0x12C) they are 0, 0, 1, 44.
std::string Header(size_t length) {
    return {static_cast<char>(length >> 24), static_cast<char>(length >> 16), static_cast<char>(length >> 8),
            static_cast<char>(length)};
}
std::string Frame(const std::string &payload) { return Header(payload.size()) + payload; }

// A service on 127.0.0.1:7999 in a thread of the test: keeps each connection's bytes until
// the peer closes; answers the first complete frame with reply; or closes every connection
// at once. Everything is bounded by the stop flag and per-call time-outs.
class Listener {
public:
    enum class Mode { Read, CloseAtOnce };
    // The serving thread starts only after a successful bind; ok() reports whether that happened.
    explicit Listener(Mode mode = Mode::Read, std::string reply = "") : mode_(mode), reply_(std::move(reply)) {
        fd_ = BindServicePort();
        if (fd_ >= 0) thread_ = std::thread([this] { Serve(); });
    }
    // Setting stop_ first lets Serve's and ReadConnection's 20 ms polls notice and return. The
    // thread is joined before the listening socket is closed under it.
    ~Listener() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // A copy taken under the lock, so the serving thread can keep appending.
    std::vector<std::string> connections() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    // Waits (bounded) until n connections have ended.
    bool WaitForConnections(size_t n, int ms = 5000) {
        // The loop makes ms / 5 checks 5 ms apart, about 5 s by default. ended_ counts connections
        // the listener has finished and closed, so the bytes gathered for them are final.
        for (int i = 0; i < ms / 5; ++i) {
            if (ended_ >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

private:
    // Connections are served one at a time. Each gets its slot in received_ under the lock before
    // any read, so its index stays fixed. In CloseAtOnce mode the slot stays empty and the socket
    // is closed at once.
    void Serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            size_t index;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                index = received_.size();
                received_.emplace_back();
            }
            if (mode_ == Mode::Read) ReadConnection(c, index);
            close(c);
            ++ended_;
        }
    }
    // Reading stops when the peer closes or errors (read returns 0 or less), when stopped, or
    // after 10 s per connection.
    void ReadConnection(int c, size_t index) {
        bool replied = false;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!stop_ && Clock::now() < deadline) {
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            char buf[65536];
            ssize_t n = read(c, buf, sizeof buf);
            if (n <= 0) return;
            std::lock_guard<std::mutex> lock(mutex_);
            std::string &got = received_[index];
            got.append(buf, static_cast<size_t>(n));
            // The reply is sent once, as soon as a whole frame has arrived. With header bytes 0,
            // 0, 1, 44 the length is 300, so the reply goes out once 304 bytes are held. An empty
            // reply_ means the listener never answers.
            if (!replied && !reply_.empty() && got.size() >= 4) {
                const auto *b = reinterpret_cast<const unsigned char *>(got.data());
                size_t length = size_t{b[0]} << 24 | size_t{b[1]} << 16 | size_t{b[2]} << 8 | b[3];
                if (got.size() >= 4 + length) {
                    replied = true;
                    (void)!write(c, reply_.data(), reply_.size());
                }
            }
        }
    }

    Mode mode_;
    std::string reply_;
    int fd_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> ended_{0};
    std::mutex mutex_;
    std::vector<std::string> received_;
};

// The copy overwrites any earlier file and is then made executable, since copy_file alone may not
// give the needed mode.
bool CopyExecutable(const std::string &from, const std::string &to) {
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    return !ec && chmod(to.c_str(), 0755) == 0;
}

class LauncherTest : public ::testing::Test {
protected:
    // oskin runs from a private copy in home_, with work_ as its current folder. The assertion
    // keeps a running service from taking the frames meant for the test's listeners.
    void SetUp() override {
        ASSERT_TRUE(CopyExecutable(testing_support::BuiltProgram(OSKIN_BINARY), home_.file("oskin")));
        oskin_ = home_.file("oskin");
        ASSERT_EQ(mkdir(home_.file("work").c_str(), 0700), 0);
        work_ = home_.file("work");
        ASSERT_TRUE(ServicePortIsFree()) << "something else listens on 127.0.0.1:7999";
    }

    // Short retries, nothing to start along PATH, no defaults from the developer's settings.
    std::map<std::string, std::string> Env(std::map<std::string, std::string> more = {}) {
        // With no PATH entries to search, nothing can be started by name. Three 50 ms retries keep
        // refused runs short. VZPORT and VZUSER supply the -p "1666" and -u "bob" values seen in
        // the expected payloads.
        std::map<std::string, std::string> env = {{"PATH", "/nonexistent"},
                                                  {"OSKIN_CONNECT_ATTEMPTS", "3"},
                                                  {"OSKIN_RETRY_PAUSE_MS", "50"},
                                                  {"VZPORT", "1666"},
                                                  {"VZUSER", "bob"}};
        // Entries in more replace the defaults of the same name.
        for (auto &[k, v] : more) env[k] = v;
        return env;
    }

    RunResult Oskin(const std::vector<std::string> &args, const std::map<std::string, std::string> &env) {
        return RunProgram(oskin_, args, work_, env);
    }

    TempDir home_;
    std::string oskin_, work_;
};

// For example, Param("-f", "optional", "\"true\"") gives
// "-f":{"enforcement":"optional","generalvalue":"true"}; value must already be JSON.
std::string Param(const std::string &name, const std::string &enforcement, const std::string &value) {
    return "\"" + name + "\":{\"enforcement\":\"" + enforcement + "\",\"generalvalue\":" + value + "}";
}

// The payloads are compared byte for byte, so member order matters. messageversion comes first for
// submit, resolve and shutdown, but last for diff and branch.
TEST_F(LauncherTest, DeliversTheExactFrameAndExitsWithZero) {
    const std::string mv = "\"messageversion\":{\"msgversion\":\"1\"}";
    // The cwd parameter carries the folder RunProgram switches into, written as a JSON string.
    const std::string cwd = "\"" + work_ + "\"";
    const std::string globals = Param("-C", "optional", "\"none\"") + "," + Param("-c", "optional", "\"default\"");
    struct Case {
        const char *label;
        std::vector<std::string> args;
        std::string payload;
    } cases[] = {
        {"submit with workspace and changelist",
         {"-p", "ssl:depot:1666", "-u", "alice", "-c", "ws1", "submit", "-c", "42"},
         "{" + mv + ",\"submit\":{" + Param("-C", "optional", "\"none\"") + "," + Param("-c", "required", "\"ws1\"") +
             "," + Param("-c num", "optional", "\"42\"") + "," + Param("-p", "required", "\"ssl:depot:1666\"") + "," +
             Param("-u", "required", "\"alice\"") + "}}"},
        {"upper-case word; the -p option overrides VZPORT",
         {"-p", "x:1", "DIFF"},
         "{\"diff\":{" + globals + "," + Param("-p", "required", "\"x:1\"") + "," + Param("-u", "required", "\"bob\"") +
             "," + Param("cwd", "optional", cwd) + "," + Param("file(s)", "optional", "\"default\"") + "}," + mv + "}"},
        {"non-ASCII and control characters travel as JSON escapes and UTF-8",
         {"diff", "caf\xc3\xa9", "tab\there", "nl\nx", "esc\x1b", "quote\"back\\", ""},
         "{\"diff\":{" + globals + "," + Param("-p", "required", "\"1666\"") + "," + Param("-u", "required", "\"bob\"") +
             "," + Param("cwd", "optional", cwd) + "," +
             Param("file(s)", "optional",
                   "[\"caf\xc3\xa9\",\"tab\\there\",\"nl\\nx\",\"esc\\u001b\",\"quote\\\"back\\\\\",\"\"]") +
             "}," + mv + "}"},
        {"resolve with -f and files",
         {"resolve", "-f", "a", "b"},
         "{" + mv + ",\"resolve\":{" + globals + "," + Param("-c num", "optional", "\"default\"") + "," +
             Param("-f", "optional", "\"true\"") + "," + Param("-p", "required", "\"1666\"") + "," +
             Param("-u", "required", "\"bob\"") + "," + Param("cwd", "optional", cwd) + "," +
             Param("file(s)", "repeated", "[\"a\",\"b\"]") + "}}"},
        {"a bad flag stops the flag parse and stays an argument",
         {"diff", "-x", "y"},
         "{\"diff\":{" + globals + "," + Param("-p", "required", "\"1666\"") + "," + Param("-u", "required", "\"bob\"") +
             "," + Param("cwd", "optional", cwd) + "," + Param("file(s)", "optional", "[\"-x\",\"y\"]") + "}," + mv + "}"},
        {"an empty changelist after -c passes as an empty text",
         {"-c", "ws", "submit", "-c", ""},
         "{" + mv + ",\"submit\":{" + Param("-C", "optional", "\"none\"") + "," + Param("-c", "required", "\"ws\"") +
             "," + Param("-c num", "optional", "\"\"") + "," + Param("-p", "required", "\"1666\"") + "," +
             Param("-u", "required", "\"bob\"") + "}}"},
        {"spec commands take every remaining argument",
         {"branch", "name1", "name2"},
         "{\"branch\":{" + globals + "," + Param("-p", "required", "\"1666\"") + "," + Param("-u", "required", "\"bob\"") +
             "," + Param("spec", "repeated", "[\"name1\",\"name2\"]") + "}," + mv + "}"},
        {"shutdown carries the four global parameters",
         {"shutdown"},
         "{" + mv + ",\"shutdown\":{" + globals + "," + Param("-p", "required", "\"1666\"") + "," +
             Param("-u", "required", "\"bob\"") + "}}"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets a fresh listener. It is destroyed at the end of the iteration, which
        // frees the port for the next case.
        Listener listener;
        ASSERT_TRUE(listener.ok());
        const auto start = Clock::now();
        RunResult run = Oskin(c.args, Env());
        const auto took = Clock::now() - start;
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, "");
        // The run cannot end sooner, because the launcher waits kQuitDelayMs after clientQuit
        // before leaving the loop.
        EXPECT_GE(took, std::chrono::milliseconds(500)) << "the quit delay follows the delivery";
        // Waiting for the connection to end ensures every byte oskin wrote has been collected
        // before comparing.
        ASSERT_TRUE(listener.WaitForConnections(1));
        auto got = listener.connections();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], Frame(c.payload));
    }
}

TEST(FendraLauncherMetaObject, ClassNamesSignalsAndSlotsAsTheServiceLinkDefinesThem) {
    // Starting at methodOffset skips the methods inherited from base classes, leaving the class's
    // own signals and slots in declaration order.
    auto methods = [](const QMetaObject &mo) {
        std::vector<std::string> out;
        for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
            out.push_back(mo.method(i).methodSignature().toStdString());
        return out;
    };
    EXPECT_STREQ(FendraLauncher::staticMetaObject.className(), "oskin::FendraLauncher");
    EXPECT_EQ(methods(FendraLauncher::staticMetaObject),
              (std::vector<std::string>{"retryConnection(bool)", "connectionTimeout()", "connect()", "clientQuit()"}));
    EXPECT_STREQ(OskinClient::staticMetaObject.className(), "oskin::OskinClient");
    // serviceRejected() follows the three signals of the protocol with the launcher.
    EXPECT_EQ(methods(OskinClient::staticMetaObject),
              (std::vector<std::string>{"connectionRefused(bool)", "timedOut()", "clientQuit()", "serviceRejected()",
                                        "sendCommand()", "sessionOpened()",
                                        "handleSocketError(QAbstractSocket::SocketError)", "readyRead()"}));
}

TEST(DeliveryPolicyFromEnvironment, TakesPlainNumbersInRangeOnly) {
    struct Case {
        const char *label;
        std::map<std::string, std::string> env;
        quint16 attempts;
        int pauseMs, sendTimeoutMs;
    } cases[] = {
        {"nothing set: the service's contract", {}, 45, 1000, 45000},
        {"all set", {{"OSKIN_CONNECT_ATTEMPTS", "3"}, {"OSKIN_RETRY_PAUSE_MS", "0"}, {"OSKIN_SEND_TIMEOUT_MS", "250"}}, 3, 0, 250},
        {"zero attempts would never connect", {{"OSKIN_CONNECT_ATTEMPTS", "0"}}, 45, 1000, 45000},
        {"above the 16-bit count", {{"OSKIN_CONNECT_ATTEMPTS", "65536"}}, 45, 1000, 45000},
        {"huge numbers do not wrap", {{"OSKIN_RETRY_PAUSE_MS", "99999999999999999999999"}}, 45, 1000, 45000},
        {"signs, spaces, words and empty texts",
         {{"OSKIN_CONNECT_ATTEMPTS", "-1"}, {"OSKIN_RETRY_PAUSE_MS", " 5"}, {"OSKIN_SEND_TIMEOUT_MS", "1e3"}}, 45, 1000, 45000},
        {"empty", {{"OSKIN_CONNECT_ATTEMPTS", ""}}, 45, 1000, 45000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // A lambda without captures is needed to convert to the plain function pointer
        // deliveryPolicyFromEnvironment takes. The case's map therefore reaches it through this
        // static pointer.
        static const std::map<std::string, std::string> *current;
        current = &c.env;
        DeliveryPolicy p = deliveryPolicyFromEnvironment([](const char *name) -> const char * {
            auto it = current->find(name);
            return it == current->end() ? nullptr : it->second.c_str();
        });
        EXPECT_EQ(p.attempts, c.attempts);
        EXPECT_EQ(p.pauseMs, c.pauseMs);
        EXPECT_EQ(p.sendTimeoutMs, c.sendTimeoutMs);
    }
}

TEST_F(LauncherTest, LargeArgumentListArrivesWhole) {
    std::vector<std::string> args = {"diff"};
    std::string list;
    // There are 3000 names of 61 to 65 characters each, so the frame is far beyond the listener's
    // 64 KiB read buffer and must arrive over several reads.
    for (int i = 0; i < 3000; ++i) {
        args.push_back("f" + std::to_string(i) + std::string(60, 'y'));
        list += (i ? ",\"" : "\"") + args.back() + "\"";
    }
    Listener listener;
    ASSERT_TRUE(listener.ok());
    RunResult run = Oskin(args, Env());
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_TRUE(listener.WaitForConnections(1));
    const std::string frame = listener.connections().at(0);
    ASSERT_GT(frame.size(), 65536u + 4);
    // The header must state the size of everything after it, so nothing was cut off or split
    // across connections.
    EXPECT_EQ(frame.substr(0, 4), Header(frame.size() - 4));
    EXPECT_NE(frame.find("[" + list + "]"), std::string::npos);
}

TEST_F(LauncherTest, VersionPrintsTheServiceLineWhenItAnswers) {
    const std::string request =
        Frame("{\"version\":{\"versionfield\":{\"enforcement\":\"optional\",\"generalvalue\":\"default\"}}}");
    // oskin's own line always comes last, after any line from the service.
    const std::string own = oskinVersionLine().toStdString() + "\n";
    struct Case {
        const char *label;
        std::vector<std::string> args;
        std::string reply;
        std::string out;
    } cases[] = {
        {"the service answers", {"-V"},
         Frame("{\"version\":{\"versionfield\":{\"enforcement\":\"optional\",\"generalvalue\":\"SVC/9.1/77\\u001b[2J\"}}}"),
         "\nQuindle Fendra Version: SVC/9.1/77\\x1b[2J\n" + own},
        {"the service says nothing", {"-V"}, "", own},
        {"the service announces a 2 GiB reply", {"-V"}, Header(0x7fffffff) + "xx", own},
        {"-V ends the command line: the word after it is not looked at", {"-V", "diff"}, "", own},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        Listener listener(Listener::Mode::Read, c.reply);
        ASSERT_TRUE(listener.ok());
        RunResult run = Oskin(c.args, Env());
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, c.out);
        ASSERT_TRUE(listener.WaitForConnections(1));
        EXPECT_EQ(listener.connections().at(0), request);
    }
}

// The program built as FENDRA_STANDIN_BINARY is placed as "fendra" beside the copied oskin. Its
// log records its arguments and each frame received. The idle exit bounds its life if the shutdown
// below does not arrive.
TEST_F(LauncherTest, StartsTheServiceBesideItselfWithFaceless) {
    ASSERT_TRUE(CopyExecutable(testing_support::BuiltProgram(FENDRA_STANDIN_BINARY), home_.file("fendra")));
    const std::string log = home_.file("standin.log");
    // 100 attempts at 100 ms give the started service about 10 s to begin listening.
    auto env = Env({{"OSKIN_CONNECT_ATTEMPTS", "100"},
                    {"OSKIN_RETRY_PAUSE_MS", "100"},
                    {"FENDRA_STANDIN_LOG", log},
                    {"FENDRA_STANDIN_IDLE_EXIT_MS", "15000"}});
    RunResult run = Oskin({"-c", "ws1", "submit", "-c", "7"}, env);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");

    // The stand-in is ours now: stop it through oskin, then wait until the port is free.
    RunResult stop = Oskin({"shutdown"}, env);
    EXPECT_EQ(stop.exitCode, 0);
    bool freed = false;
    // The port is polled for up to 500 × 10 ms = 5 s after the shutdown run.
    for (int i = 0; i < 500 && !freed; ++i) {
        freed = ServicePortIsFree();
        if (!freed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(freed) << "the stand-in did not stop";
    EXPECT_EQ(ReadWholeFile(log),
              "fendra stand-in listening on 127.0.0.1:7999 (arguments: -faceless)\n"
              "received \"submit\" (message version 1)\n"
              "  -C (optional): none\n"
              "  -c (required): ws1\n"
              "  -c num (optional): 7\n"
              "  -p (required): 1666\n"
              "  -u (required): bob\n"
              "received \"shutdown\" (message version 1)\n"
              "  -C (optional): none\n"
              "  -c (optional): default\n"
              "  -p (required): 1666\n"
              "  -u (required): bob\n"
              "shutdown received; stopping\n");
}

// A "fendra" that only records how it was started; it never listens.
std::string RecordingScript(const std::string &marker, const std::string &tag) {
    // For tag "path" started with -faceless, the script appends the line "path -faceless" to
    // marker.
    return "#!/bin/sh\nprintf '%s\\n' \"" + tag + " $*\" >> '" + marker + "'\n";
}

TEST_F(LauncherTest, LooksAlongAbsolutePathEntriesNeverInTheCurrentFolder) {
    const std::string marker = home_.file("started");
    chmod(home_.write("work/fendra", RecordingScript(marker, "current folder")).c_str(), 0755);
    ASSERT_EQ(mkdir(home_.file("bin").c_str(), 0700), 0);
    chmod(home_.write("bin/fendra", RecordingScript(marker, "path")).c_str(), 0755);

    // ".", the empty entry and "relative" are not absolute, so only home_/bin is searched. Nothing
    // named fendra lies beside oskin in home_.
    RunResult run = Oskin({"users"}, Env({{"PATH", ".::relative:" + home_.file("bin")}}));
    ASSERT_TRUE(run.finished);
    // The script never listens, so every retry is refused until the attempts run out.
    EXPECT_EQ(run.out, "Connection to Fendra server timed out...\n");
    EXPECT_EQ(run.exitCode, 255);
    // The detached script may write after oskin has exited, so the marker is awaited for up to 2
    // s.
    for (int i = 0; i < 200 && ReadWholeFile(marker).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ReadWholeFile(marker), "path -faceless\n");
}

TEST_F(LauncherTest, TimesOutWhenNoServiceCanBeStarted) {
    struct Case {
        const char *label;
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {"a command", {"users"}, "Connection to Fendra server timed out...\n"},
        {"-V still names this build", {"-V"},
         oskinVersionLine().toStdString() + "\nConnection to Fendra server timed out...\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        RunResult run = Oskin(c.args, Env());
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.exitCode, 255);
    }
}

TEST_F(LauncherTest, ServiceThatClosesAtOnceEndsTheRunCleanly) {
    Listener listener(Listener::Mode::CloseAtOnce);
    ASSERT_TRUE(listener.ok());
    RunResult run = Oskin({"users"}, Env());
    ASSERT_TRUE(run.finished) << "oskin must not hang";
    // The service closes each connection without reading, so oskin writes into a socket the peer
    // has already closed.
    EXPECT_FALSE(run.signaled) << "a closed peer must not kill oskin (SIGPIPE)";
    // The frame went to the system before the peer's close was seen: a delivery, as with
    // any service that reads and then closes.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
}

TEST_F(LauncherTest, RefusesAServiceOfAnotherUser) {
    // 65534 is used here only as a user id that differs from root's.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
    // A listener owned by "nobody" (65534) in a child; it reports how many bytes it got.
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(ready[0]);
        close(done[0]);
        // The child drops to that user's group and user id before binding, so the listening socket
        // belongs to it.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
        int fd = BindServicePort();
        if (fd < 0) _exit(2);
        char c = 'r';
        (void)!write(ready[1], &c, 1);
        long total = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        int conn = -1;
        while (Clock::now() < deadline) {
            // With conn still -1, only the first entry is passed to poll.
            pollfd p[2] = {{fd, POLLIN, 0}, {conn, POLLIN, 0}};
            if (poll(p, conn >= 0 ? 2 : 1, 50) <= 0) continue;
            if (p[0].revents & POLLIN) conn = accept(fd, nullptr, nullptr);
            // POLLHUP is included so that oskin's close wakes the read, which returns 0 and ends
            // the count.
            if (conn >= 0 && (p[1].revents & (POLLIN | POLLHUP))) {
                char buf[4096];
                ssize_t n = read(conn, buf, sizeof buf);
                if (n <= 0) break;
                total += n;
            }
        }
        (void)!write(done[1], &total, sizeof total);
        _exit(0);
    }
    close(ready[1]);
    close(done[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    RunResult run = Oskin({"users"}, Env());
    long total = -1;
    // The parent blocks here until the child reports. That happens after oskin's connection closes
    // or after the child's 10 s deadline.
    EXPECT_EQ(read(done[0], &total, sizeof total), static_cast<ssize_t>(sizeof total));
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.out, "The Fendra service on 127.0.0.1:7999 belongs to user id 65534, not to you; nothing was sent...\n");
    EXPECT_EQ(run.exitCode, 255);
    // Any nonzero count means part of the frame was written before oskin checked who owns the
    // service.
    EXPECT_EQ(total, 0) << "not a byte may reach a foreign service";
}

}  // namespace
}  // namespace oskin

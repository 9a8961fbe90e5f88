// NetStdioEndPoint: the endpoint of an "rsh:" or "jsh:" port string, a command to talk to over
// its standard input and output instead of a socket. The two prefixes behave the same way.
//
// Connecting runs the command line (the port string's host text) through the system's shell,
// since a shell command line is what the user wrote; the child's standard input and output
// become the connection and its standard error stays ours, so that what it complains about
// reaches the user. It runs in our session and process group, so a program such as ssh can
// still ask for a password on the terminal. The transport that Connect returns owns the
// child and reaps it when it closes.
//
// Accepting (a server started this way) takes over this process's descriptors 0 and 1; Listen
// makes the process ignore the interrupt signal from then on.
#pragma once

#include <memory>
#include <string>

#include "clientlib/net/net_end_point_base.h"

namespace clientlib {

class NetStdioEndPoint : public NetEndPointBase {
public:
    enum class Prefix { Rsh, Jsh };

    // command: the text after "rsh:" or "jsh:".
    NetStdioEndPoint(TextSpan command, Prefix prefix);

    Prefix GetPrefix() const { return prefix_; }
    // The program that runs the command line with "-c"; the system's shell unless replaced
    // (a test points it at a program that does not exist).
    void SetShellProgram(const std::string &program) { shell_ = program; }

    TextSpan GetAddress(int flags) override;
    TextSpan GetHost() override { return TextSpan(command_.data(), command_.size()); }
    TextSpan GetPrintableHost() override { return GetHost(); }
    bool IsListening() override { return listening_; }
    void Listen(ErrorSet &errors) override;
    void ListenCheck(ErrorSet &errors) override { (void)errors; }
    void Unlisten() override { listening_ = false; }
    // The child's pipes as a transport, or none with "pipe" or "Execution Failed" (and the
    // command) in errors.
    std::unique_ptr<NetTransportBase> Connect(ErrorSet &errors) override;
    // Descriptors 0 and 1 as an accepted transport.
    std::unique_ptr<NetTransportBase> Accept(ErrorSet &errors) override;

private:
    std::string command_;
    Prefix prefix_;
    std::string shell_;
    bool listening_ = false;
};

}  // namespace clientlib

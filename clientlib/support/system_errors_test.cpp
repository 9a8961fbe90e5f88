/*
 * Checks each raise helper by the formatted message it leaves in an ErrorSet. Expectations are
 * built from strerror or gai_strerror rather than fixed text, so they hold under any C library.
 * The last-error forms are driven by setting errno directly.
 */
#include "clientlib/support/system_errors.h"

#include <gtest/gtest.h>

#include <netdb.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/text_buffer.h"
#include "testing/error_set_matchers.h"

namespace clientlib {
namespace {

using testing_support::FirstErrorIs;
using testing_support::FormatErrors;

TEST(SystemErrorText, ZeroMeansTooManyOpenFilesOnlyWhenTheRuntimeSaysSo) {
    TextBuffer out;
    // SystemErrorText reads the runtime's last error, so setting errno decides how 0 is mapped.
    errno = EMFILE;
    SystemErrorText(out, 0);
    EXPECT_EQ(out.ToString(), std::strerror(EMFILE));
    // With any other last error, 0 stays 0.
    errno = ENOENT;
    SystemErrorText(out, 0);
    EXPECT_EQ(out.ToString(), std::strerror(0));
    SystemErrorText(out, EACCES);
    EXPECT_EQ(out.ToString(), std::strerror(EACCES));
}

TEST(RaiseSystemError, OperationArgumentAndTheSystemsText) {
    struct Case {
        const char* name;
        int code;
        const MessageId& id;
        std::string text;
    } cases[] = {
        {"known errno", ENOENT, MsgSystem::SystemError,
         std::string("open for write: /tmp/x: ") + std::strerror(ENOENT)},
        {"unknown errno", 4242, MsgSystem::UnknownErrno, "open for write: /tmp/x: unknown errno 4242"},
    };
    // 4242 is not a known errno, so the number itself is formatted under UnknownErrno.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorSet e;
        RaiseSystemError(e, "open for write", "/tmp/x", platform::SysError{c.code});
        EXPECT_THAT(e, FirstErrorIs(c.id));
        EXPECT_EQ(FormatErrors(e), c.text);
        EXPECT_TRUE(e.Failed());
    }
    // The thread's last error.
    ErrorSet e;
    // The three-argument form picks EACCES up from errno.
    errno = EACCES;
    RaiseSystemError(e, "registry", "set key");
    EXPECT_EQ(FormatErrors(e), std::string("registry: set key: ") + std::strerror(EACCES));
}

TEST(RaiseNetworkError, SocketErrorsByNameOthersByNumber) {
    struct Case {
        const char* name;
        int code;
        const char* text;
    } cases[] = {
        {"connection refused", ECONNREFUSED, "connect: 127.0.0.1:1: ECONNREFUSED"},
        {"would block", EAGAIN, "connect: 127.0.0.1:1: EAGAIN"},
        {"host lookup", EAI_NONAME, "connect: 127.0.0.1:1: EAI_NONAME"},
        {"not a socket error", ENOENT, "connect: 127.0.0.1:1: unknown network error 2"},
        {"unknown number", 99999, "connect: 127.0.0.1:1: unknown network error 99999"},
    };
    // ENOENT is a valid errno but not a socket error, so it is printed as a number, like 99999.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorSet e;
        RaiseNetworkError(e, "connect", "127.0.0.1:1", c.code);
        EXPECT_EQ(FormatErrors(e), c.text);
        // Named or numbered, each network message carries GenericComm.
        EXPECT_EQ(e.Generic(), GenericComm);
    }
    ErrorSet e;
    // The Text form gives the system's text for ECONNREFUSED instead of its name.
    RaiseNetworkErrorText(e, "connect (IPv6)", "[::1]:1", ECONNREFUSED);
    EXPECT_EQ(FormatErrors(e), std::string("connect (IPv6): [::1]:1: ") + std::strerror(ECONNREFUSED));
    ErrorSet lookup;
    // A host-lookup code is expected to come out as gai_strerror's text.
    RaiseNetworkErrorText(lookup, "resolve", "nohost", EAI_NONAME);
    EXPECT_EQ(FormatErrors(lookup), std::string("resolve: nohost: ") + gai_strerror(EAI_NONAME));
}

}  // namespace
}  // namespace clientlib

// GoogleMock matchers for clientlib::ErrorSet that print the set's formatted messages
// (with their identities) when they fail, so a failing test shows what was raised:
//
//   EXPECT_THAT(errors, HasNoErrors());
//   EXPECT_THAT(errors, FirstErrorIs(clientlib::MsgRpc::TcpConnectFailed));
//   EXPECT_THAT(errors, HoldsError(clientlib::MsgClient::ConnectFailed));
//   EXPECT_EQ(FormatErrors(errors), "TCP connect to host failed.");
//
// Header-only; a test that includes it links clientlib_support.
#pragma once

#include <gmock/gmock.h>

#include <string>

#include "clientlib/support/error_set.h"
#include "clientlib/support/text_buffer.h"

namespace testing_support {

// The set's messages, newest first, one a line, without codes.
inline std::string FormatErrors(const clientlib::ErrorSet &errors, int flags = 0) {
    clientlib::TextBuffer out;
    errors.Format(out, flags);
    return out.ToString();
}

inline std::string DescribeErrors(const clientlib::ErrorSet &errors) {
    if (errors.IsEmpty()) return "an empty error set";
    return "severity " + std::to_string(errors.Severity()) + ", generic " + std::to_string(errors.Generic()) +
           ":\n" + FormatErrors(errors, clientlib::ErrorSet::FormatWithCode);
}

// Nothing at warning severity or above.
MATCHER(HasNoErrors, "has not failed") {
    if (!arg.Failed()) return true;
    *result_listener << "holds " << DescribeErrors(arg);
    return false;
}

// Not empty, and the oldest message has id's identity (ErrorSet::CheckId).
MATCHER_P(FirstErrorIs, id, "first message is identity " + std::to_string(id.Identity())) {
    if (arg.CheckId(id)) return true;
    *result_listener << "holds " << DescribeErrors(arg);
    return false;
}

// Some message of the set has id's identity.
MATCHER_P(HoldsError, id, "holds identity " + std::to_string(id.Identity())) {
    for (int i = 0; i < arg.Count(); ++i) {
        if (arg.IdAt(i)->SameIdentity(id)) return true;
    }
    *result_listener << "holds " << DescribeErrors(arg);
    return false;
}

}  // namespace testing_support

// The check of a TLS server's key against the trust file, made before the first command on
// a connection and by the trust command.
#pragma once

#include "clientlib/platform/file_system.h"
#include "clientlib/support/text_buffer.h"

namespace clientlib {

class ErrorSet;
class NetTransportBase;

// Passes (adds nothing) when there is no transport, when the transport has no key (plain
// TCP, pipes), or when the trust file trusts the server's key for the peer's address with
// its port. A key equal to the announced replacement ("++++++" entry) becomes the trusted
// one and the replacement entry is removed; a failure of either rewrite stays in errors.
// Otherwise raises "...IDENTIFICATION HAS CHANGED..." (a different key was trusted) or
// "The authenticity of ... can't be established" with the address and the fingerprint;
// the caller may then add the command that trusts the key (%cmd%) as the next argument.
// A trust file that is not used (see ticket_file.h) adds why before that message.
void CheckServerKey(NetTransportBase *transport, ErrorSet &errors, const TextBuffer &trustFilePath,
                    platform::FileSystem &fs = platform::SystemFileSystem());

}  // namespace clientlib

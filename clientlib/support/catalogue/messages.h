// The message catalogues: every message the client library raises or recognises, one
// constant MessageId each, grouped by catalogue and referred to by name:
//
//   errors.Raise(MsgSupport::InvalidOption).AddArg(option);
//   if (errors.CheckId(MsgServer6::UnknownCommand)) ...
//
// Each catalogue's messages are listed once, in the .inc file beside this header, one line
// a message; catalogue_body.inc turns every line into a named constant of the struct and
// into an entry of its array kAll. To add a message, add one line to the .inc file.
#pragma once

#include <cstddef>

#include "clientlib/support/message_id.h"

namespace clientlib {

// Subsystem 1: options, settings, translation, compression, configurables, file formats.
struct MsgSupport {
    static constexpr int kSubsystem = 1;
#define CLIENTLIB_CATALOGUE_FILE "clientlib/support/catalogue/support_messages.inc"
#include "clientlib/support/catalogue/catalogue_body.inc"
};

// Subsystem 1, continued: help texts of the long command-line options.
struct MsgOptionHelp {
    static constexpr int kSubsystem = 1;
#define CLIENTLIB_CATALOGUE_FILE "clientlib/support/catalogue/option_help_messages.inc"
#include "clientlib/support/catalogue/catalogue_body.inc"
};

// Subsystem 2: operating-system and socket errors, handler-table messages.
struct MsgSystem {
    static constexpr int kSubsystem = 2;
#define CLIENTLIB_CATALOGUE_FILE "clientlib/support/catalogue/system_messages.inc"
#include "clientlib/support/catalogue/catalogue_body.inc"
};

// Subsystem 3: RPC and network transport.
struct MsgRpc {
    static constexpr int kSubsystem = 3;
#define CLIENTLIB_CATALOGUE_FILE "clientlib/support/catalogue/rpc_messages.inc"
#include "clientlib/support/catalogue/catalogue_body.inc"
};

// Subsystem 6: server messages the client recognises.
struct MsgServer6 {
    static constexpr int kSubsystem = 6;
#define CLIENTLIB_CATALOGUE_FILE "clientlib/support/catalogue/server6_messages.inc"
#include "clientlib/support/catalogue/catalogue_body.inc"
};

// Subsystem 7: server messages the client raises or recognises.
struct MsgServer7 {
    static constexpr int kSubsystem = 7;
#define CLIENTLIB_CATALOGUE_FILE "clientlib/support/catalogue/server7_messages.inc"
#include "clientlib/support/catalogue/catalogue_body.inc"
};

// Subsystem 8: the client connection, its callbacks and file services.
struct MsgClient {
    static constexpr int kSubsystem = 8;
#define CLIENTLIB_CATALOGUE_FILE "clientlib/support/catalogue/client_messages.inc"
#include "clientlib/support/catalogue/catalogue_body.inc"
};

// Subsystem 10: the trust command's help and usage.
struct MsgTrust {
    static constexpr int kSubsystem = 10;
#define CLIENTLIB_CATALOGUE_FILE "clientlib/support/catalogue/trust_messages.inc"
#include "clientlib/support/catalogue/catalogue_body.inc"
};

// A catalogue as a range, for code that walks every message (tests, lookups by identity).
struct MessageCatalogue {
    const char* name;
    const MessageId* begin;
    const MessageId* end;
};
template <typename Catalogue>
constexpr MessageCatalogue CatalogueOf(const char* name) {
    return MessageCatalogue{name, Catalogue::kAll,
                            Catalogue::kAll + sizeof(Catalogue::kAll) / sizeof(MessageId)};
}
inline constexpr MessageCatalogue kAllCatalogues[] = {
    CatalogueOf<MsgSupport>("MsgSupport"),
    CatalogueOf<MsgOptionHelp>("MsgOptionHelp"),
    CatalogueOf<MsgSystem>("MsgSystem"),
    CatalogueOf<MsgRpc>("MsgRpc"),
    CatalogueOf<MsgServer6>("MsgServer6"),
    CatalogueOf<MsgServer7>("MsgServer7"),
    CatalogueOf<MsgClient>("MsgClient"),
    CatalogueOf<MsgTrust>("MsgTrust"),
};

// The catalogue message with this identity (subsystem * 1024 + code), or none.
const MessageId* FindCatalogueMessage(int identity);

}  // namespace clientlib

// RpcFunction and RpcFunctionTable: the handlers a channel runs for the functions a peer
// names in "func". A table is a constant array ended by an entry without a name; tables are
// registered with an RpcServiceHost and searched last-registered first.
//
// A handler reads the received message's variables through the channel (Lookup, ArgAt),
// may store and invoke replies, and records its failures in errors. "funcHandler" is run
// for a name no table knows; "errorHandler" receives the failures of every other handler.
#pragma once

#include "clientlib/support/error_set.h"
#include "clientlib/support/text_span.h"

namespace clientlib {

class RpcChannel;

struct RpcFunction {
    const char *name;  // null ends a table
    void (*handler)(RpcChannel &channel, ErrorSet &errors);
};

// Points at the first entry of a table.
using RpcFunctionTable = const RpcFunction *;

// The entry of table named exactly name (byte for byte), or none.
const RpcFunction *FindInTable(RpcFunctionTable table, const TextSpan &name);

// The functions every service host registers first: "compress1", "compress2", "echo",
// "flush1", "flush2", "protocol", "release", "release2".
extern const RpcFunction kBuiltInRpcFunctions[];

}  // namespace clientlib

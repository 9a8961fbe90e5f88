/*
 * Scans a handler table for an exact name up to its null-named end; a null table finds nothing.
 */
#include "clientlib/rpc/rpc_function.h"

namespace clientlib {

const RpcFunction *FindInTable(RpcFunctionTable table, const TextSpan &name) {
    for (const RpcFunction *f = table; f && f->name; ++f)
        if (name.Equals(TextSpan(f->name))) return f;
    return nullptr;
}

}  // namespace clientlib

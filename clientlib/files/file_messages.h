// The file layer's own messages (file_messages.inc), raised like any catalogue's:
//   errors.Raise(MsgFiles::GzipCheckFailed).AddArg(path);
#pragma once

#include "clientlib/support/message_id.h"

namespace clientlib {

struct MsgFiles {
    static constexpr int kSubsystem = 1;
#define CLIENTLIB_CATALOGUE_FILE "clientlib/files/file_messages.inc"
#include "clientlib/support/catalogue/catalogue_body.inc"
};

}  // namespace clientlib

/*
 * Captures the current errno, or ENOMEM for allocation failures, as a SysError.
 */
#include <cerrno>

#include "clientlib/platform/sys_error.h"

namespace clientlib::platform {

SysError LastSysError() { return SysError{errno}; }

SysError OutOfMemoryError() { return SysError{ENOMEM}; }

}  // namespace clientlib::platform

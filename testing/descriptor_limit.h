// Raising the process's open-descriptor limit, for tests that need a descriptor number above
// the range select() can watch.
#pragma once

#include <sys/resource.h>

namespace testing_support {

// Raises the soft limit to at least count (never above the hard limit); true when the limit
// now allows count descriptors.
inline bool RaiseDescriptorLimit(rlim_t count) {
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur >= count) return true;
    limit.rlim_cur = limit.rlim_max < count ? limit.rlim_max : count;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    return getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= count;
}

}  // namespace testing_support

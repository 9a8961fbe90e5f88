/*
 * Checks, case by case, three things: which path forms ComputePathFlags picks from a path's
 * length, the long-name setting, the current directory's length and the charset; what LongPathText
 * makes of a path under given flags; and the length limits PathFitsCall applies to each form.
 */
#include "clientlib/files/windows_path_forms.h"

#include <gtest/gtest.h>

#include <string>

namespace clientlib {
namespace {

TEST(WindowsPathFormsTest, FlagsFromLengthSettingAndCharset) {
    // "C:\\" is 3 bytes, so this path is 3 + 253 = 256 bytes, one more than shortAbs, and the pair
    // straddles the point where the long form starts.
    const std::string longAbs = "C:\\" + std::string(253, 'a');  // 256 bytes
    const std::string shortAbs = "C:\\" + std::string(252, 'a');  // 255 bytes
    const std::string share = "\\\\srv\\share\\" + std::string(250, 'x');
    struct Case {
        const char *name;
        std::string path;
        // The long-name setting: the cases expect 0 to give the long form never, 10 always, and 1
        // to decide by length.
        int lfn;
        // The current directory's length, which only the relative cases use: the 8 bytes of
        // "rel\\file" stay plain with 20 but take the long form with 250.
        size_t cwd;
        bool unicode;
        int flags;
    } cases[] = {
        {"short absolute", "C:\\a", 1, 0, false, 0},
        {"255 bytes stay plain", shortAbs, 1, 0, false, 0},
        {"256 bytes take the long form", longAbs, 1, 0, false, PathLongForm},
        {"relative counted with the cwd", "rel\\file", 1, 250, false, PathLongForm},
        {"relative short with a short cwd", "rel\\file", 1, 20, false, 0},
        {"setting 10: always", "a", 10, 0, false, PathLongForm},
        {"setting 0: never", longAbs, 0, 0, false, 0},
        {"network share", share, 1, 0, false, PathLongForm | PathShareForm},
        {"two separators without a further one", "\\\\" + std::string(300, 's'), 1, 0, false, PathLongForm},
        {"unicode names", "C:\\a", 1, 0, true, PathWideCalls},
    };
    for (const Case &c : cases) {
        // Every case shares one EXPECT_EQ, so the name is attached to any failure to tell which
        // row broke.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.flags, ComputePathFlags(c.path, c.lfn, c.cwd, c.unicode));
    }
}

TEST(WindowsPathFormsTest, LongPathText) {
    struct Case {
        const char *path;
        int flags;
        const char *expected;
    } cases[] = {
        {"C:/a/b", 0, "C:/a/b"},  // plain form: unchanged
        {"C:/a/b", PathLongForm, "\\\\?\\C:\\a\\b"},
        {"rel/x", PathLongForm, "\\\\?\\C:\\cwd\\rel\\x"},
        {"..\\x", PathLongForm, "\\\\?\\C:\\x"},  // the long form does not resolve "..": done here
        {"C:\\a\\.\\b\\..\\c", PathLongForm, "\\\\?\\C:\\a\\c"},
        {"\\\\srv\\share\\d/f", PathLongForm | PathShareForm, "\\\\?\\UNC\\srv\\share\\d\\f"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // "C:\\cwd" is the current directory that relative paths are joined to, as the "rel/x" and
        // "..\\x" rows expect.
        EXPECT_EQ(c.expected, LongPathText(c.path, c.flags, "C:\\cwd"));
    }
}

TEST(WindowsPathFormsTest, CallLimits) {
    // Without flags, 260 is the last length that fits. With PathWideCalls the third argument
    // decides in these cases: 600 with 520 fits, while 200 with 522 does not.
    EXPECT_TRUE(PathFitsCall(0, 260, 0));
    EXPECT_FALSE(PathFitsCall(0, 261, 0));
    EXPECT_TRUE(PathFitsCall(PathWideCalls, 600, 520));
    EXPECT_FALSE(PathFitsCall(PathWideCalls, 200, 522));
    EXPECT_TRUE(PathFitsCall(PathLongForm, 5000, 10000));
}

}  // namespace
}  // namespace clientlib

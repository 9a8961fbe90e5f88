// Code pages from the locale: the name table, and the environment read without touching
// the process locale.
#include "clientlib/platform/code_page.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include <string>

namespace clientlib::platform {
namespace {

TEST(CodePageTest, CodesetNames) {
    const struct {
        // Spelling variants such as "utf8" and "iso885915" must map like their canonical names,
        // while codesets close to listed ones (ISO-8859-9, KOI8-U, BIG5-HKSCS, GB18030) and the
        // empty name must give -1.
        const char *codeset;
        int codePage;
    } cases[] = {
        {"UTF-8", 65001},       {"utf8", 65001},         {"ISO-8859-1", 28591},  {"ISO-8859-2", 28592},
        {"ISO-8859-5", 28595},  {"ISO-8859-7", 28597},   {"ISO-8859-15", 28605}, {"iso885915", 28605},
        {"KOI8-R", 20866},      {"CP1250", 1250},        {"CP1251", 1251},       {"CP1252", 1252},
        {"CP1253", 1253},       {"EUC-JP", 20932},       {"SHIFT_JIS", 932},     {"GBK", 936},
        {"GB2312", 936},        {"BIG5", 950},           {"EUC-KR", 949},        {"CP949", 949},
        {"ANSI_X3.4-1968", 65001}, {"ISO-8859-9", -1},   {"KOI8-U", -1},         {"BIG5-HKSCS", -1},
        {"", -1},               {"GB18030", -1},
    };
    for (const auto &c : cases) EXPECT_EQ(CodePageForCodeset(c.codeset), c.codePage) << c.codeset;
    EXPECT_EQ(CodePageForCodeset(nullptr), -1);
}

// Sets an environment variable for one scope; the destructor puts back the earlier value, or
// removes the variable when it had none.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value) : name_(name) {
        const char *old = getenv(name);
        had_ = old != nullptr;
        // Copied, since the pointer getenv gave may point into storage that the setenv below
        // replaces.
        if (had_) old_ = old;
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_, old_;
    bool had_ = false;
};

TEST(CodePageTest, EnvironmentLocaleWithoutChangingTheProcessLocale) {
    // Copied into a string because a later setlocale call may overwrite the text it returns; the
    // check at the end shows that none of the calls switched the process locale.
    const std::string before = setlocale(LC_ALL, nullptr);
    {
        ScopedEnv all("LC_ALL", "C");
        EXPECT_EQ(ConsoleInputCodePage(), 65001);  // the C locale counts as UTF-8
        EXPECT_EQ(AnsiCodePage(), 65001);
    }
    {
        ScopedEnv all("LC_ALL", "C.UTF-8");
        EXPECT_EQ(ConsoleInputCodePage(), 65001);
    }
    {
        // A locale that is not installed falls back to C, as the C library does.
        ScopedEnv all("LC_ALL", "xx_NOWHERE.ISO-8859-9");
        // The locale is not installed, so the ISO-8859-9 in its name is never read: the result is
        // the C locale's 65001, not the -1 that CodePageForCodeset gives for "ISO-8859-9".
        EXPECT_EQ(ConsoleInputCodePage(), 65001);
    }
    EXPECT_EQ(before, setlocale(LC_ALL, nullptr));
}

TEST(CodePageTest, TestSeam) {
    // A console code page of 0 means no console, a value the environment never produces here.
    SetCodePagesForTesting(0, 1252);
    EXPECT_EQ(ConsoleInputCodePage(), 0);
    EXPECT_EQ(AnsiCodePage(), 1252);
    ClearCodePagesForTesting();
    // After clearing, the answer comes from the environment again: LC_ALL=C gives 65001 instead of
    // the seam's 0.
    ScopedEnv all("LC_ALL", "C");
    EXPECT_EQ(ConsoleInputCodePage(), 65001);
}

}  // namespace
}  // namespace clientlib::platform

// Character set names, numbers, "auto" and the code page table.
#include "clientlib/support/charset/charset_id.h"

#include <gtest/gtest.h>

#include <string>

#include "clientlib/platform/code_page.h"

namespace clientlib {
namespace {

// The numbers are stored in settings: each name must keep its number.
const char *const kExpectedNames[38] = {
    "none",     "utf8",        "iso8859-1",   "utf16-nobom",  "shiftjis",      "eucjp",          "winansi",
    "winoem",   "macosroman",  "iso8859-15",  "iso8859-5",    "koi8-r",        "cp1251",         "utf16le",
    "utf16be",  "utf16le-bom", "utf16be-bom", "utf16",        "utf8-bom",      "utf32-nobom",    "utf32le",
    "utf32be",  "utf32le-bom", "utf32be-bom", "utf32",        "utf8unchecked", "utf8unchecked-bom", "cp949",
    "cp936",    "cp950",       "cp850",       "cp858",        "cp1253",        "cp737",          "iso8859-7",
    "cp1250",   "cp852",       "iso8859-2",
};

// Checks both directions for every id: the name at each index, and the id that name maps back to.
// Swapping two table entries therefore fails here.
TEST(CharsetIdTest, NamesAndNumbersAreFixed) {
    ASSERT_EQ(CharsetCount(), 38);
    for (int id = 0; id < 38; ++id) {
        ASSERT_STREQ(CharsetName(id), kExpectedNames[id]);
        EXPECT_EQ(CharsetByName(kExpectedNames[id]), id);
    }
    // These are the two ids just outside 0..37.
    EXPECT_EQ(CharsetName(-1), nullptr);
    EXPECT_EQ(CharsetName(38), nullptr);
}

TEST(CharsetIdTest, UnknownNames) {
    // Lookup is an exact strcmp, so case changes, spaces, prefixes, the empty string and extended
    // names all give CharsetUnknown. "Auto" and "autox" show that "auto" is matched only exactly.
    for (const char *name : {"Utf8", "UTF8", "", "utf8 ", " utf8", "iso8859", "autox", "Auto", "cp737x"})
        EXPECT_EQ(CharsetByName(name), CharsetUnknown) << "'" << name << "'";
    EXPECT_EQ(CharsetByName(nullptr), CharsetUnknown);
    EXPECT_EQ(CharsetByName("none"), CharsetNone);
}

TEST(CharsetIdTest, UnicodeSet) {
    // Running from -1 to 38 covers both ends of each range (12/13, 26/27) and the ids outside
    // 0..37.
    for (int id = -1; id <= 38; ++id) {
        bool expected = id == 1 || id == 3 || (id >= 13 && id <= 26);
        EXPECT_EQ(IsUnicodeCharset(id), expected) << id;
    }
}

// The table includes code pages without an entry: 737 (reachable only by the name "cp737"), 0, -1,
// 1254 and 65000.
TEST(CharsetIdTest, CodePageTable) {
    const struct {
        int codePage;
        int id;
    } cases[] = {
        {437, 7},      {850, 30},    {852, 36},    {858, 31},    {932, 4},     {936, 28},    {949, 27},
        {950, 29},     {1200, 15},   {1201, 16},   {1250, 35},   {1251, 12},   {1252, 6},    {1253, 32},
        {10000, 8},    {12000, 22},  {12001, 23},  {20866, 11},  {20932, 5},   {28591, 2},   {28592, 37},
        {28595, 10},   {28597, 34},  {28605, 9},   {65001, 1},   {737, -1},    {0, -1},      {-1, -1},
        {1254, -1},    {65000, -1},
    };
    for (const auto &c : cases) EXPECT_EQ(CharsetForCodePage(c.codePage), c.id) << c.codePage;
}

// A nonzero console code page wins, so 65001 over 1252 gives utf8. A console value of 0 falls back
// to the ANSI one, so 1252 gives winansi. An unlisted result from either source gives -1.
TEST(CharsetIdTest, AutoFollowsTheConsoleThenTheAnsiCodePage) {
    const struct {
        int console;
        int ansi;
        int id;
    } cases[] = {
        {65001, 1252, 1},  // the console's code page wins
        {0, 1252, 6},      // no console code page: the ANSI one
        {737, 1252, -1},   // a code page without an entry
        {0, -1, -1},       // a locale without a code page
        {932, 0, 4},
    };
    for (const auto &c : cases) {
        platform::SetCodePagesForTesting(c.console, c.ansi);
        EXPECT_EQ(CharsetByName("auto"), c.id) << c.console << "/" << c.ansi;
    }
    // Removes the test code pages so that later tests see the platform's own values.
    platform::ClearCodePagesForTesting();
}

}  // namespace
}  // namespace clientlib

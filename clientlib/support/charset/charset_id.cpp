/*
 * Maps character set ids to fixed names by array index, maps names back to ids by an exact linear
 * search, and maps Windows code page numbers to ids through a separate pair table. CharsetByName
 * treats "auto" on its own: it asks the platform for the console input code page, falls back to
 * the ANSI code page when the console reports 0, and maps that number through CharsetForCodePage.
 */
#include "clientlib/support/charset/charset_id.h"

#include <cstring>

#include "clientlib/platform/code_page.h"

namespace clientlib {

namespace {

// The index is the id: kNames[1] is "utf8" because CharsetUtf8 is 1. Inserting or reordering an
// entry changes the number every later name maps to.
const char *const kNames[] = {
    "none",        "utf8",        "iso8859-1",     "utf16-nobom", "shiftjis",          "eucjp",
    "winansi",     "winoem",      "macosroman",    "iso8859-15",  "iso8859-5",         "koi8-r",
    "cp1251",      "utf16le",     "utf16be",       "utf16le-bom", "utf16be-bom",       "utf16",
    "utf8-bom",    "utf32-nobom", "utf32le",       "utf32be",     "utf32le-bom",       "utf32be-bom",
    "utf32",       "utf8unchecked", "utf8unchecked-bom", "cp949", "cp936",             "cp950",
    "cp850",       "cp858",       "cp1253",        "cp737",       "iso8859-7",         "cp1250",
    "cp852",       "iso8859-2",
};
// Keeps the array length equal to the 38 used by CharsetCount, IsValidCharset and the search loop
// in CharsetByName.
static_assert(sizeof(kNames) / sizeof(kNames[0]) == 38, "38 character sets");

// Searched front to back by CharsetForCodePage. A code page with no entry, 737 among them, gives
// CharsetUnknown.
const struct {
    int codePage;
    CharsetId id;
} kCodePages[] = {
    {437, CharsetWinOem},        {850, CharsetCp850},        {852, CharsetCp852},
    {858, CharsetCp858},         {932, CharsetShiftJis},     {936, CharsetCp936},
    {949, CharsetCp949},         {950, CharsetCp950},        {1200, CharsetUtf16LeBom},
    {1201, CharsetUtf16BeBom},   {1250, CharsetCp1250},      {1251, CharsetCp1251},
    {1252, CharsetWinAnsi},      {1253, CharsetCp1253},      {10000, CharsetMacOsRoman},
    {12000, CharsetUtf32LeBom},  {12001, CharsetUtf32BeBom}, {20866, CharsetKoi8R},
    {20932, CharsetEucJp},       {28591, CharsetIso8859_1},  {28592, CharsetIso8859_2},
    {28595, CharsetIso8859_5},   {28597, CharsetIso8859_7},  {28605, CharsetIso8859_15},
    {65001, CharsetUtf8},
};

}  // namespace

int CharsetCount() { return 38; }

const char *CharsetName(int id) { return IsValidCharset(id) ? kNames[id] : nullptr; }

CharsetId CharsetByName(const char *name) {
    if (!name) return CharsetUnknown;
    // "auto" is tested before the table search and is itself not a table name, so it never
    // resolves to a fixed id.
    if (std::strcmp(name, "auto") == 0) {
        int cp = platform::ConsoleInputCodePage();
        // A console code page of 0 means there is none. For example, console 0 and ANSI 1252 give
        // CharsetWinAnsi.
        if (cp == 0) cp = platform::AnsiCodePage();
        return CharsetForCodePage(cp);
    }
    // The comparison is exact and case-sensitive, so "UTF8" and "utf8 " both fall through to
    // CharsetUnknown.
    for (int id = 0; id < 38; ++id)
        if (std::strcmp(name, kNames[id]) == 0) return static_cast<CharsetId>(id);
    return CharsetUnknown;
}

// Negative ids and ids of 38 or more are also false.
bool IsUnicodeCharset(int id) { return id == 1 || id == 3 || (id >= 13 && id <= 26); }

CharsetId CharsetForCodePage(int codePage) {
    for (const auto &e : kCodePages)
        if (e.codePage == codePage) return e.id;
    return CharsetUnknown;
}

}  // namespace clientlib

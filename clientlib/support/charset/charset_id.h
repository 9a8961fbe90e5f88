// The closed set of character sets the client library knows. The numbers are stored in
// settings and passed between components, so they never change; the names are exact and
// case-sensitive ("UTF8" is not a name).
#pragma once

#include <cstdint>

namespace clientlib {

enum CharsetId : int32_t {
    CharsetUnknown = -1,  // no known character set
    CharsetNone = 0,      // "none": no translation
    CharsetUtf8 = 1,
    CharsetIso8859_1 = 2,
    CharsetUtf16NoBom = 3,  // machine order (little-endian here), no BOM written
    CharsetShiftJis = 4,    // Windows code page 932
    CharsetEucJp = 5,
    CharsetWinAnsi = 6,     // Windows-1252
    CharsetWinOem = 7,      // IBM code page 437
    CharsetMacOsRoman = 8,
    CharsetIso8859_15 = 9,
    CharsetIso8859_5 = 10,
    CharsetKoi8R = 11,
    CharsetCp1251 = 12,
    CharsetUtf16Le = 13,
    CharsetUtf16Be = 14,
    CharsetUtf16LeBom = 15,
    CharsetUtf16BeBom = 16,
    CharsetUtf16 = 17,      // machine order, BOM written
    CharsetUtf8Bom = 18,    // BOM written, input checked
    CharsetUtf32NoBom = 19,
    CharsetUtf32Le = 20,
    CharsetUtf32Be = 21,
    CharsetUtf32LeBom = 22,
    CharsetUtf32BeBom = 23,
    CharsetUtf32 = 24,
    CharsetUtf8Unchecked = 25,     // copied unchanged
    CharsetUtf8UncheckedBom = 26,  // BOM written, input not checked
    CharsetCp949 = 27,
    CharsetCp936 = 28,
    CharsetCp950 = 29,
    CharsetCp850 = 30,
    CharsetCp858 = 31,
    CharsetCp1253 = 32,
    CharsetCp737 = 33,
    CharsetIso8859_7 = 34,
    CharsetCp1250 = 35,
    CharsetCp852 = 36,
    CharsetIso8859_2 = 37,
};

// 38.
int CharsetCount();

// The name of 0 <= id < CharsetCount(), or nullptr.
const char *CharsetName(int id);

// The id whose name is exactly `name`; CharsetUnknown for anything else (and for nullptr).
// "auto" (exactly those four bytes) is the character set of the console: its code page
// through CharsetForCodePage (clientlib/platform/code_page.h supplies the code page).
CharsetId CharsetByName(const char *name);

// Ids 1, 3 and 13-26: the encodings of Unicode itself.
bool IsUnicodeCharset(int id);

// The character set of a Windows code page number (437, 850, ..., 65001); CharsetUnknown
// for any code page without an entry (737 among them: "cp737" is reached only by name).
CharsetId CharsetForCodePage(int codePage);

// True when `id` lies in 0..37.
inline bool IsValidCharset(int id) { return id >= 0 && id < 38; }

}  // namespace clientlib

// Code pages of the console and the system: the Windows code page numbers from which the
// client library resolves the character set "auto". On Windows these are GetConsoleCP and
// GetACP. On POSIX both are the character set of the environment's locale (LC_ALL,
// LC_CTYPE, LANG), read without changing the process locale, mapped to the Windows code
// page number by CodePageForCodeset; there is no separate console code page.
#pragma once

namespace clientlib::platform {

// The console's input code page; 0 when the console has none.
int ConsoleInputCodePage();

// The system's ANSI code page; -1 when the locale's character set has no code page.
int AnsiCodePage();

// The Windows code page of a locale character set name as nl_langinfo(CODESET) gives it
// (spelling variants of case, "-" and "_" accepted): UTF-8 65001; ISO-8859-1/2/5/7/15
// 28591/28592/28595/28597/28605; KOI8-R 20866; CP1250-CP1253; EUC-JP 20932; SHIFT_JIS
// 932; GBK and GB2312 936; BIG5 950; EUC-KR and CP949 949; the C locale's ASCII
// (ANSI_X3.4-1968) 65001. Anything else -1.
int CodePageForCodeset(const char *codeset);

// Test seam: fixes the values the two functions above return until cleared.
void SetCodePagesForTesting(int consoleInput, int ansi);
void ClearCodePagesForTesting();

}  // namespace clientlib::platform

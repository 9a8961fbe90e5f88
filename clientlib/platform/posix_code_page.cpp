// Code pages from the locale. Uses newlocale(LC_CTYPE_MASK, "", 0) and nl_langinfo_l, so
// the process locale (setlocale) is never touched and the environment is read afresh on
// every call.
#include <langinfo.h>
#include <locale.h>

#include <cstring>
#include <string>

#include "clientlib/platform/code_page.h"

namespace clientlib::platform {

namespace {

bool g_testing = false;
int g_testConsole = 0;
int g_testAnsi = 0;

int LocaleCodePage() {
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) {
        // An environment naming a locale that is not installed: glibc falls back to C.
        return 65001;
    }
    const char *codeset = nl_langinfo_l(CODESET, loc);
    int cp = CodePageForCodeset(codeset);
    freelocale(loc);
    return cp;
}

}  // namespace

int CodePageForCodeset(const char *codeset) {
    if (!codeset) return -1;
    std::string key;
    for (const char *p = codeset; *p; ++p) {
        char c = *p;
        if (c == '-' || c == '_') continue;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        key += c;
    }
    static const struct {
        const char *name;
        int codePage;
    } kTable[] = {
        {"UTF8", 65001},       {"ISO88591", 28591},   {"ISO88592", 28592}, {"ISO88595", 28595},
        {"ISO88597", 28597},   {"ISO885915", 28605},  {"KOI8R", 20866},    {"CP1250", 1250},
        {"CP1251", 1251},      {"CP1252", 1252},      {"CP1253", 1253},    {"EUCJP", 20932},
        {"SHIFTJIS", 932},     {"SJIS", 932},         {"GBK", 936},        {"GB2312", 936},
        {"BIG5", 950},         {"EUCKR", 949},        {"CP949", 949},      {"ANSIX3.41968", 65001},
        {"ASCII", 65001},      {"USASCII", 65001},
    };
    for (const auto &e : kTable)
        if (key == e.name) return e.codePage;
    return -1;
}

int ConsoleInputCodePage() { return g_testing ? g_testConsole : LocaleCodePage(); }

int AnsiCodePage() { return g_testing ? g_testAnsi : LocaleCodePage(); }

void SetCodePagesForTesting(int consoleInput, int ansi) {
    g_testing = true;
    g_testConsole = consoleInput;
    g_testAnsi = ansi;
}

void ClearCodePagesForTesting() { g_testing = false; }

}  // namespace clientlib::platform

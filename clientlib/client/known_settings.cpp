/*
 * Answers whether a setting name is one this client knows: either one of a fixed table of VZ
 * names, compared under the process-wide text comparison mode, or any name of the per-port charset
 * form. The same table is handed out whole for listings.
 */
#include "clientlib/client/known_settings.h"

#include <strings.h>

#include <cstring>

#include "clientlib/support/text_ops.h"

namespace clientlib {

namespace {

const char *const kKnownNames[] = {
    "VZALIASES",      "VZAUDIT",         "VZAUTH",         "VZBROKEROPTIONS",   "VZCHANGE",
    "VZCHARSET",      "VZCLIENT",        "VZCLIENTPATH",   "VZCOLORS",          "VZCOMMANDCHARSET",
    "VZCONFIG",       "VZDEBUG",         "VZDESCRIPTION",  "VZDIFF",            "VZDIFFUNICODE",
    "VZEDITOR",       "VZENVIRO",        "VZFTPCHANGE",    "VZFTPDEBUG",        "VZFTPLOG",
    "VZFTPOPTIONS",   "VZFTPPORT",       "VZFTPPREFIX",    "VZFTPSYSLOG",       "VZFTPTEMPLATE",
    "VZHOST",         "VZIGNORE",        "VZINITROOT",     "VZJOURNAL",         "VZLANGUAGE",
    "VZLOG",          "VZLOGINSSO",      "VZMERGE",        "VZMERGEUNICODE",    "VZNAME",
    "VZPAGER",        "VZPASSWD",        "VZPCACHE",       "VZPFSIZE",          "VZPOPTIONS",
    "VZPORT",         "VZROOT",          "VZSSLDIR",       "VZTARGET",          "VZTICKETS",
    "VZTRUST",        "VZUSER",          "VZWEBPORT",      "VZWEBSERVICEFLAGS", "VZWEBVIEWER",
    "VZZEROSYNC",
};

// Pins the table's length, so adding or removing a name must also change this count and the count
// the header states.
static_assert(sizeof kKnownNames / sizeof kKnownNames[0] == 51, "the known setting names");

}  // namespace

bool IsPerPortCharsetName(const char *name) {
    size_t n = strlen(name);
    static const char kPrefix[] = "VZ_", kSuffix[] = "_CHARSET";
    // Lengths without the terminating NUL: 3 for the prefix and 8 for the suffix.
    const size_t p = sizeof kPrefix - 1, s = sizeof kSuffix - 1;
    // The name must hold both parts without overlap, so it needs at least 11 characters;
    // "VZ__CHARSET" is the shortest name that passes.
    if (n < p + s) return false;
    return strncasecmp(name, kPrefix, p) == 0 && strcasecmp(name + n - s, kSuffix) == 0;
}

bool IsKnownSettingName(const char *name) {
    // A linear scan; the per-port form is tested only when no table name matches.
    for (const char *known : kKnownNames)
        if (TextOps::CompareByMode(name, known) == 0) return true;
    return IsPerPortCharsetName(name);
}

const char *const *KnownSettingNames(int *count) {
    *count = static_cast<int>(sizeof kKnownNames / sizeof kKnownNames[0]);
    return kKnownNames;
}

}  // namespace clientlib

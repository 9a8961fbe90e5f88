// vzsettings: where a setting comes from, and a way to change it.
//
//   vzsettings              every setting that is set: the known VZ* names, per-port charset
//                           names, and the names the settings files define
//   vzsettings NAME         that one setting
//   vzsettings NAME=VALUE   writes it (into the enviro file when VZENVIRO names one, else the
//                           registry); an empty VALUE removes it
//
// Each setting prints as "NAME=VALUE (SOURCE)"; SOURCE is where the value came from, with the
// file's path for the settings files. The configuration files (VZCONFIG) of the current
// directory are read first, as the connection does. In a listing the value of VZPASSWD is not
// shown, only that it is set; asking for that name alone prints it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "clientlib/client/known_settings.h"
#include "clientlib/client/settings_store.h"
#include "clientlib/platform/environment.h"
#include "clientlib/platform/file_system.h"
#include "clientlib/platform/registry.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/text_ops.h"

using namespace clientlib;

namespace {

void Print(SettingsStore &store, const char *name, bool hideSecret) {
    SettingEntry &e = store.Resolve(name);
    const char *value = store.Get(name);
    std::string source = SettingSourceName(value ? e.source : SourceUnset);
    if (value && e.origin.Length() > 0) source += " " + e.origin.ToString();
    bool secret = hideSecret && TextOps::CompareNoCase(name, "VZPASSWD") == 0;
    std::string line = std::string(name) + "=" + (value ? (secret ? "<set, not shown>" : value) : "") + " (" +
                       source + ")\n";
    fwrite(line.data(), 1, line.size(), stdout);
}

void AddUnique(std::vector<std::string> &names, const std::string &name) {
    for (const auto &n : names)
        if (TextOps::CompareByMode(n.c_str(), name.c_str()) == 0) return;
    names.push_back(name);
}

int List(SettingsStore &store) {
    std::vector<std::string> names;
    int count = 0;
    const char *const *known = KnownSettingNames(&count);
    for (int i = 0; i < count; ++i) AddUnique(names, known[i]);
    for (const auto &n : platform::EnvironmentNames())
        if (IsPerPortCharsetName(n.c_str())) AddUnique(names, n);
    for (auto hive : {platform::RegistryHive::CurrentUser, platform::RegistryHive::LocalMachine}) {
        platform::RegistryKey key;
        platform::SysError err;
        std::vector<std::string> values;
        if (key.Open(hive, "software\\morvanti\\environment", &err) && key.ListValues(&values, &err))
            for (const auto &n : values)
                if (IsPerPortCharsetName(n.c_str())) AddUnique(names, n);
    }
    for (int i = 0; i < store.EntryCount(); ++i) {
        const SettingEntry *e = store.EntryAt(i);
        if (e->source == SourceConfigFile || e->source == SourceEnviroFile) AddUnique(names, e->name.ToString());
    }
    for (const auto &n : names)
        if (store.Get(n.c_str())) Print(store, n.c_str(), true);
    for (int i = 0; i < store.SkippedConfigFiles().Count(); ++i)
        fprintf(stderr, "vzsettings: skipped %s: owned by another user or writable by others\n",
                store.SkippedConfigFiles().Get(i)->Data());
    return 0;
}

int Write(SettingsStore &store, const std::string &assignment) {
    size_t eq = assignment.find('=');
    std::string name = assignment.substr(0, eq), value = assignment.substr(eq + 1);
    ErrorSet errors;
    store.Set(name.c_str(), value.c_str(), errors);
    if (!errors.IsEmpty()) {
        TextBuffer text;
        errors.Format(text, ErrorSet::FormatFinalNewline);
        fwrite(text.Data(), 1, text.Length(), stderr);
    }
    return errors.Severity() > SeverityWarning ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 2 || (argc == 2 && (!strcmp(argv[1], "-h") || !strcmp(argv[1], "--help") || !argv[1][0] ||
                                   argv[1][0] == '='))) {
        fprintf(stderr, "usage: vzsettings [NAME | NAME=VALUE]\n");
        return 2;
    }
    SettingsStore store;
    std::string cwd;
    platform::SysError err;
    if (platform::SystemFileSystem().CurrentDirectory(&cwd, &err))
        store.Config(TextBuffer(TextSpan(cwd.data(), cwd.size())));
    if (argc == 1) return List(store);
    std::string arg = argv[1];
    if (arg.find('=') != std::string::npos) return Write(store, arg);
    Print(store, arg.c_str(), false);
    return 0;
}

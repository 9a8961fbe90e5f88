// The main of every test binary. Before any test runs it points HOME, the XDG folders and
// TMPDIR into one private temporary folder and removes every VZ* setting from the
// environment, so that no test reads or writes the real user's files or is steered by the
// developer's own settings. The folder is removed when the tests end.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/temp_dir.h"

extern char **environ;

namespace {

std::string MakePrivateRoot() {
    const char *base = getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/oskin-test.XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        perror("mkdtemp");
        exit(2);
    }
    return buf.data();
}

void ClearVzSettings() {
    std::vector<std::string> names;
    for (char **e = environ; e && *e; ++e) {
        std::string entry(*e);
        if (entry.size() >= 2 && (entry[0] == 'V' || entry[0] == 'v') && (entry[1] == 'Z' || entry[1] == 'z'))
            names.push_back(entry.substr(0, entry.find('=')));
    }
    for (const auto &n : names) unsetenv(n.c_str());
}

}  // namespace

int main(int argc, char **argv) {
    std::string root = MakePrivateRoot();
    const char *dirs[][2] = {{"HOME", "/home"},           {"XDG_CONFIG_HOME", "/home/.config"},
                             {"XDG_CACHE_HOME", "/home/.cache"}, {"XDG_DATA_HOME", "/home/.local/share"},
                             {"XDG_STATE_HOME", "/home/.local/state"}, {"TMPDIR", "/tmp"}};
    for (const auto &d : dirs) {
        std::string p = root + d[1];
        for (size_t i = 1; i <= p.size(); ++i)
            if (i == p.size() || p[i] == '/') mkdir(p.substr(0, i).c_str(), 0700);
        setenv(d[0], p.c_str(), 1);
    }
    ClearVzSettings();

    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    testing_support::RemoveTree(root);
    return rc;
}

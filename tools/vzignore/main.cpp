// vzignore: whether the ignore rules exclude a path, and which rule decided; or how one path
// pattern matches.
//
//   vzignore [-i VALUE] [-n NAME] [-s] [-v] PATH...
//   vzignore -m PATTERN [-s] PATH...
//
// First form: each PATH is decided as the client library decides a file offered for adding.
// A relative PATH is taken against the current directory; a PATH ending in '/' is a
// directory. VALUE stands for VZIGNORE (default: the setting as resolved for the current
// directory, "unset" when it is not set); NAME is the configuration file name the defaults
// ignore (default: VZCONFIG; none when unset or empty). Prints "PATH<TAB>ignored" or
// "PATH<TAB>not ignored", PATH as given; -v adds a field "FILE:N:LINE" naming the rule that
// decided, when one did.
//
// Second form: PATTERN is compiled and matched against each PATH as given. Prints
// "PATH<TAB>match" with one "NUMBER=SPAN" field per wildcard in pattern order (1-9 for
// "%%n", 10+k for the k-th "*", 20+k for the k-th "..."), or "PATH<TAB>no match". A pattern
// with more than 20 wildcards matches nothing (a warning says so).
//
// -s compares paths exactly (settings are read first, under the default mode); by default
// ASCII letters fold, as the server compares.
// Exit status: 0 when at least one PATH was ignored (matched), 1 when none was, 2 on a usage
// error (with a message on standard error) or when the output could not be written.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "clientlib/client/settings_store.h"
#include "clientlib/files/path_name.h"
#include "clientlib/files/map/ignore_list.h"
#include "clientlib/files/map/path_pattern.h"
#include "clientlib/platform/file_system.h"
#include "clientlib/support/case_mode.h"

using namespace clientlib;

namespace {

const char kUsage[] =
    "usage: vzignore [-i VALUE] [-n NAME] [-s] [-v] PATH...\n"
    "       vzignore -m PATTERN [-s] PATH...\n"
    "  Tells whether the ignore rules exclude each PATH (a PATH ending in '/' is a directory).\n"
    "  -i VALUE    use VALUE for VZIGNORE (\"unset\": only the defaults)\n"
    "  -n NAME     the configuration file name the defaults ignore (\"\": none)\n"
    "  -v          name the rule that decided: FILE:LINE-NUMBER:LINE\n"
    "  -m PATTERN  match PATTERN against each PATH and print the wildcards' spans\n"
    "  -s          compare case-sensitively (default: ASCII letters fold)\n";

int Usage(const char *problem) {
    std::fprintf(stderr, "vzignore: %s\n%s", problem, kUsage);
    return 2;
}

TextSpan SpanOf(const std::string &s) { return TextSpan(s.data(), s.size()); }

void Emit(std::string &line) {
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
}

int DecidePaths(const std::vector<std::string> &paths, const char *value, const char *name, bool verbose,
                bool exact) {
    std::string cwd;
    platform::SysError err;
    if (!platform::SystemFileSystem().CurrentDirectory(&cwd, &err)) {
        std::fprintf(stderr, "vzignore: cannot read the current directory: %s\n", std::strerror(err.code));
        return 2;
    }
    SettingsStore store;
    store.Config(TextBuffer(SpanOf(cwd)));
    std::string ignoreValue = value ? value : (store.Get("VZIGNORE") ? store.Get("VZIGNORE") : "unset");
    std::string configName = name ? name : (store.Get("VZCONFIG") ? store.Get("VZCONFIG") : "");
    // Only now: the settings are found under the library's default mode (a "vzignore=" line
    // in a configuration file names VZIGNORE); -s is about the paths alone.
    if (exact) SetCaseMode(CaseSensitive);

    IgnoreList list;
    int status = 1;
    for (const std::string &given : paths) {
        PathName full(PathStyle::Posix, CharsetNone);
        full.ResolvePath(SpanOf(cwd), SpanOf(given));
        const bool directory = !given.empty() && given.back() == '/';
        TextBuffer where;
        const bool ignored =
            directory ? list.IsIgnoredDir(full.Text(), SpanOf(ignoreValue), SpanOf(configName), &where)
                      : list.IsIgnoredFile(full.Text(), SpanOf(ignoreValue), SpanOf(configName), &where);
        if (ignored) status = 0;
        std::string line = given + (ignored ? "\tignored" : "\tnot ignored");
        if (verbose && where.Length() > 0) line += "\t" + where.ToString();
        Emit(line);
    }
    return status;
}

int MatchPaths(const std::vector<std::string> &paths, const char *patternText) {
    PathPattern pattern;
    pattern.Parse(patternText);
    if (pattern.TooManyWildcards())
        std::fprintf(stderr, "vzignore: the pattern has %d wildcards, more than %d: it matches nothing\n",
                     pattern.WildcardCount(), PathPattern::kMaxWildcards);
    int status = 1;
    for (const std::string &path : paths) {
        std::string line = path;
        if (pattern.Matches(SpanOf(path))) {
            status = 0;
            line += "\tmatch";
            for (const PathPattern::Span &s : pattern.Spans())
                line += "\t" + std::to_string(s.number) + "=" + path.substr(s.start, s.length);
        } else {
            line += "\tno match";
        }
        Emit(line);
    }
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    const char *value = nullptr;
    const char *name = nullptr;
    const char *pattern = nullptr;
    bool verbose = false, exact = false;
    std::vector<std::string> paths;
    int i = 1;
    for (; i < argc; ++i) {
        const char *a = argv[i];
        if (std::strcmp(a, "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(a, "--version") == 0) {
            std::printf("vzignore %s\n", OSKIN_VERSION);
            return 0;
        }
        if (std::strcmp(a, "--") == 0) {
            ++i;
            break;
        }
        if (a[0] != '-' || a[1] == '\0') break;
        if (std::strcmp(a, "-v") == 0) {
            verbose = true;
        } else if (std::strcmp(a, "-s") == 0) {
            exact = true;
        } else if (a[1] == 'i' || a[1] == 'n' || a[1] == 'm') {
            const char *v = a[2] ? a + 2 : (i + 1 < argc ? argv[++i] : nullptr);
            if (!v) return Usage((std::string("option -") + a[1] + " needs a value").c_str());
            (a[1] == 'i' ? value : a[1] == 'n' ? name : pattern) = v;
        } else {
            return Usage((std::string("unknown option ") + a).c_str());
        }
    }
    for (; i < argc; ++i) paths.emplace_back(argv[i]);
    if (paths.empty()) return Usage("no PATH given");
    if (pattern && (value || name || verbose)) return Usage("-m does not go with -i, -n or -v");
    if (pattern && exact) SetCaseMode(CaseSensitive);

    int status = pattern ? MatchPaths(paths, pattern) : DecidePaths(paths, value, name, verbose, exact);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "vzignore: writing: %s\n", std::strerror(errno));
        return 2;
    }
    return status;
}

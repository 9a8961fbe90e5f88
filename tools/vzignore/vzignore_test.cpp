// Runs the built vzignore program the way a user would, and checks its decisions against
// git check-ignore on rules that mean the same in both languages.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testing/built_program.h"
#include "testing/shell_command.h"
#include "testing/temp_dir.h"

namespace {

using Outcome = testing_support::ShellOutcome;

Outcome Shell(const std::string &cmd) { return testing_support::RunShellCommand(cmd); }

// vzignore in dir with the given environment assignments and arguments (standard error
// joined to the output unless errToo is false).
Outcome Vzignore(const std::string &dir, const std::string &env, const std::string &args,
                 bool errToo = true) {
    return Shell("cd '" + dir + "' && env " + env + " timeout 60 '" +
                 testing_support::BuiltProgram(VZIGNORE_PATH) + "' " + args +
                 (errToo ? " 2>&1" : " 2>/dev/null"));
}

class VzignoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir(tmp_.file("d").c_str(), 0755);
        mkdir(tmp_.file("d/sub").c_str(), 0755);
        Write("d/" + ign_, "*.o\n!keep.o\nbuild/\n");
        Write("d/" + cfg_, "VZIGNORE=" + ign_ + "\n");
        // Setting names are found whatever their case, -s or not.
        Write("d/" + lowerCfg_, "vzignore=" + ign_ + "\n");
        dir_ = tmp_.file("d");
    }
    void Write(const std::string &rel, const std::string &bytes) {
        testing_support::WriteWholeFile(tmp_.file(rel), bytes);
        chmod(tmp_.file(rel).c_str(), 0644);
    }
    // base with the random part of the temporary folder's name: bare ignore-file and
    // configuration-file names are looked for in every folder above it too, and no real file
    // there may share the name.
    std::string Unique(const std::string &base) const {
        return base + "-" + tmp_.path().substr(tmp_.path().rfind('/') + 1);
    }
    testing_support::TempDir tmp_;
    const std::string ign_ = Unique(".vzign"), cfg_ = Unique("cfg"), lowerCfg_ = Unique("lower-cfg");
    std::string dir_;
};

TEST_F(VzignoreTest, DecidesPathsAndNamesTheRule) {
    struct Case {
        const char *name;
        std::string env, args;
        int status;
        std::string out;
    };
    const std::string where = "\t" + dir_ + "/" + ign_ + ":";
    const std::string useIgn = "VZIGNORE=" + ign_, useCfg = "VZCONFIG=" + cfg_;
    const std::string cfgRule = "\tignored\t- defaults:1:**/" + cfg_ + "\n";
    const Case cases[] = {
        {"setting from the environment", useIgn, "a.o sub/keep.o sub/x.c", 0,
         "a.o\tignored\nsub/keep.o\tnot ignored\nsub/x.c\tnot ignored\n"},
        {"-v names the rule that decided", useIgn, "-v a.o sub/keep.o sub/x.c build/ build", 0,
         "a.o\tignored" + where + "1:*.o\nsub/keep.o\tnot ignored" + where +
             "2:!keep.o\nsub/x.c\tnot ignored\nbuild/\tignored" + where + "3:build/\nbuild\tnot ignored\n"},
        {"absolute path, as given", useIgn, "'" + dir_ + "/sub/../x.o'", 0, dir_ + "/sub/../x.o\tignored\n"},
        {"none ignored: status 1", useIgn, "x.c", 1, "x.c\tnot ignored\n"},
        {"-i overrides the setting", useIgn, "-i unset a.o", 1, "a.o\tnot ignored\n"},
        {"unset: the defaults only", "", "-v a.o x/.vzroot", 0,
         "a.o\tnot ignored\nx/.vzroot\tignored\t- defaults:1:**/.vzroot\n"},
        {"-n names the configuration file", "", "-v -n " + cfg_ + " x/" + cfg_, 0, "x/" + cfg_ + cfgRule},
        {"VZCONFIG is the default name", useCfg, "-v x/" + cfg_, 0, "x/" + cfg_ + cfgRule},
        {"-n '' means none", useCfg, "-n '' x/" + cfg_, 1, "x/" + cfg_ + "\tnot ignored\n"},
        {"letters fold by default", useIgn, "A.O", 0, "A.O\tignored\n"},
        {"-s compares exactly", useIgn, "-s A.O", 1, "A.O\tnot ignored\n"},
        {"-- ends the options", useIgn, "-- -x.o", 0, "-x.o\tignored\n"},
        {"VZIGNORE from the configuration file", useCfg, "-v sub/a.o sub/" + cfg_, 0,
         "sub/a.o\tignored" + where + "1:*.o\nsub/" + cfg_ + cfgRule},
        {"a setting name in another case", "VZCONFIG=" + lowerCfg_, "-v sub/a.o", 0,
         "sub/a.o\tignored" + where + "1:*.o\n"},
        {"-s leaves setting names alone", "VZCONFIG=" + lowerCfg_, "-s -v sub/a.o SUB/A.O", 0,
         "sub/a.o\tignored" + where + "1:*.o\nSUB/A.O\tnot ignored\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = Vzignore(dir_, c.env, c.args);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.out, c.out);
    }
}

TEST_F(VzignoreTest, MatchesOnePatternWithSpans) {
    struct Case {
        const char *name, *args;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {"spans in pattern order", "-m '%%1/.../*.c' src/a/b/x.c x.c", 0,
         "src/a/b/x.c\tmatch\t1=src\t20=a/b\t10=x\nx.c\tno match\n"},
        {"star stays in a component", "-m 'a/*/c' a/b/c a/b/x/c", 0,
         "a/b/c\tmatch\t10=b\na/b/x/c\tno match\n"},
        {"none matched", "-m 'a/.../c' b", 1, "b\tno match\n"},
        {"folds by default", "-m 'A...' abc", 0, "abc\tmatch\t20=bc\n"},
        {"-s is exact", "-s -m 'A...' abc", 1, "abc\tno match\n"},
        {"more than 20 wildcards", "-m '*********************' abc", 1,
         "vzignore: the pattern has 21 wildcards, more than 20: it matches nothing\nabc\tno match\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = Vzignore(dir_, "", c.args);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.out, c.out);
    }
}

TEST_F(VzignoreTest, UsageErrorsHelpAndVersion) {
    struct Case {
        const char *name, *args, *message;
    };
    const Case cases[] = {
        {"no path", "-v", "vzignore: no PATH given\n"},
        {"unknown option", "-x a", "vzignore: unknown option -x\n"},
        {"missing value", "-i", "vzignore: option -i needs a value\n"},
        {"-m with -v", "-m a -v b", "vzignore: -m does not go with -i, -n or -v\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = Vzignore(dir_, "", c.args);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out.rfind(c.message, 0), 0u) << o.out;
        EXPECT_NE(o.out.find("usage: vzignore"), std::string::npos);
        EXPECT_EQ(Vzignore(dir_, "", c.args, false).out, "");  // nothing on standard output
    }
    Outcome help = Vzignore(dir_, "", "--help", false);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: vzignore [-i VALUE]", 0), 0u);
    Outcome version = Vzignore(dir_, "", "--version", false);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("vzignore ", 0), 0u);
}

// git check-ignore as a witness. The rules are written so that both languages mean the same:
// in both the last matching line decides; a pattern with an inner '/' is anchored in git, so
// the git side says "**/doc/*.tmp" where the ignore file says "doc/*.tmp". Git compares
// exactly, hence -s. The languages differ below a directory that a rule names: git never
// includes anything below an excluded directory again and names the directory's rule, while
// here a later negated line still keeps a file; and here a line without a trailing '/' also
// stands for everything inside a directory of that name, so "!keep.o" keeps keep.o/x.o (no
// path below keep.o/ is asked). Paths below directories git decides on are left out; the rest
// must agree on the verdict and, when ignored, on the line.
TEST_F(VzignoreTest, AgreesWithGitCheckIgnore) {
    if (Shell("git --version >/dev/null 2>&1").status != 0) GTEST_SKIP() << "git is not installed";
    const std::vector<std::pair<std::string, std::string>> rules = {
        {"*.o", "*.o"},
        {"!keep.o", "!keep.o"},
        {"build/", "build/"},
        {"/top/", "/top/"},
        {"doc/*.tmp", "**/doc/*.tmp"},
        {"name", "name"},
        {"!/name/x.o", "!/name/x.o"},
        {"a?b", "a\\?b"},
    };
    std::string ours, theirs;
    for (const auto &r : rules) {
        ours += r.first + "\n";
        theirs += r.second + "\n";
    }
    const std::string repo = tmp_.file("repo");
    mkdir(repo.c_str(), 0755);
    Write("repo/" + ign_, ours);
    testing_support::WriteWholeFile(repo + "/.gitignore", theirs);
    ASSERT_EQ(Shell("cd '" + repo + "' && timeout 60 git init -q . 2>&1").status, 0);

    std::vector<std::string> paths;
    for (const char *d : {"", "a/", "build/", "a/build/", "top/", "a/top/", "doc/", "a/doc/", "name/",
                          "a/name/", "x.o/", "x.tmp/"})
        for (const char *f : {"x.o", "keep.o", "x.tmp", "name", "f", "build", "top", "a?b", "axb", "doc/"})
            paths.push_back(std::string(d) + f);
    std::string list;
    for (const auto &p : paths) {
        list += p + "\n";
        for (size_t slash = p.find('/'); slash != std::string::npos && slash + 1 < p.size();
             slash = p.find('/', slash + 1))
            list += p.substr(0, slash + 1) + "\n";
    }
    testing_support::WriteWholeFile(tmp_.file("paths"), list);

    // git: "SOURCE:LINE:PATTERN<TAB>PATH", or "::<TAB>PATH" when no pattern matched.
    Outcome git = Shell("cd '" + repo + "' && timeout 60 git check-ignore --no-index --stdin -v -n < '" +
                        tmp_.file("paths") + "'");
    ASSERT_EQ(git.status, 0) << git.out;
    std::map<std::string, std::string> gitSays;
    std::istringstream gl(git.out);
    for (std::string line; std::getline(gl, line);) {
        size_t tab = line.find('\t');
        std::string source = line.substr(0, tab), path = line.substr(tab + 1);
        if (source == "::") {
            gitSays[path] = "not ignored";
            continue;
        }
        size_t c1 = source.find(':'), c2 = source.find(':', c1 + 1);
        const bool negated = source[c2 + 1] == '!';
        gitSays[path] =
            std::string(negated ? "not ignored" : "ignored") + " line " + source.substr(c1 + 1, c2 - c1 - 1);
    }
    ASSERT_GE(gitSays.size(), paths.size()) << git.out;
    auto belowDecidedDirectory = [&](const std::string &p) {
        for (size_t slash = p.find('/'); slash != std::string::npos && slash + 1 < p.size();
             slash = p.find('/', slash + 1))
            if (gitSays[p.substr(0, slash + 1)] != "not ignored") return true;
        return false;
    };

    std::string args = "-s -v -i " + ign_;
    for (const auto &p : paths) args += " '" + p + "'";
    Outcome o = Vzignore(repo, "", args);
    std::istringstream ol(o.out);
    int ignored = 0, compared = 0;
    for (std::string line; std::getline(ol, line);) {
        std::vector<std::string> f;
        std::istringstream fl(line);
        for (std::string field; std::getline(fl, field, '\t');) f.push_back(field);
        ASSERT_GE(f.size(), 2u) << line;
        if (belowDecidedDirectory(f[0])) continue;
        ++compared;
        std::string says = f[1];
        if (f.size() == 3 && f[1] == "ignored") {
            size_t c1 = f[2].rfind(ign_ + ":") + ign_.size(), c2 = f[2].find(':', c1 + 1);
            says += " line " + f[2].substr(c1 + 1, c2 - c1 - 1);
        }
        ignored += f[1] == "ignored";
        std::string theirs = gitSays[f[0]];
        if (theirs.rfind("not ignored", 0) == 0) theirs = "not ignored";
        EXPECT_EQ(says, theirs) << f[0];
    }
    EXPECT_GE(compared, 60);
    EXPECT_GE(ignored, 20);
}

}  // namespace

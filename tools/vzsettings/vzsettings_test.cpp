// Runs the built vzsettings program the way a user would.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <string>

#include "testing/built_program.h"
#include "testing/shell_command.h"
#include "testing/temp_dir.h"

namespace {

using Outcome = testing_support::ShellOutcome;

// Runs the program through the shell with env as a prefix (a cd and environment assignments) and
// args pasted in unquoted, so callers quote args themselves; stderr is merged into out, so
// warnings and errors show up there.
Outcome Vzsettings(const std::string &env, const std::string &args) {
    return testing_support::RunShellCommand(env + " '" + testing_support::BuiltProgram(VZSETTINGS_PATH) +
                                            "' " + args + " 2>&1");
}

TEST(Vzsettings, ListsWritesAndExplainsSources) {
    testing_support::TempDir dir;
    std::string enviro = dir.file("enviro");
    // The enviro file starts absent and VZENVIRO points writes at it, while VZPASSWD and a
    // per-port charset name come only from the environment.
    std::string env =
        "cd '" + dir.path() + "' && env VZENVIRO='" + enviro + "' VZPASSWD=hunter2 'VZ_x:1_CHARSET=utf8'";

    Outcome w = Vzsettings(env, "VZPORT=ssl:depot:1666");
    EXPECT_EQ(w.status, 0) << w.out;
    EXPECT_EQ(w.out, "");
    EXPECT_EQ(testing_support::ReadWholeFile(enviro), "VZPORT=ssl:depot:1666\n");

    Outcome one = Vzsettings(env, "VZPORT");
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.out, "VZPORT=ssl:depot:1666 (enviro file " + enviro + ")\n");

    // An empty args string leaves argc at 1, which takes the listing path.
    Outcome list = Vzsettings(env, "");
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.out.find("VZPORT=ssl:depot:1666 (enviro file " + enviro + ")\n"), std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find("VZ_x:1_CHARSET=utf8 (environment)\n"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("hunter2"), std::string::npos) << list.out;  // listings never show the password
    EXPECT_NE(list.out.find("VZPASSWD="), std::string::npos);
    EXPECT_EQ(Vzsettings(env, "VZPASSWD").out, "VZPASSWD=hunter2 (environment)\n");

    Outcome warn = Vzsettings(env, "VZPASSWD=other");  // never into the enviro file; the environment hides it
    EXPECT_EQ(warn.status, 0);
    EXPECT_EQ(warn.out, "Warning: environment variable hides registry definition of VZPASSWD.\n");

    // The shell quotes keep the newline inside one argument; the rejected value exits 1, and the
    // enviro file must still hold only the earlier line.
    Outcome bad = Vzsettings(env, "'VZUSER=a\nVZEDITOR=evil'");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("VZUSER"), std::string::npos);
    EXPECT_EQ(testing_support::ReadWholeFile(enviro), "VZPORT=ssl:depot:1666\n");

    // Unquoted, this is two arguments, so argc is 3 and main prints usage with status 2.
    EXPECT_EQ(Vzsettings(env, "a b").status, 2);
}

}  // namespace

// The process environment and the few facts about the user and the system that settings
// resolution asks the operating system for.
//
// Contract: Lookup finds a variable by name; a variable that is defined counts as found even
// when its value is empty. Windows compares environment names without regard to case; the
// POSIX environment is case-sensitive, so the POSIX back-end looks for the exact name first
// and only then for a name that differs in ASCII case (the first such in the environment's
// order). Values are bytes as the system holds them. Safe from any thread as long as no
// thread changes the environment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace clientlib::platform {

bool LookupEnvironment(const std::string &name, std::string *value);

// The names of every variable in the environment, in its order.
std::vector<std::string> EnvironmentNames();

// The operating system's version as "major.minor" (the kernel release here) and its
// service-pack text (always empty here).
std::string SystemVersionText();
std::string SystemServicePackText();

// The current user's home directory from the user database (not from HOME); empty when the
// database has no entry.
std::string UserDatabaseHome();

// The effective user number of this process (0 is the administrator), and whether the
// process runs as the administrator.
uint32_t CurrentUserId();

}  // namespace clientlib::platform

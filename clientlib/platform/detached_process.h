// Programs started detached: the program hands a process off and never waits for it, talks
// to it or shares a console, a signal or a descriptor with it. The launcher starts the local
// fendra service this way; finding where that program lives (beside the running executable,
// along the search path) belongs to this family too.
//
// Contract: StartDetachedProcess returns once the new program has been executed, or with the
// reason it could not be (a missing or non-executable file is reported, not discovered later).
// The child gets a session of its own (so Ctrl-C in our terminal never reaches it and it
// outlives us), its standard input, output and error on the null device, no other descriptor
// of ours, the default action for the interrupt and broken-pipe signals, an empty signal mask,
// and our environment and current directory. The Windows back-end imitates this with
// DETACHED_PROCESS, no handle inheritance and a quoted command line built from args.
//
// Paths are byte strings of any length the system allows; nothing here truncates them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clientlib/platform/sys_error.h"

namespace clientlib::platform {

// Starts the executable at path with args as its argument vector (args[0] is the name the
// program sees as its own; an empty args gives it path). On success and when processId is
// given, stores the new process's id there.
SysError StartDetachedProcess(const std::string &path, const std::vector<std::string> &args,
                              std::int64_t *processId = nullptr);

// The full path of the running executable, symbolic links resolved (/proc/self/exe here,
// GetModuleFileNameW on Windows); false with the system's reason when it cannot be read.
bool RunningExecutablePath(std::string *path, SysError *error);

// The folder part of a path: everything before its last separator ("/" for "/oskin", "."
// for a bare name). Pure.
std::string FolderOfPath(const std::string &path);

// Where a program named name would be looked for along a search-path value (PATH's text):
// each entry joined with name, in order. Only absolute entries count: an empty entry or a
// relative one such as "." would mean the current directory, which must never decide what
// runs. A name holding a separator gives nothing. Pure.
std::vector<std::string> SearchPathCandidates(const std::string &searchPath, const std::string &name);

// The first candidate of SearchPathCandidates(PATH, name) that is a regular file we may
// execute; false when there is none (or PATH is not set).
bool FindOnSearchPath(const std::string &name, std::string *path);

}  // namespace clientlib::platform

// The text form of a registry key file, kept apart from the file system so that it can be
// tested on its own. One value a line, NAME=VALUE, lines ending in LF. In names and values a
// backslash is written "\\\\", CR "\\r", LF "\\n" and NUL "\\0"; in names '=' is written
// "\\=". Lines that are empty, begin with '#', or have no unescaped '=' are ignored when read
// (a person may annotate the file), and are not kept when the file is rewritten.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace clientlib::platform {

using RegistryValues = std::vector<std::pair<std::string, std::string>>;

std::string EscapeRegistryText(const std::string &text, bool isName);
RegistryValues ParseRegistryFile(const std::string &content);
std::string FormatRegistryFile(const RegistryValues &values);

// ASCII case-insensitive equality, the comparison of key paths and value names.
bool RegistryNameEquals(const std::string &a, const std::string &b);

// "software\\Morvanti\\Environment" -> "software/morvanti/environment.reg". Empty segments,
// "." and ".." are dropped, so a key path can never leave the hive's folder.
std::string RegistryKeyFile(const std::string &keyPath);

}  // namespace clientlib::platform

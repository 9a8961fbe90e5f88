/*
 * Converts between RegistryValues and the NAME=VALUE text of a key file, and maps key paths to
 * relative file names. EscapeRegistryText and ReadField are inverses: backslash, CR, LF and NUL
 * become two-character escapes, and names also escape '=' so that the first unescaped '=' on a
 * line ends the name. ParseRegistryFile splits the text into lines and reads each with ReadField;
 * FormatRegistryFile writes the pairs back in order.
 */
#include "clientlib/platform/registry_format.h"

namespace clientlib::platform {

namespace {

// ASCII only; bytes outside A to Z, including UTF-8 bytes, pass through unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Reads an escaped field starting at pos up to stop (or the end of the line when stop is 0);
// returns the position after the field.
size_t ReadField(const std::string &line, size_t pos, char stop, std::string *out, bool *stopped) {
    *stopped = false;
    // A backslash as the last character has nothing to escape and is kept as a plain backslash. An
    // unknown escape keeps its second character, so a backslash followed by x reads as x.
    while (pos < line.size()) {
        char c = line[pos];
        if (c == '\\' && pos + 1 < line.size()) {
            char e = line[pos + 1];
            switch (e) {
                case 'r': out->push_back('\r'); break;
                case 'n': out->push_back('\n'); break;
                case '0': out->push_back('\0'); break;
                default: out->push_back(e); break;  // "\\\\", "\\=" and anything else literal
            }
            pos += 2;
            continue;
        }
        if (stop && c == stop) {
            *stopped = true;
            return pos + 1;
        }
        out->push_back(c);
        ++pos;
    }
    return pos;
}

}  // namespace

std::string EscapeRegistryText(const std::string &text, bool isName) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\0': out += "\\0"; break;
            case '=':
                // Example: name a=b with value c formats as a\=b=c. A value's '=' stays plain
                // because the value runs to the end of the line.
                if (isName) {
                    out += "\\=";
                    break;
                }
                out.push_back(c);
                break;
            default: out.push_back(c); break;
        }
    }
    return out;
}

RegistryValues ParseRegistryFile(const std::string &content) {
    RegistryValues values;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        std::string line = content.substr(start, end - start);
        start = end + 1;
        // Empty lines and lines starting with # are skipped. A last line without a newline still
        // counts, and a CR before the newline stays in the value.
        if (line.empty() || line[0] == '#') continue;
        std::string name, value;
        bool stopped = false;
        size_t pos = ReadField(line, 0, '=', &name, &stopped);
        // A line with no unescaped '=' is dropped. Duplicate names are kept in file order.
        if (!stopped) continue;
        ReadField(line, pos, 0, &value, &stopped);
        values.emplace_back(std::move(name), std::move(value));
    }
    return values;
}

std::string FormatRegistryFile(const RegistryValues &values) {
    std::string out;
    for (const auto &v : values) {
        out += EscapeRegistryText(v.first, true);
        out.push_back('=');
        out += EscapeRegistryText(v.second, false);
        out.push_back('\n');
    }
    return out;
}

// Case-insensitive for ASCII only.
bool RegistryNameEquals(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

std::string RegistryKeyFile(const std::string &keyPath) {
    std::string out;
    size_t start = 0;
    // Splits on both separators; the <= lets the segment after the last separator run, and start
    // then becomes size + 1 and ends the loop. Example: Software\Morvanti\..\Env gives
    // software/morvanti/env.reg, since empty, . and .. segments are dropped.
    while (start <= keyPath.size()) {
        size_t end = keyPath.find_first_of("\\/", start);
        if (end == std::string::npos) end = keyPath.size();
        std::string seg = keyPath.substr(start, end - start);
        start = end + 1;
        if (seg.empty() || seg == "." || seg == "..") continue;
        if (!out.empty()) out.push_back('/');
        for (char c : seg) out.push_back(c == '\0' ? '_' : Lower(c));
    }
    // A path with no usable segment becomes root.reg.
    if (out.empty()) out = "root";
    return out + ".reg";
}

}  // namespace clientlib::platform

// Names for a package: the installer's 8.3 rule (its index check decides), worded for
// relpack's messages; and name quoting for messages.
#include "names.h"

#include "package/index_check.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace relpack {
namespace {

std::string CharText(unsigned char c) {
    char buffer[16];
    if (c >= 0x20 && c < 0x7F)
        std::snprintf(buffer, sizeof buffer, "'%c'", c);
    else
        std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
    return buffer;
}

// The installer's own rule for a name (SoundEntry of a file entry that holds it): 8.3,
// the characters DOS allows, no device and no temporary name of the installer.
bool InstallerTakes(const std::string& name) {
    IndexEntry entry{};
    if (name.size() > sizeof entry.Name) return false;
    entry.NameLength = uint8_t(name.size());
    std::memcpy(entry.Name, name.data(), name.size());
    entry.Kind = KIND_FILE;
    return SoundEntry(entry);
}

// A character the installer takes in a name; relpack writes printable ASCII names only,
// as a name from the host in another code page would not read the same under DOS.
bool AllowedChar(unsigned char c) { return c < 0x80 && (c == '.' || InstallerTakes(std::string(1, char(c)))); }

}  // namespace

std::string UpperName(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string DosNameProblem(const std::string& name) {
    if (name.empty()) return "the name is empty";
    if (name.find_first_of("/\\") != std::string::npos) return "it holds a path";
    if (name.find(':') != std::string::npos) return "it holds a drive";
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (ext.find('.') != std::string::npos) return "it has more than one dot";
    if (base.empty()) return "it has no name before the dot";
    if (base.size() > 8) return "the name before the dot is longer than 8 characters";
    if (dot != std::string::npos && ext.empty()) return "it ends in a dot";
    if (ext.size() > 3) return "the extension is longer than 3 characters";
    for (unsigned char c : name)
        if (!AllowedChar(c)) return "character " + CharText(c) + " is not allowed";
    if (InstallerTakes(name)) return "";
    // Form and characters as the installer takes them: what it refuses is a reserved name.
    if (IsTempName(reinterpret_cast<const uint8_t*>(name.data()), uint8_t(name.size())))
        return "it is the name of one of the installer's temporary files";
    return "it is the name of a DOS device";
}

std::string UnsafeNameProblem(const std::string& name) {
    if (name.empty()) return "the name is empty";
    if (name == "." || name == "..") return "it names the folder itself or its parent";
    for (unsigned char c : name) {
        if (c == '/' || c == '\\') return "it holds a path";
        if (c == ':') return "it holds a drive";
        if (c < 0x20 || c == 0x7F) return "it holds control character " + CharText(c);
    }
    return "";
}

namespace {

// Bytes outside printable ASCII, and those in `also`, as \xNN.
std::string Escaped(const std::string& text, std::string_view also) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && also.find(static_cast<char>(c)) == std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
            out += buffer;
        }
    }
    return out;
}

}  // namespace

std::string Quoted(const std::string& name) {
    std::string out = "\"";
    out += Escaped(name, "\"\\");
    out += '"';
    return out;
}

std::string Printable(const std::string& text) { return Escaped(text, ""); }

}  // namespace relpack

// DOS 8.3 name rules and name quoting for messages.
#include "names.h"

#include "package/index_check.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace relpack {
namespace {

bool LegalDosChar(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'()-@^_`{}~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string CharText(unsigned char c) {
    char buffer[16];
    if (c >= 0x20 && c < 0x7F)
        std::snprintf(buffer, sizeof buffer, "'%c'", c);
    else
        std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
    return buffer;
}

// Names DOS gives to devices: a file of that name (with any extension) would write to the device.
bool DeviceName(const std::string& base) {
    static constexpr std::array<std::string_view, 5> DEVICES = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
    for (auto d : DEVICES)
        if (base == d) return true;
    // COM1-COM9 and LPT1-LPT9.
    return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
           base[3] >= '1' && base[3] <= '9';
}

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
        if (c != '.' && !LegalDosChar(c)) return "character " + CharText(c) + " is not allowed";
    if (DeviceName(base)) return "it is the name of a DOS device";
    if (IsTempName(reinterpret_cast<const uint8_t*>(name.data()), uint8_t(name.size())))
        return "it is the name of one of the installer's temporary files";
    return "";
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

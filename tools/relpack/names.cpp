// DOS 8.3 name rules and name quoting for messages.
#include "names.h"

#include "package/format/index_check.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace relpack {

std::string CharText(unsigned char c) {
    char buffer[16];
    // A plain range test rather than isprint, so the result does not depend on the locale. A space
    // counts as printable and shows as ' '.
    if (c >= 0x20 && c < 0x7F)
        std::snprintf(buffer, sizeof buffer, "'%c'", c);
    else
        std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
    return buffer;
}

std::string UpperName(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Expects the rule that this very name broke: the rule picks the sentence, and the name is looked
// at again only to tell apart the cases one rule covers.
std::string NameRuleWords(uint8_t rule, const std::string& name) {
    switch (rule) {
        case 0:
            return "";
        case RULE_NAME_LENGTH:
            return "it has " + std::to_string(name.size()) + " characters; a DOS name has at most 8, a dot and 3";
        case RULE_NAME_DOTS:
            return "it has more than one dot";
        case RULE_NAME_CHARACTER:
            for (unsigned char c : name) {
                // Dots are passed over because other rules judge their number and place. The first
                // character that fails decides the words, with separators and drive colons getting
                // their own.
                if (c == '.' || NameCharacter(c)) continue;
                if (c == '/' || c == '\\') return "it holds a path";
                if (c == ':') return "it holds a drive";
                return "character " + CharText(c) + " is not allowed";
            }
            break;
        case RULE_NAME_BASE:
            if (name.empty()) return "the name is empty";
            // ".TXT" has nothing before its dot; "READMEFILE.TXT" has 10 characters there.
            return name[0] == '.' ? "it has no name before the dot" : "the name before the dot is longer than 8 characters";
        case RULE_NAME_EXTENSION:
            return name.back() == '.' ? "it ends in a dot" : "the extension is longer than 3 characters";
        case RULE_RESERVED_NAME:
            return IsTempName(reinterpret_cast<const uint8_t*>(name.data()), uint8_t(name.size()))
                       ? "it is the name of one of the installer's temporary files"
                       : "it is the name of a DOS device";
    }
    // Catches a rule without a case above, and a character rule for which the loop found no
    // culprit, so a broken rule never yields an empty string, which would mean a legal name.
    return "it breaks the installer's rule " + std::to_string(rule);
}

IndexEntry EntryNamed(const std::string& name, bool directory) {
    IndexEntry entry{};
    // The length is capped at the field's size so the copy below stays inside Name. The braces
    // above zero the rest of the entry, its size included.
    entry.NameLength = uint8_t(name.size() < sizeof entry.Name ? name.size() : sizeof entry.Name);
    std::memcpy(entry.Name, name.data(), entry.NameLength);
    entry.Kind = directory ? KIND_DIRECTORY : KIND_FILE;
    return entry;
}

// The rule is judged on the entry, whose name may be cut to fit, but worded from the full name, so
// a length message gives the real count.
std::string DosNameProblem(const std::string& name) { return NameRuleWords(EntryRule(EntryNamed(name, false)), name); }

std::string UnsafeNameProblem(const std::string& name) {
    if (name.empty()) return "the name is empty";
    // Only the whole name is compared, so dots inside a longer name pass.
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
    // Reading the bytes as unsigned keeps those from 80h up at two hex digits; a negative char
    // would be widened to more.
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
    // Quotes and backslashes are escaped as well, so the closing quote is unmistakable: A"B shows
    // as "A\x22B". Printable leaves both as they are.
    out += Escaped(name, "\"\\");
    out += '"';
    return out;
}

std::string QuotedPath(const std::string& path) {
    std::string out = "\"";
    out += Escaped(path, "\"");
    out += '"';
    return out;
}

std::string Printable(const std::string& text) { return Escaped(text, ""); }

}  // namespace relpack

// Reading a package's entries from a folder or a list file, and checking them.
#include "source.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "error.h"
#include "names.h"
#include "package/package_data.h"
#include "wordcode.h"

namespace fs = std::filesystem;

namespace relpack {
namespace {

const uint64_t BODY_LIMIT = uint64_t(1) << 31;   // Size is a signed 32-bit field
const uint64_t FILE_LIMIT = 0x7FFFFFFF;          // the installer's signed 32-bit counters

uint64_t SizeOf(const fs::path& path, const std::string& origin) {
    std::error_code ec;
    auto status = fs::status(path, ec);
    if (ec || !fs::exists(status)) Refuse(origin + ": " + path.string() + " does not exist");
    if (!fs::is_regular_file(status)) Refuse(origin + ": " + path.string() + " is not a regular file");
    uint64_t size = fs::file_size(path, ec);
    if (ec) IoFailure(origin + ": cannot read the size of " + path.string() + ": " + ec.message());
    return size;
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Splits off the first white-space separated word of `s`; the rest keeps its inner spaces.
std::string TakeWord(std::string& s) {
    s = Trim(s);
    size_t end = s.find_first_of(" \t");
    std::string word = s.substr(0, end);
    s = end == std::string::npos ? "" : Trim(s.substr(end));
    return word;
}

struct FolderItem {
    std::string upper;
    fs::path path;
    bool directory;
};

// Whether `path` is the package being written, as it stands from an earlier build.
bool IsOutput(const fs::path& path, const fs::path& output) {
    std::error_code ec;
    return !output.empty() && fs::equivalent(path, output, ec);
}

// The items of one folder in byte order of their upper-cased names, without dot-files,
// dot-folders and the output.
std::vector<FolderItem> FolderItems(const fs::path& folder, const fs::path& output, SourceNotes& notes) {
    std::vector<FolderItem> items;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        std::string leaf = p.filename().string();
        if (leaf[0] == '.') {
            ++(it->is_directory(ec) ? notes.hiddenFolders : notes.hiddenFiles);
            continue;
        }
        if (IsOutput(p, output)) {
            notes.skippedOutput = true;
            continue;
        }
        bool dir = it->is_directory(ec);
        if (!dir && !it->is_regular_file(ec))
            Refuse(p.string() + " is neither a file nor a folder");
        items.push_back({UpperName(leaf), p, dir});
    }
    if (ec) IoFailure("cannot read the folder " + folder.string() + ": " + ec.message());
    std::sort(items.begin(), items.end(),
              [](const FolderItem& a, const FolderItem& b) { return a.upper < b.upper; });
    return items;
}

PlannedEntry FolderFile(const FolderItem& item) {
    PlannedEntry e;
    e.name = item.upper;
    e.source = item.path;
    e.origin = "file " + item.path.string();
    e.fromFolder = true;
    e.sourceSize = SizeOf(item.path, e.origin);
    return e;
}

// The first line of SOURCE does not start a list file: most likely SOURCE is a file to pack.
[[noreturn]] void NotAListFile(const fs::path& list, const std::string& origin, const std::string& keyword,
                               const std::string& line) {
    std::string fix = "to pack a file, give the folder that holds it, or write a list file with a line "
                      "\"file NAME SOURCE\" for it";
    for (unsigned char c : line)
        if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7F)
            Refuse("SOURCE " + list.string() + " is a file but not a package list file (it holds binary data); " + fix);
    Refuse(origin + ": unknown keyword \"" + keyword + "\" (use file, dir or word); if " + list.filename().string() +
           " is not a package list file but a file to pack, " + fix.substr(fix.find("give")));
}

}  // namespace

std::vector<PlannedEntry> ReadFolder(const fs::path& folder, const fs::path& output, SourceNotes& notes) {
    std::vector<PlannedEntry> entries;
    auto items = FolderItems(folder, output, notes);
    for (const auto& item : items)
        if (!item.directory) entries.push_back(FolderFile(item));
    for (const auto& item : items) {
        if (!item.directory) continue;
        PlannedEntry dir;
        dir.name = item.upper;
        dir.directory = true;
        dir.origin = "folder " + item.path.string();
        dir.fromFolder = true;
        entries.push_back(dir);
        for (const auto& inner : FolderItems(item.path, output, notes)) {
            if (inner.directory)
                Refuse("folder " + inner.path.string() +
                       " is too deep: the installer makes directories only one level below "
                       "the destination");
            entries.push_back(FolderFile(inner));
        }
    }
    return entries;
}

std::vector<PlannedEntry> ReadListFile(const fs::path& list, const fs::path& output) {
    std::ifstream in(list, std::ios::binary);
    if (!in) IoFailure("cannot open the list file " + list.string());
    fs::path base = list.parent_path();
    std::vector<PlannedEntry> entries;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::string rest = Trim(line);
        if (rest.empty() || rest[0] == '#') continue;
        std::string origin = "line " + std::to_string(number) + " of " + list.filename().string();
        std::string keyword = TakeWord(rest);
        bool known = keyword == "dir" || keyword == "file" || keyword == "word";
        if (!known && entries.empty()) NotAListFile(list, origin, keyword, line);
        std::string name = TakeWord(rest);
        if (name.empty()) Refuse(origin + ": \"" + keyword + "\" needs a NAME");
        PlannedEntry e;
        e.name = UpperName(name);
        e.origin = origin;
        if (keyword == "dir") {
            if (!rest.empty()) Refuse(origin + ": \"dir\" takes only a NAME, found also \"" + rest + "\"");
            e.directory = true;
        } else if (keyword == "file" || keyword == "word") {
            if (rest.empty() && keyword == "word")
                Refuse(origin + ": \"word\" needs a SOURCE after the NAME");
            e.word = keyword == "word";
            fs::path src = rest.empty() ? fs::path(name) : fs::path(rest);
            e.source = src.is_absolute() ? src : base / src;
            e.sourceSize = SizeOf(e.source, origin);
            if (IsOutput(e.source, output))
                Refuse(origin + ": " + e.source.string() + " is the package being written; it cannot hold itself");
        } else {
            Refuse(origin + ": unknown keyword \"" + keyword + "\" (use file, dir or word)");
        }
        entries.push_back(e);
    }
    if (in.bad()) IoFailure("cannot read the list file " + list.string());
    return entries;
}

std::vector<PlannedEntry> ReadSource(const fs::path& source, const fs::path& output, SourceNotes& notes) {
    std::error_code ec;
    auto status = fs::status(source, ec);
    if (ec || !fs::exists(status)) Refuse("SOURCE " + source.string() + " does not exist");
    if (fs::is_directory(status)) return ReadFolder(source, output, notes);
    return ReadListFile(source, output);
}

void CheckPlan(const std::vector<PlannedEntry>& entries, uint64_t stubLength) {
    if (entries.empty() || entries.size() > MAX_ENTRIES)
        Refuse("the package would hold " + std::to_string(entries.size()) +
               " entries; an index holds 1 to " + std::to_string(MAX_ENTRIES));

    for (const auto& e : entries) {
        std::string what = e.origin + ": " + Quoted(e.name);
        std::string problem = DosNameProblem(e.name);
        if (!problem.empty())
            Refuse(what + " is not a legal DOS 8.3 name: " + problem +
                   (e.fromFolder ? "; rename it, or build from a package list file, whose lines give each "
                                   "file a packaged name of its own (\"file NAME SOURCE\")"
                                 : "; give the line a legal NAME (the SOURCE after it may keep a long name)"));
        if (e.word && !IsWordName(e.name))
            Refuse(what + ": a word-coded entry's name must end in \"_\"");
        if (!e.word && !e.directory && IsWordName(e.name))
            Refuse(what + " ends in \"_\", so the installer would decode it as word-coded; "
                          "use a \"word\" line of a list file for such a file");
    }

    // Each place (the destination, then each directory) and the names that will stand in
    // it after installation; directories all lie in the destination.
    std::map<std::string, std::string> root;          // installed name -> origin
    std::map<std::string, std::string> rootFiles;
    std::map<std::string, std::string> here;
    std::set<std::string> directories;
    bool inDirectory = false;
    for (const auto& e : entries) {
        if (e.directory) {
            if (directories.count(e.name))
                Refuse(e.origin + ": directory " + Quoted(e.name) + " is named twice");
            directories.insert(e.name);
            inDirectory = true;
            here.clear();
            continue;
        }
        std::string installed = e.word ? DecodedName(e.name) : e.name;
        auto& place = inDirectory ? here : root;
        auto seen = place.find(installed);
        if (seen != place.end())
            Refuse(e.origin + ": " + Quoted(e.name) + " installs as " + Quoted(installed) +
                   ", a name already used in the same directory by " + seen->second);
        place[installed] = e.origin;
        if (!inDirectory) rootFiles[installed] = e.origin;
    }
    for (const auto& d : directories) {
        auto clash = rootFiles.find(d);
        if (clash != rootFiles.end())
            Refuse("directory " + Quoted(d) + " has the name of a file in the destination (" +
                   clash->second + ")");
    }

    uint64_t payload = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        uint64_t size = e.StoredSize();
        if (size >= BODY_LIMIT)
            Refuse(e.origin + ": entry " + std::to_string(i + 1) + " " + Quoted(e.name) + " would be " +
                   std::to_string(size) + " bytes; a body must be below 2 GiB");
        payload += size;
    }
    if (payload < 2)
        Refuse("the payload would hold " + std::to_string(payload) +
               " bytes in all; the installer reads two bytes to check it, so it needs at least 2");
    if (stubLength + payload > FILE_LIMIT)
        Refuse("the package would be " + std::to_string(stubLength + payload) +
               " bytes; the installer's 32-bit counters hold at most " + std::to_string(FILE_LIMIT));
}

}  // namespace relpack

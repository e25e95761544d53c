// Reading a package's entries from a folder or a list file, and checking them.
#include "source.h"

#include <algorithm>
#include <fstream>

#include "error.h"
#include "names.h"
#include "package/format/index_check.h"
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

const char* FIX_LINK = "--follow-links packs what such links point to";
const char* FIX_DEEP = "the installer makes directories only one level below the destination: move deeper "
                       "folders up, or give their files places of their own in a package list file";

// Whether `path` lies in `root` (both canonical).
bool Inside(const fs::path& path, const fs::path& root) {
    auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return r == root.end();
}

// The items of one folder in byte order of their upper-cased names, without dot-files,
// dot-folders and the output. A symbolic link counts as what it points to, once
// followed; one that leads out of `root` is a problem unless notes.followLinks.
std::vector<FolderItem> FolderItems(const fs::path& folder, const fs::path& root, const fs::path& output,
                                    SourceNotes& notes) {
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
        if (it->is_symlink(ec)) {
            std::error_code gone;
            fs::path target = fs::canonical(p, gone);
            if (gone) Refuse(p.string() + " is a symbolic link to nothing (" + fs::read_symlink(p, ec).string() + ")");
            if (!notes.followLinks && !Inside(target, root)) {
                notes.problems.push_back({p.string() + " is a symbolic link to " + target.string() +
                                              ", outside the source folder",
                                          FIX_LINK});
                continue;
            }
            notes.linksFollowed++;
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
    std::error_code ec;
    fs::path root = fs::canonical(folder, ec);
    if (ec) IoFailure("cannot read the folder " + folder.string() + ": " + ec.message());
    auto items = FolderItems(folder, root, output, notes);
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
        for (const auto& inner : FolderItems(item.path, root, output, notes)) {
            if (inner.directory) {
                notes.problems.push_back({"folder " + inner.path.string() + " is too deep", FIX_DEEP});
                continue;
            }
            entries.push_back(FolderFile(inner));
        }
    }
    return entries;
}

std::vector<PlannedEntry> ReadListFile(const fs::path& list, const fs::path& output, SourceNotes* notes) {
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
        // A name or path holds no control character: a NUL would cut the path short.
        std::string inner = Trim(line);
        for (unsigned char c : inner)
            if ((c < 0x20 && c != '\t') || c == 0x7F)
                Refuse(origin + ": the line holds the control character " + CharText(c) +
                       "; a name or path cannot hold one");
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
            std::error_code ec;
            if (notes && fs::is_symlink(fs::symlink_status(e.source, ec))) notes->linksFollowed++;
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
    return ReadListFile(source, output, &notes);
}

void CheckPlan(const std::vector<PlannedEntry>& entries, uint64_t stubLength, const SourceNotes* notes) {
    const char* FIX_FOLDER_NAME = "rename such files and folders, or build from a package list file, whose lines "
                                  "give each file a packaged name of its own (\"file NAME SOURCE\")";
    const char* FIX_LIST_NAME = "give such lines a legal NAME (the SOURCE after it may keep a long name)";
    std::vector<SourceProblem> problems;
    if (entries.empty() || entries.size() > MAX_ENTRIES)
        problems.push_back({"the package would hold " + std::to_string(entries.size()) +
                                " entries; an index holds 1 to " + std::to_string(MAX_ENTRIES),
                            "leave files out, or pack them in more than one package"});

    // Each entry as the index will hold it, checked by the installer's own rules: each
    // entry on its own, then against the entries before it in its directory.
    std::vector<IndexEntry> index;
    for (const auto& e : entries) index.push_back(EntryNamed(e.name, e.directory));
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        std::string what = e.origin + ": " + Quoted(e.name);
        uint8_t rule = EntryRule(index[i]);
        if (rule) {
            problems.push_back({what + " is not a legal DOS 8.3 name: " + NameRuleWords(rule, e.name),
                                e.fromFolder ? FIX_FOLDER_NAME : FIX_LIST_NAME});
            continue;
        }
        if (e.word && !IsWordName(e.name)) {
            problems.push_back({what + ": a word-coded entry's name must end in \"_\"", "end each \"word\" line's NAME in \"_\""});
            continue;
        }
        if (!e.word && !e.directory && IsWordName(e.name)) {
            problems.push_back({what + " ends in \"_\", so the installer would decode it as word-coded",
                                "use a \"word\" line of a list file for a file whose name ends in \"_\""});
            continue;
        }
        if (i < 255 && (rule = NameClash(index.data(), uint8_t(i))) != 0) {
            const auto& other = entries[NameClashEntry - 1];
            std::string installed = e.word ? DecodedName(e.name) : e.name;
            if (rule == RULE_FILE_AND_DIRECTORY)
                problems.push_back({e.origin + ": directory " + Quoted(e.name) +
                                        " has the name of a file in the destination (" + other.origin + ")",
                                    "give every file and directory of one place a name of its own"});
            else if (e.directory)
                problems.push_back({e.origin + ": directory " + Quoted(e.name) + " is named twice (also by " +
                                        other.origin + ")",
                                    "give every file and directory of one place a name of its own"});
            else
                problems.push_back({what + " installs as " + Quoted(installed) +
                                        ", a name already used in the same directory by " + other.origin,
                                    "give every file and directory of one place a name of its own"});
            continue;
        }
        if (e.StoredSize() >= BODY_LIMIT)
            problems.push_back({e.origin + ": entry " + std::to_string(i + 1) + " " + Quoted(e.name) + " would be " +
                                    std::to_string(e.StoredSize()) + " bytes; a body must be below 2 GiB",
                                "leave such files out"});
    }
    if (notes) problems.insert(problems.end(), notes->problems.begin(), notes->problems.end());
    if (!problems.empty()) {
        std::string message, fixes;
        for (const auto& p : problems) {
            message += (message.empty() ? "" : "\n") + p.line;
            if (fixes.find(p.fix) == std::string::npos) fixes += (fixes.empty() ? "" : "; ") + p.fix;
        }
        Refuse(message + "\n" + fixes);
    }

    uint64_t payload = 0;
    for (const auto& e : entries) payload += e.StoredSize();
    if (payload < 2)
        Refuse("the payload would hold " + std::to_string(payload) +
               " bytes in all; the installer reads two bytes to check it, so it needs at least 2");
    if (stubLength + payload > FILE_LIMIT)
        Refuse("the package would be " + std::to_string(stubLength + payload) +
               " bytes; the installer's 32-bit counters hold at most " + std::to_string(FILE_LIMIT));
}

}  // namespace relpack

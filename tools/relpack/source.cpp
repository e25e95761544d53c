// Reading a package's entries from a folder or a list file, and checking them.
#include "source.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>

#include "error.h"
#include "names.h"
#include "package/format/entry_stream.h"
#include "package/format/index_check.h"
#include "wordcode.h"

namespace fs = std::filesystem;

namespace relpack {
namespace {

// Turns a folder or a list file into an ordered vector of PlannedEntry and decides whether that
// plan can be installed. ReadSource picks ReadFolder or ReadListFile; both take each file's size
// through SizeOf and leave the contents unread. A PlannedEntry has no field for its packaged
// folder, so its place in the vector, behind a directory's entry, has to tell it. Trouble that
// stops the reading is refused at once, while folder problems that leave the rest readable gather
// in SourceNotes, which CheckPlan, run afterwards, reports together with its own.
const uint64_t BODY_LIMIT = uint64_t(1) << 31;   // Size is a signed 32-bit field
const uint64_t FILE_LIMIT = 0x7FFFFFFF;          // the installer's signed 32-bit counters

uint64_t SizeOf(const fs::path& path, const std::string& origin) {
    std::error_code ec;
    // status follows symbolic links, so a link to a regular file passes and the size is that of
    // its target.
    auto status = fs::status(path, ec);
    if (ec || !fs::exists(status)) Refuse(origin + ": " + path.string() + " does not exist");
    if (!fs::is_regular_file(status)) Refuse(origin + ": " + path.string() + " is not a regular file");
    uint64_t size = fs::file_size(path, ec);
    if (ec) IoFailure(origin + ": cannot read the size of " + path.string() + ": " + ec.message());
    return size;
}

// Taking off "\r" as well lets a list file with CRLF line ends read like one with LF, since it is
// opened in binary mode.
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Splits off the first white-space separated word of `s`; the rest keeps its inner spaces.
std::string TakeWord(std::string& s) {
    s = Trim(s);
    // With no white space left, end is npos: the word is the whole string and s becomes empty.
    // From "file A.TXT my notes.txt" two calls take "file" and "A.TXT" and leave "my notes.txt".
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
    // equivalent compares the files themselves, not the spelling of the paths, so a relative path
    // or a link to the output is recognised too. While the output does not exist yet, the answer
    // is false.
    return !output.empty() && fs::equivalent(path, output, ec);
}

const char* FIX_LINK = "--follow-links packs what such links point to";

// Whether `path` lies in `root` (both canonical).
bool Inside(const fs::path& path, const fs::path& root) {
    // Compares whole path components, so /a/bc does not count as lying in /a/b. Using up all of
    // root means that it is a prefix of path; root itself counts as inside.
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
        // Comes before the link handling, so a link to the previous output is skipped as the
        // output, not counted as followed or reported as leading outside.
        if (IsOutput(p, output)) {
            notes.skippedOutput = true;
            continue;
        }
        if (it->is_symlink(ec)) {
            std::error_code gone;
            // canonical resolves every link on the way and fails if the target does not exist. Its
            // result has the same form as root, which Inside needs for its comparison.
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
        // These queries follow links, so a link to a folder is listed as a directory and one to a
        // file as a file.
        bool dir = it->is_directory(ec);
        if (!dir && !it->is_regular_file(ec))
            Refuse(p.string() + " is neither a file nor a folder");
        items.push_back({UpperName(leaf), p, dir});
    }
    // Each increment overwrites what the queries in the loop body left in ec, so an error seen
    // here comes from opening or advancing the iterator. Without this check an unreadable folder
    // would pass for an empty or shorter one.
    if (ec) IoFailure("cannot read the folder " + folder.string() + ": " + ec.message());
    // The iterator's order is unspecified; sorting makes the order of entries depend on the names
    // instead. "b.txt" and "A.TXT" come out as A.TXT, B.TXT.
    std::sort(items.begin(), items.end(),
              [](const FolderItem& a, const FolderItem& b) { return a.upper < b.upper; });
    return items;
}

// The source file's modification time and executable bit (of what a link points to).
void TakeStamp(PlannedEntry& e) {
    struct stat info {};
    if (::stat(e.source.c_str(), &info) != 0) return;
    DosStamp(info.st_mtime, e.time, e.date);
    e.executable = (info.st_mode & S_IXUSR) != 0;
}

PlannedEntry FolderFile(const FolderItem& item) {
    PlannedEntry e;
    e.name = item.upper;
    e.source = item.path;
    e.origin = "file " + item.path.string();
    e.fromFolder = true;
    e.sourceSize = SizeOf(item.path, e.origin);
    // A file of a folder keeps its name: one ending in "_" is no word-coded file.
    e.asIs = IsWordName(e.name);
    TakeStamp(e);
    return e;
}

// A tree of entries: a folder's entries with their own below each directory.
struct Node {
    PlannedEntry entry;
    std::vector<Node> children;
};

// The name an entry installs under in its folder: a directory's last level, a file's
// decoded name when it is word-coded.
std::string InstalledKey(const PlannedEntry& e) {
    if (e.directory) return e.name.substr(e.name.rfind('\\') + 1);
    return e.word ? DecodedName(e.name) : e.name;
}

// The level of the folder an entry of the extended layout stands in.
size_t FolderOf(const PlannedEntry& e) {
    return e.directory ? size_t(std::count(e.name.begin(), e.name.end(), '\\')) : e.level;
}

// The extended layout's order: in each folder, files and subfolders in one ascending
// order of the names they install under, each subfolder followed by its own entries;
// a file tells the level of its folder.
void Flatten(std::vector<Node>& children, uint8_t level, std::vector<PlannedEntry>& out) {
    std::stable_sort(children.begin(), children.end(), [](const Node& a, const Node& b) {
        return InstalledKey(a.entry) < InstalledKey(b.entry);
    });
    for (auto& child : children) {
        child.entry.level = child.entry.directory ? 0 : level;
        out.push_back(child.entry);
        if (child.entry.directory) Flatten(child.children, uint8_t(level + 1), out);
    }
}

// The block's order of a folder source: its files, then each subfolder and its files.
void BlockOrder(const std::vector<Node>& children, std::vector<PlannedEntry>& out) {
    for (const auto& child : children)
        if (!child.entry.directory) out.push_back(child.entry);
    for (const auto& child : children) {
        if (!child.entry.directory) continue;
        out.push_back(child.entry);
        for (const auto& inner : child.children) out.push_back(inner.entry);
    }
}

size_t CountNodes(const std::vector<Node>& children, size_t& depth, size_t level = 1) {
    size_t n = 0;
    for (const auto& child : children) {
        n++;
        if (child.entry.directory) {
            depth = std::max(depth, level);
            n += CountNodes(child.children, depth, level + 1);
        }
    }
    return n;
}

// The entries of a tree in the layout it needs.
std::vector<PlannedEntry> Ordered(std::vector<Node>& root) {
    size_t depth = 0;
    size_t count = CountNodes(root, depth);
    std::vector<PlannedEntry> out;
    if (count <= MAX_ENTRIES && depth <= 1) BlockOrder(root, out);
    else Flatten(root, 0, out);
    return out;
}

void GatherFolder(const fs::path& folder, const fs::path& root, const fs::path& output, const std::string& path,
                  SourceNotes& notes, std::vector<Node>& into) {
    for (const auto& item : FolderItems(folder, root, output, notes)) {
        Node node;
        if (!item.directory) {
            node.entry = FolderFile(item);
            into.push_back(std::move(node));
            continue;
        }
        node.entry.name = path.empty() ? item.upper : path + "\\" + item.upper;
        node.entry.directory = true;
        node.entry.origin = "folder " + item.path.string();
        node.entry.fromFolder = true;
        GatherFolder(item.path, root, output, node.entry.name, notes, node.children);
        into.push_back(std::move(node));
    }
}

// The first line of SOURCE does not start a list file: most likely SOURCE is a file to pack.
[[noreturn]] void NotAListFile(const fs::path& list, const std::string& origin, const std::string& keyword,
                               const std::string& line) {
    std::string fix = "to pack a file, give the folder that holds it, or write a list file with a line "
                      "\"file NAME SOURCE\" for it";
    // A control character other than tab and carriage return marks the line as binary. The
    // unsigned type keeps bytes from 0x80 up from comparing as negative, so names in UTF-8 do not
    // count as binary.
    for (unsigned char c : line)
        if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7F)
            Refuse("SOURCE " + list.string() + " is a file but not a package list file (it holds binary data); " + fix);
    // The substr drops "to pack a file, " from the fix, because this sentence has just said it.
    Refuse(origin + ": unknown keyword \"" + keyword + "\" (use file, dir or word); if " + list.filename().string() +
           " is not a package list file but a file to pack, " + fix.substr(fix.find("give")));
}

// A list file's entries in the layout they need: as the lines stand in the block's
// layout; as a tree in the extended one, each file in the folder of the "dir" line
// before it and each "dir" path's parent given by an earlier line (else it stays in the
// order found, for CheckPlan to name).
std::vector<PlannedEntry> ListOrder(const std::vector<PlannedEntry>& lines) {
    bool nested = false;
    for (const auto& e : lines) nested |= e.directory && e.name.find('\\') != std::string::npos;
    if (lines.size() <= MAX_ENTRIES && !nested) return lines;
    std::vector<Node> root;
    std::map<std::string, std::vector<Node>*> folders{{"", &root}};
    std::vector<Node>* here = &root;
    for (const auto& e : lines) {
        if (!e.directory) {
            here->push_back(Node{e, {}});
            continue;
        }
        size_t cut = e.name.rfind('\\');
        std::string parent = cut == std::string::npos ? "" : e.name.substr(0, cut);
        auto found = folders.find(parent);
        if (found == folders.end() || folders.count(e.name)) return lines;
        found->second->push_back(Node{e, {}});
        here = &found->second->back().children;
        // The vectors above may move as they grow: index the folders again.
        folders.clear();
        std::function<void(std::vector<Node>&, const std::string&)> index = [&](std::vector<Node>& nodes, const std::string& path) {
            folders[path] = &nodes;
            for (auto& node : nodes)
                if (node.entry.directory) index(node.children, node.entry.name);
        };
        index(root, "");
        here = folders[e.name];
    }
    std::vector<PlannedEntry> out;
    Flatten(root, 0, out);
    return out;
}

}  // namespace

bool NeedsStream(const std::vector<PlannedEntry>& entries) {
    if (entries.size() > MAX_ENTRIES) return true;
    for (const auto& e : entries)
        if (e.directory && e.name.find('\\') != std::string::npos) return true;
    return false;
}

size_t DeepestFolder(const std::vector<PlannedEntry>& entries) {
    size_t deepest = 0;
    for (const auto& e : entries)
        if (e.directory) deepest = std::max(deepest, e.name.size());
    return deepest;
}

void DosStamp(std::time_t when, uint16_t& time, uint16_t& date) {
    std::tm tm{};
    localtime_r(&when, &tm);
    if (tm.tm_year < 80) tm = std::tm{0, 0, 0, 1, 0, 80, 0, 0, 0, 0, nullptr};
    if (tm.tm_year > 207) tm = std::tm{58, 59, 23, 31, 11, 207, 0, 0, 0, 0, nullptr};
    time = uint16_t(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    date = uint16_t((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
}

std::string StampText(uint16_t time, uint16_t date) {
    if (!(time | date)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + (date >> 9), (date >> 5) & 15, date & 31,
                  time >> 11, (time >> 5) & 63, (time & 31) * 2);
    return text;
}

std::vector<PlannedEntry> ReadFolder(const fs::path& folder, const fs::path& output, SourceNotes& notes) {
    std::vector<PlannedEntry> entries;
    std::error_code ec;
    fs::path root = fs::canonical(folder, ec);
    if (ec) IoFailure("cannot read the folder " + folder.string() + ": " + ec.message());
    std::vector<Node> tree;
    GatherFolder(folder, root, output, "", notes, tree);
    entries = Ordered(tree);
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
            e.asIs = !e.word && IsWordName(e.name);
            TakeStamp(e);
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
    return ListOrder(entries);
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
    const char* FIX_UNIQUE = "give every file and directory of one place a name of its own";
    bool stream = NeedsStream(entries);
    if (entries.empty() || entries.size() > MAX_STREAM_ENTRIES)
        problems.push_back({"the package would hold " + std::to_string(entries.size()) +
                                " entries; a package holds 1 to " + std::to_string(MAX_STREAM_ENTRIES),
                            "leave files out, or pack them in more than one package"});
    size_t deepest = DeepestFolder(entries);
    for (const auto& e : entries)
        if (e.directory && e.name.size() > DEEPEST_ALLOWED && e.name.size() == deepest)
            problems.push_back({e.origin + ": folder " + (e.directory ? QuotedPath(e.name) : Quoted(e.name)) + " is " + std::to_string(e.name.size()) +
                                    " characters deep; DOS keeps " + std::to_string(DOS_PATH_LIMIT) +
                                    " characters of a directory's path, so it would leave less than " +
                                    std::to_string(DESTINATION_ROOM) + " for the destination",
                                "move such folders up, at most " + std::to_string(DEEPEST_ALLOWED) +
                                    " characters below the destination"});

    // Each entry as the index will hold it, checked by the installer's own rules: each
    // entry on its own, then against the entries before it in its directory (the
    // block's layout) or in its folder as the walk of the extended layout finds it.
    PackageData block{};
    TreeWalk walk;
    WalkBegin(walk);
    std::vector<size_t> lastAt(MAX_LEVELS + 1, 0);  // the entry that took each open folder's last name
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        std::string what = e.origin + ": " + (e.directory ? QuotedPath(e.name) : Quoted(e.name));
        if (e.word && !IsWordName(e.name)) {
            problems.push_back({what + ": a word-coded entry's name must end in \"_\"", "end each \"word\" line's NAME in \"_\""});
            continue;
        }
        // Each level of a directory's path, a file's name: 8.3.
        uint8_t rule = 0;
        std::string level;
        size_t begin = 0;
        for (size_t cut; !rule; begin = cut + 1) {
            cut = e.directory ? e.name.find('\\', begin) : std::string::npos;
            level = e.name.substr(begin, cut == std::string::npos ? std::string::npos : cut - begin);
            rule = EntryRule(EntryNamed(level, e.directory));
            if (cut == std::string::npos) break;
            if (!stream && !rule) rule = RULE_PATH;
        }
        if (rule == RULE_PATH) {
            problems.push_back({what + ": a folder below another needs the extended layout, which this package does not take", FIX_UNIQUE});
            continue;
        }
        if (rule) {
            problems.push_back({what + " is not a legal DOS 8.3 name: " + NameRuleWords(rule, level),
                                e.fromFolder ? FIX_FOLDER_NAME : FIX_LIST_NAME});
            continue;
        }
        if (e.StoredSize() >= BODY_LIMIT) {
            problems.push_back({e.origin + ": entry " + std::to_string(i + 1) + " " + (e.directory ? QuotedPath(e.name) : Quoted(e.name)) + " would be " +
                                    std::to_string(e.StoredSize()) + " bytes; a body must be below 2 GiB",
                                "leave such files out"});
            continue;
        }
        std::string installed = e.word ? DecodedName(e.name) : e.name;
        if (!stream) {
            if (i >= MAX_ENTRIES) continue;
            block.FileIndex[i] = EntryNamed(e.name, e.directory);
            block.FileFlags[i] = e.asIs && !e.directory ? FLAG_AS_IS : 0;
            rule = NameClash(block, uint8_t(i));
        } else if (deepest <= DEEPEST_ALLOWED) {
            StreamHeader h{};
            h.Number = uint16_t(i + 1);
            h.Kind = e.directory ? KIND_DIRECTORY : KIND_FILE;
            h.Flags = e.asIs && !e.directory ? FLAG_AS_IS : 0;
            h.Level = e.directory ? 0 : e.level;
            h.NameLength = uint8_t(std::min<size_t>(e.name.size(), sizeof h.Name));
            std::memcpy(h.Name, e.name.data(), h.NameLength);
            rule = WalkEntry(walk, h, 0xFF);
            if (rule == RULE_PATH || rule == RULE_ORDER) {
                problems.push_back({e.origin + ": " + (e.directory ? "directory " : "file ") + (e.directory ? QuotedPath(e.name) : Quoted(e.name)) +
                                        (rule == RULE_PATH ? " lies in a folder that no earlier line makes"
                                                           : " stands out of its folder's order"),
                                    "give each folder its own \"dir\" line before the lines of what it holds"});
                continue;
            }
        }
        if (rule == RULE_DUPLICATE || rule == RULE_FILE_AND_DIRECTORY) {
            std::string by = stream ? entries[lastAt[FolderOf(e)]].origin : entries[NameClashEntry - 1].origin;
            if (rule == RULE_FILE_AND_DIRECTORY)
                problems.push_back({e.origin + ": " + (e.directory ? "directory " : "file ") + (e.directory ? QuotedPath(e.name) : Quoted(e.name)) +
                                        " has the name of a " + (e.directory ? "file" : "directory") +
                                        " in the same place (" + by + ")",
                                    FIX_UNIQUE});
            else if (e.directory)
                problems.push_back({e.origin + ": " + (e.directory ? "directory " : "file ") + (e.directory ? QuotedPath(e.name) : Quoted(e.name)) + " is named twice (also by " + by + ")", FIX_UNIQUE});
            else
                problems.push_back({what + " installs as " + Quoted(installed) + ", a name already used in the same directory by " + by,
                                    FIX_UNIQUE});
            continue;
        }
        if (rule) {
            problems.push_back({what + ": the installer's index check refuses it (rule " + std::to_string(rule) + ")", FIX_UNIQUE});
            continue;
        }
        if (stream) lastAt[FolderOf(e)] = i;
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

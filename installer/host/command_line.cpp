// The host stub's command line and its texts. What each option means and every word the
// stub says outside the picture are decided here, beside the installer's sequence, from
// the package block; the front end parses nothing and prints what it is given.
#include "installer/host/command_line.h"
#include "package/extract.h"
#include "package/inflate_file.h"
#include "installer/host/unattended.h"
#include "package/package_block.h"
#include "package/format/package_rules.h"
#include "package/format/entry_stream.h"
#include "platform/dos_codes.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "ui/text_helpers.h"

#ifndef RELINST_VERSION
#error "RELINST_VERSION comes from the project's version (CMakeLists.txt)"
#endif

static bool Same(const char* a, const char* b) {
    while (*a && *a == *b) a++, b++;
    return *a == *b;
}

static uint8_t AloneMode(const char* arg) {
    if (Same(arg, "--help") || Same(arg, "-h")) return MODE_HELP;
    if (Same(arg, "--version")) return MODE_VERSION;
    if (Same(arg, "--list")) return MODE_LIST;
    if (Same(arg, "--check")) return MODE_CHECK;
    return MODE_INTERACTIVE;
}

// The first word that does not fit is the one named: one not understood, or one more
// than the words before it allow (a second option, a word after --list).
CommandLine ReadCommandLine(int count, const char* const* args) {
    CommandLine line = {MODE_INTERACTIVE, false, 0, 0};
    uint8_t alone = MODE_INTERACTIVE;
    for (int k = 1; k < count; k++) {
        const char* arg = args[k];
        bool fits = false;
        if (uint8_t mode = AloneMode(arg)) {
            fits = !alone && !line.Destination && !line.Quiet;
            alone = mode;
        } else if (Same(arg, "--to") || Same(arg, "-d")) {
            fits = !alone && !line.Destination;
            // A folder is a word of its own that is not an option.
            if (fits && (k + 1 == count || !args[k + 1][0] || args[k + 1][0] == '-')) {
                line.Mode = MODE_NO_FOLDER;
                line.Refused = arg;
                return line;
            }
            if (fits) line.Destination = args[++k];
        } else if (Same(arg, "-q") || Same(arg, "--quiet")) {
            fits = !alone && !line.Quiet;
            line.Quiet = true;
        }
        if (!fits) {
            line.Mode = MODE_REFUSED;
            line.Refused = arg;
            return line;
        }
    }
    line.Mode = alone;
    if (line.Destination) {
        line.Mode = MODE_INSTALL;
    } else if (line.Quiet) {
        line.Mode = MODE_REFUSED;
        line.Refused = "-q";
    }
    return line;
}

// --- Pages ---------------------------------------------------------------------------

void PageClear(Page& page) {
    page.Length = 0;
    page.Chars[0] = 0;
}

static void PageAppendChar(Page& page, char c) {
    if (page.Length + 1 >= (uint16_t)sizeof page.Chars) return;
    page.Chars[page.Length++] = c;
    page.Chars[page.Length] = 0;
}

void PageAppend(Page& page, const char* asciiz) {
    while (*asciiz) PageAppendChar(page, *asciiz++);
}

void PageAppendText(Page& page, const Text& text) {
    for (uint16_t k = 0; k < text.Length; k++) PageAppendChar(page, (char)text.Chars[k]);
}

// Every number a page shows (counts, sizes of an index) is below 2^31: the core's
// decimal text serves.
void PageAppendNumber(Page& page, uint32_t number) { PageAppendText(page, IntText((int32_t)number)); }

// Right-aligned in width columns.
static void PageAppendNumberIn(Page& page, uint32_t number, uint8_t width) {
    Text digits = IntText((int32_t)number);
    for (uint8_t k = digits.Length; k < width; k++) PageAppendChar(page, ' ');
    PageAppendText(page, digits);
}

static void PageAppendStored(Page& page, const uint8_t* stored, uint8_t capacity) {
    uint8_t length = StoredTextLength(stored, capacity);
    for (uint8_t k = 0; k < length; k++) PageAppendChar(page, (char)stored[1 + k]);
}

// "Released by DEMOCREW on 31-08-97 at 00:14; 17 entries."
static void ReleaseLine(Page& page) {
    const PackageData& package = PackageBlock();
    uint8_t name[RELEASER_LENGTH];
    uint8_t length = ReleaserName(package, name);
    PageAppend(page, "Released by ");
    for (uint8_t k = 0; k < length; k++) PageAppendChar(page, (char)name[k]);
    PageAppend(page, " on ");
    PageAppendStored(page, package.ReleaseDate, RELEASE_DATE_LENGTH);
    PageAppend(page, " at ");
    PageAppendStored(page, package.ReleaseTime, RELEASE_TIME_LENGTH);
    PageAppend(page, "; ");
    uint16_t count = package.EntryCount ? package.EntryCount : package.StreamCount;
    PageAppendNumber(page, count);
    PageAppend(page, count == 1 ? " entry.\n" : " entries.\n");
}

static uint16_t Length(const char* asciiz) {
    uint16_t n = 0;
    while (asciiz[n]) n++;
    return n;
}

void HelpPage(Page& page, const char* program) {
    PageClear(page);
    PageAppend(page, program);
    PageAppend(page, ": a self-extracting release package for MS-DOS, here run on Linux.\n");
    ReleaseLine(page);
    // Option, then its words, a line each: the words in one column behind the longest
    // option, whatever the length of the name the program was run as.
    const char* const lines[] = {
        "",              "installs in this terminal (80x24 or larger),", "asking where",
        " --to DIR [-q]", "installs into DIR, made with its parents, with",
        "no terminal: a line per file, -q for none",
        " -d DIR [-q]",   "the same", 0,
        " --list",        "what it holds: names, sizes, where each lands", 0,
        " --check",       "checks the whole package: exit code 0 when it",
        "is sound, 100 when it is damaged",
        " --version",     "the installer's version and the release data", 0,
        " --help",        "this text", 0,
    };
    const uint16_t OPTION_WIDTH = 16;
    uint16_t column = (uint16_t)(7 + Length(program) + OPTION_WIDTH + 1);
    PageAppendChar(page, '\n');
    for (uint8_t k = 0; k < sizeof lines / sizeof lines[0]; k += 3) {
        PageAppend(page, k ? "       " : "usage: ");
        PageAppend(page, program);
        uint16_t start = page.Length;
        PageAppend(page, lines[k]);
        while (page.Length < start + OPTION_WIDTH + 1) PageAppendChar(page, ' ');
        PageAppend(page, lines[k + 1]);
        PageAppendChar(page, '\n');
        if (!lines[k + 2]) continue;
        for (uint16_t c = 0; c < column; c++) PageAppendChar(page, ' ');
        PageAppend(page, lines[k + 2]);
        PageAppendChar(page, '\n');
    }
    PageAppend(page,
               "Exit codes: 0 installed; 2, 3, 4, 5, 15, 80 a file operation failed;\n"
               "100 a damaged package; 101 disk full or too little room; 255\n"
               "interrupted; 2 also for a command line it does not take. A failure is\n"
               "told on standard error.\n");
}

void VersionPage(Page& page, const char* program) {
    PageClear(page);
    PageAppend(page, "relinst " RELINST_VERSION "\n");
    PageAppend(page, program);
    PageAppend(page, ": ");
    ReleaseLine(page);
}

// The date and time as "2027-01-01 01:02:03" (or "-"), then the mode: "x" for an
// executable file.
static void PageAppendStamp(Page& page, uint16_t time, uint16_t date, uint8_t flags, bool directory) {
    uint16_t start = page.Length;
    if (directory || !(time | date)) {
        PageAppend(page, "-");
    } else {
        const uint32_t parts[] = {1980u + (date >> 9), (date >> 5) & 15u, date & 31u, (uint32_t)time >> 11, (time >> 5) & 63u, (time & 31u) * 2};
        const char* const between = "-- ::";
        for (uint8_t k = 0; k < 6; k++) {
            if (k) PageAppendChar(page, between[k - 1]);
            if (k && parts[k] < 10) PageAppendChar(page, '0');
            PageAppendNumber(page, parts[k]);
        }
    }
    while (page.Length < start + 21) PageAppendChar(page, ' ');
    PageAppend(page, !directory && (flags & FLAG_EXECUTABLE) ? "x" : "-");
}

// One row an entry, as relpack list shows the index: number, kind, size, form (stored,
// or deflated with the size as a share of what it inflates to), name, the folder below
// the destination that it lands in, date and mode; a word-coded file also the name it
// installs as.
static void PageAppendRow(Page& page, uint32_t number, uint8_t kind, int32_t size, int32_t decoded,
                          const uint8_t* name, uint8_t nameLength, const uint8_t* folder, uint8_t folderLength,
                          uint16_t time, uint16_t date, uint8_t flags) {
    bool directory = kind == KIND_DIRECTORY;
    PageAppendNumberIn(page, number, 4);
    PageAppend(page, directory ? "  dir  " : "  file ");
    PageAppendNumberIn(page, (uint32_t)size, 10);
    PageAppend(page, "  ");
    uint16_t start = page.Length;
    if (directory) {
        PageAppend(page, "-");
    } else if (kind != KIND_DEFLATED) {
        PageAppend(page, "stored");
    } else {
        PageAppend(page, "deflated ");
        PageAppendNumberIn(page, decoded > 0 ? (uint32_t)((int64_t)size * 100 / decoded) : 0, 3);
        PageAppendChar(page, '%');
    }
    while (page.Length < start + 15) PageAppendChar(page, ' ');
    start = page.Length;
    for (uint8_t k = 0; k < nameLength; k++) PageAppendChar(page, (char)name[k]);
    while (page.Length < start + 14) PageAppendChar(page, ' ');
    start = page.Length;
    if (!folderLength) PageAppend(page, ".");
    for (uint8_t k = 0; k < folderLength; k++) PageAppendChar(page, (char)folder[k]);
    while (page.Length < start + 14) PageAppendChar(page, ' ');
    PageAppendStamp(page, time, date, flags, directory);
    // A word-coded file is stored under one name and installed under another.
    if (!directory && !(flags & FLAG_AS_IS) && IsWordCodedName(name, nameLength)) {
        PageAppend(page, "  (word-coded, installs as ");
        for (uint8_t k = 0; k + 1 < nameLength; k++) PageAppendChar(page, (char)name[k]);
        PageAppend(page, "C)");
    }
    PageAppendChar(page, '\n');
}

static const char* const LIST_HEADING =
    "\n No.  Kind       Size  Form           Name          Lands in      Date                 Mode\n";

// The extended index: its headers read from the program file in order, a row each.
static uint16_t ListHandle;
static uint32_t ListAt;
static uint16_t ListNumber;
static StreamCheck ListCheck;  // its walk and its header buffer

bool ListStreamRow(Page& page) {
    const PackageData& package = PackageBlock();
    PageClear(page);
    if (!package.StreamCount || package.EntryCount) return false;
    if (!ListNumber) {
        Text path;
        ProgramPath(path);
        char name[256];
        for (uint16_t k = 0; k < path.Length; k++) name[k] = (char)path.Chars[k];
        name[path.Length] = 0;
        if (DosOpen(name, 0, &ListHandle)) return false;
        ListAt = (uint32_t)package.PayloadOffset;
        WalkBegin(ListCheck.Walk);
    }
    if (ListNumber >= package.StreamCount) {
        DosClose(ListHandle);
        return false;
    }
    uint16_t n = ++ListNumber;
    int32_t position;
    uint16_t done = 0;
    uint8_t* raw = ListCheck.Raw;
    const StreamHeader& h = CurrentHeader(ListCheck);
    bool sound = !DosSeek(ListHandle, (int32_t)ListAt, 0, &position) && !DosRead(ListHandle, raw, STREAM_FIXED_BYTES, &done) &&
                 done == STREAM_FIXED_BYTES && h.NameLength >= 1 && h.NameLength <= sizeof h.Name;
    uint16_t rest = sound ? (uint16_t)(HeaderBytes(h) - STREAM_FIXED_BYTES) : 0;
    sound = sound && !DosRead(ListHandle, raw + STREAM_FIXED_BYTES, rest, &done) && done == rest && HeaderCrcSound(raw) &&
            h.Number == n && !WalkEntry(ListCheck.Walk, h, package.DeepestFolder);
    if (!sound) {
        // Nothing past a header that cannot be followed: --check says why.
        PageAppend(page, "(the rest of the index is damaged)\n");
        ListNumber = package.StreamCount;
        return true;
    }
    const TreeWalk& walk = ListCheck.Walk;
    bool directory = h.Kind == KIND_DIRECTORY;
    uint8_t parent = directory ? walk.LevelEnd[walk.Levels - 1] : FolderLength(walk);
    PageAppendRow(page, n, h.Kind, h.Size, h.DecodedSize, h.Name, h.NameLength, walk.Path, parent, h.Time, h.Date, h.Flags);
    ListAt += HeaderBytes(h) + (uint32_t)h.Size;
    return true;
}

void ListPage(Page& page, const char* program) {
    const PackageData& package = PackageBlock();
    PageClear(page);
    PageAppend(page, program);
    PageAppend(page, ": ");
    ReleaseLine(page);
    PageAppend(page, LIST_HEADING);
    const IndexEntry* folder = 0;
    uint8_t count = package.EntryCount > MAX_ENTRIES ? MAX_ENTRIES : package.EntryCount;
    for (uint8_t n = 0; n < count; n++) {
        const IndexEntry& entry = package.FileIndex[n];
        bool directory = entry.Kind == KIND_DIRECTORY;
        const uint8_t* where = directory || !folder ? 0 : folder->Name;
        PageAppendRow(page, n + 1u, entry.Kind, entry.Size, package.DecodedSize[n], entry.Name, EntryNameLength(entry), where,
                      where ? EntryNameLength(*folder) : 0, package.FileTime[n], package.FileDate[n], package.FileFlags[n]);
        if (directory) folder = &entry;
    }
}

void UsagePage(Page& page, const char* program, const char* refused, bool noFolder) {
    PageClear(page);
    if (noFolder) {
        // "relinst: --to needs a folder: ./PKG --to DIR"
        PageAppend(page, "relinst: ");
        PageAppend(page, refused);
        PageAppend(page, " needs a folder: ");
        PageAppend(page, program);
        PageAppendChar(page, ' ');
        PageAppend(page, refused);
        PageAppend(page, " DIR\nusage: ");
    } else {
        PageAppend(page, program);
        PageAppend(page, ": does not take \"");
        PageAppend(page, refused);
        PageAppend(page, "\"\nusage: ");
    }
    PageAppend(page, program);
    PageAppend(page, " [--to DIR [-q] | --list | --check | --version | --help]\n");
}

// --- Closing words ---------------------------------------------------------------------
// A failure's words are those of the one list of codes, platform/dos_codes.h.

bool ClosingLine(Page& page, uint8_t code, const char* verb, const char* name,
                 const char* report) {
    PageClear(page);
    PageAppend(page, "relinst: ");
    if (code == 0) {
        if (Following.Mode == MODE_CHECK) {
            PageAppend(page, "the package is sound\n");
            return true;
        }
        if (Following.Quiet || !(Following.Files | Following.Directories)) return false;
        PageAppendNumber(page, Following.Files);
        PageAppend(page, Following.Files == 1 ? " file" : " files");
        if (Following.Directories) {
            PageAppend(page, " and ");
            PageAppendNumber(page, Following.Directories);
            PageAppend(page, Following.Directories == 1 ? " directory" : " directories");
        }
        PageAppend(page, " installed in ");
        PageAppendText(page, Following.Where);
        PageAppendChar(page, '\n');
        return true;
    }
    if (code == 255) {
        // In the terminal the "^C" below the picture says it.
        if (Following.Mode == MODE_INTERACTIVE) return false;
        PageAppend(page, "interrupted (^C)\n");
        return true;
    }
    Text damage;
    if (code == ERR_SHORT_READ && (DamageLine(damage) || InflateDamageLine(damage))) {
        PageAppendText(page, damage);
    } else if (Following.Reason.Length) {
        PageAppendText(page, Following.Reason);
    } else {
        if (verb && name && *name) {
            PageAppend(page, "cannot ");
            PageAppend(page, verb);
            PageAppend(page, " ");
            PageAppend(page, name);
            PageAppend(page, ": ");
        }
        PageAppend(page, FailureWords(code));
    }
    if (report && *report) {
        PageAppend(page, " (");
        PageAppend(page, report);
        PageAppend(page, ")");
    }
    PageAppendChar(page, '\n');
    return true;
}

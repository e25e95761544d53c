// relpack web: checks a DOS package and writes the static folder that runs it in a browser.
// The page itself is tools/web/index.html, built into relpack; the emulator's files are
// copied from the npm package that scripts/install-deps installs, never fetched here.
#include "web.h"

#include <unistd.h>

#include <algorithm>
#include <map>
#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "data_files.h"
#include "error.h"
#include "files.h"
#include "names.h"
#include "own_inputs.h"
#include "reader.h"
#include "sha256.h"

namespace fs = std::filesystem;

namespace relpack {

namespace {

const char PAGE_TEMPLATE[] =
#include "web_page.inc"
    ;

const char EMULATOR_VERSION[] = "8.4.2";  // the version tools/web/package-lock.json pins

struct Core {
    const char* option;
    const char* name;        // for people
    const char* script;      // what emulators.js loads for it
    const char* wasm;
};

const Core CORES[] = {
    {"dosbox", "DOSBox", "wdosbox.js", "wdosbox.wasm"},
    {"dosbox-x", "DOSBox-X", "wdosbox-x.js", "wdosbox-x.wasm"},
};

const Core& FindCore(const std::string& option) {
    for (const Core& c : CORES)
        if (option == c.option) return c;
    throw Failure(EXIT_USAGE, "unknown core " + option + ": use dosbox or dosbox-x");
}

std::string Replaced(std::string text, const std::string& field, const std::string& value) {
    for (size_t at = text.find(field); at != std::string::npos; at = text.find(field, at + value.size()))
        text.replace(at, field.size(), value);
    return text;
}

std::string HtmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string TextFile(const fs::path& path) {
    std::vector<uint8_t> bytes = ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The first value of "key": "..." in a package.json; package.json puts the package's own
// name and version before any nested record.
std::string JsonField(const std::string& json, const std::string& key) {
    std::smatch m;
    if (!std::regex_search(json, m, std::regex("\"" + key + "\"\\s*:\\s*\"([^\"]*)\""))) return "";
    return m[1];
}

void WriteFile(const fs::path& path, const std::string& text) {
    TempOutput out(path);
    out.Write(text.data(), text.size());
    out.Commit(false);
}

void CopyFile(const fs::path& from, const fs::path& to) {
    MappedFile in(from);
    TempOutput out(to);
    out.Write(in.data(), in.size());
    out.Commit(false);
}

std::string MissingEmulator(const fs::path& dir, const std::string& what) {
    return "the emulator is not at " + dir.string() + " (" + what +
           "): scripts/install-deps installs the npm package emulators " + EMULATOR_VERSION +
           " into build/web-deps, or name its folder with --emulator-dir";
}

// The listing: one line "HASH  NAME" (sha256sum's form) for each file relpack web wrote
// into the folder, HASH the SHA-256 of the bytes it wrote. A run cut short may leave a
// name twice, with the bytes before and after.
using Listed = std::multimap<std::string, std::string>;  // name -> hash

Listed ReadListing(const fs::path& path) {
    Listed listed;
    std::istringstream lines(TextFile(path));
    for (std::string line; std::getline(lines, line);) {
        if (line.size() < 67 || line.compare(64, 2, "  ") != 0) continue;
        std::string hash = line.substr(0, 64), name = line.substr(66);
        if (hash.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
        if (name.find('/') != std::string::npos || name == "." || name == "..") continue;
        listed.insert({name, hash});
    }
    return listed;
}

std::string FileHash(const fs::path& path) {
    MappedFile file(path);
    return Sha256Hex(file.data(), file.size());
}

// The files an earlier run of relpack web wrote in folder and that are still as it wrote
// them (listed, with the hash of their bytes now), none when the folder is new or empty.
// Anything else there is someone else's (or was changed since): refused unless forced,
// and never removed.
std::map<std::string, std::string> EarlierOutput(const fs::path& folder, bool force) {
    std::map<std::string, std::string> ours;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return ours;  // new (or not a folder: making it fails)
    Listed listed;
    if (fs::is_regular_file(fs::symlink_status(folder / WEB_LISTING, ec))) listed = ReadListing(folder / WEB_LISTING);
    std::vector<std::string> others;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name == WEB_LISTING) continue;
        bool kept = false;
        if (listed.count(name) && entry.is_regular_file(ec) && !entry.is_symlink(ec)) {
            std::string now = FileHash(entry.path());
            auto [from, to] = listed.equal_range(name);
            for (auto it = from; it != to; ++it) kept = kept || it->second == now;
            if (kept) ours[name] = now;
        }
        if (!kept) others.push_back(name);
    }
    if (!others.empty() && !force) {
        std::sort(others.begin(), others.end());
        std::string named;
        for (size_t i = 0; i < others.size() && i < 3; i++) named += (i ? ", " : "") + others[i];
        if (others.size() > 3) named += " and " + std::to_string(others.size() - 3) + " more";
        Refuse(folder.string() + " holds files that relpack web did not write (" + named +
               "), or not as they are now: name a new or empty folder, or pass --force to write into it anyway "
               "(it still removes none of them)");
    }
    return ours;
}

std::string Listing(const std::map<std::string, std::string>& first, const std::map<std::string, std::string>& then = {}) {
    std::string text;
    for (const auto* names : {&first, &then})
        for (const auto& [name, hash] : *names) text += hash + "  " + name + "\n";
    return text;
}

}  // namespace

fs::path EmulatorBeside() {
    // A build tree's build/web-deps, or the copy an installed tree holds in its data folder.
    fs::path found = FindDataFile({"web-deps/node_modules/emulators", "emulators"});
    return found.empty() ? DataFolders()[0] / "web-deps" / "node_modules" / "emulators" : found;
}

std::string WebProgramName(const fs::path& package) {
    std::string name = UpperName(package.filename().string());
    bool exe = name.size() > 4 && name.compare(name.size() - 4, 4, ".EXE") == 0;
    return exe && DosNameProblem(name).empty() ? name : "INSTALL.EXE";
}

std::string WebDosboxConf(const std::string& programName, const std::string& core) {
    FindCore(core);
    // No sound (the installer makes none) and the whole host CPU, as in the DOSBox tests;
    // the fades are paced by the retrace, not by cycles. The shell's echo is off while the
    // folder is mounted, so nothing shows before the installer's first fade, and on again
    // for the DOS prompt it leaves. DOSBox-X now and then never started a program named
    // straight after the mount (about one headless run in four on a busy machine, the
    // shell idle on a blank screen); a listing of the drive first has avoided it since.
    // DOSBox needs no listing, and starts the program that much sooner.
    std::string listing = core == "dosbox-x" ? "dir >nul\n" : "";
    return "[sdl]\nautolock=false\n"
           "[dosbox]\nmachine=svga_s3\nmemsize=16\n"
           "[cpu]\ncore=auto\ncycles=max\n"
           "[mixer]\nnosound=true\n"
           "[autoexec]\n@echo off\nmount c . >nul\nc:\n" + listing + "cls\n" +
           programName + "\necho on\n";
}

std::string WriteWebFolder(const WebOptions& options) {
    const Core& core = FindCore(options.core);
    VerifyPackage(options.package);
    {
        MappedFile file(options.package);
        if (file.size() < 2 || file.data()[0] != 'M' || file.data()[1] != 'Z')
            Refuse(options.package.string() + " is not a DOS package (no MZ header): build it with --target dos");
    }

    const fs::path& dir = options.emulatorDir;
    if (!fs::is_regular_file(dir / "package.json")) IoFailure(MissingEmulator(dir, "no package.json"));
    std::string manifest = TextFile(dir / "package.json");
    if (JsonField(manifest, "name") != "emulators")
        IoFailure(MissingEmulator(dir, "its package.json is not the emulators package's"));
    std::string version = JsonField(manifest, "version");
    std::vector<std::string> files = {"emulators.js", core.script, core.wasm};
    for (const std::string& f : files)
        if (!fs::is_regular_file(dir / "dist" / f)) IoFailure(MissingEmulator(dir, "no dist/" + f));
    if (!fs::is_regular_file(dir / "LICENSE")) IoFailure(MissingEmulator(dir, "no LICENSE"));
    std::string source = JsonField(manifest, "url");
    source = std::regex_replace(source, std::regex("^git\\+|\\.git$"), "");

    std::string program = WebProgramName(options.package);
    std::map<std::string, std::string> earlier = EarlierOutput(options.folder, options.force);
    RefuseOwnInput(options.folder / program, "the web folder's copy", options.package, "the package");
    for (const std::string& f : files)
        RefuseOwnInput(options.folder / f, "the web folder's copy", dir / "dist" / f, "the emulator's file");

    std::string title = options.title.empty() ? options.package.filename().string() : options.title;
    std::string page = PAGE_TEMPLATE;
    page = Replaced(page, "{{TITLE}}", HtmlEscaped(title));
    page = Replaced(page, "{{PACKAGE}}", program);
    page = Replaced(page, "{{CORE}}", core.option);
    page = Replaced(page, "{{CORE_NAME}}", core.name);
    page = Replaced(page, "{{VERSION}}", HtmlEscaped(version));
    std::string conf = WebDosboxConf(program, core.option);
    std::string license =
        std::string("The emulator in this folder (") + files[0] + ", " + files[1] + " and " + files[2] +
        ")\nis the npm package \"emulators\" version " + version + ": " + core.name +
        " compiled to WebAssembly.\nIt is released under the GNU General Public License version 2, "
        "below.\nIts source is published at " +
        (source.empty() ? std::string("the package's repository") : source) +
        ".\nThe page (index.html) and the package it runs are not part of it.\n\n" + TextFile(dir / "LICENSE");

    // What each file will hold, hashed before any is written.
    std::map<std::string, std::string> ours;
    for (const std::string& f : files) ours[f] = FileHash(dir / "dist" / f);
    ours[program] = FileHash(options.package);
    ours["dosbox.conf"] = Sha256Hex(conf.data(), conf.size());
    ours["EMULATOR-LICENSE"] = Sha256Hex(license.data(), license.size());
    ours["index.html"] = Sha256Hex(page.data(), page.size());

    std::error_code ec;
    fs::create_directories(options.folder, ec);
    if (ec) IoFailure("cannot make " + options.folder.string() + ": " + ec.message());
    // Listed before they are written, the earlier files too, so that a run cut short
    // leaves a folder the next run still recognises as its own.
    WriteFile(options.folder / WEB_LISTING, Listing(earlier, ours));

    for (const std::string& f : files) CopyFile(dir / "dist" / f, options.folder / f);
    CopyFile(options.package, options.folder / program);
    WriteFile(options.folder / "dosbox.conf", conf);
    WriteFile(options.folder / "EMULATOR-LICENSE", license);
    WriteFile(options.folder / "index.html", page);
    // Only files whose bytes an earlier run wrote, still as it wrote them, are removed.
    for (const auto& [name, hash] : earlier) {
        if (ours.count(name)) continue;
        fs::remove(options.folder / name, ec);
        if (ec) IoFailure("cannot remove the earlier " + (options.folder / name).string() + ": " + ec.message());
    }
    WriteFile(options.folder / WEB_LISTING, Listing(ours));

    uintmax_t bytes = 0;
    for (const auto& [name, hash] : ours) bytes += fs::file_size(options.folder / name);
    char size[32];
    std::snprintf(size, sizeof size, "%.1f MB", static_cast<double>(bytes) / 1e6);
    std::string shown = options.folder.string();
    if (shown.empty() || shown.back() != '/') shown += '/';
    std::string given = options.package.filename().string();
    std::string named = UpperName(given) == program ? program : program + " (" + given + " renamed for DOS)";
    return "wrote " + shown + ": " + named + " on " + core.name + " (emulators " + version + "), " + size +
           "; open it over HTTP";
}

}  // namespace relpack

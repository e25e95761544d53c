// relpack web: a folder that any static web server can serve, in which a DOS package runs
// in a DOSBox core compiled to WebAssembly (the npm package "emulators").
#pragma once
#include <filesystem>
#include <string>

namespace relpack {

struct WebOptions {
    std::filesystem::path package;      // a DOS package (relinst.exe + payload)
    std::filesystem::path folder;       // made when missing; our files in it are replaced
    std::filesystem::path emulatorDir;  // the "emulators" npm package's folder
    std::string title;                  // the page's title; empty: the package's file name
    std::string core = "dosbox";        // "dosbox" or "dosbox-x"
    bool force = false;                 // write even into a folder holding other files
    bool quiet = false;                 // no summary line
};

// Where the project's set-up installs the emulator: build/web-deps beside relpack, or
// share/relinst/emulators in an installed tree.
std::filesystem::path EmulatorBeside();

// The dosbox.conf that mounts the folder as C: and starts the package, for `core`.
std::string WebDosboxConf(const std::string& programName, const std::string& core);

// The name the package has inside the emulator: its own file name upper-cased when that
// is an 8.3 name ending in .EXE, else INSTALL.EXE.
std::string WebProgramName(const std::filesystem::path& package);

// The file in each folder relpack web writes that lists the files it wrote there, so that
// a later run knows what it may replace.
inline constexpr char WEB_LISTING[] = ".relpack-web";

// Checks the package as verify does and that it is a DOS one, then writes the folder:
// index.html, the package, the emulator files, dosbox.conf, EMULATOR-LICENSE and the
// listing. A folder that holds anything but an earlier output is refused unless forced;
// an earlier output's files that this one does not write (another core's) are removed.
// Returns the summary line: what was written, where, and how large.
std::string WriteWebFolder(const WebOptions& options);

}  // namespace relpack

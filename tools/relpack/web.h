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
};

// Where the project's set-up installs the emulator: build/web-deps beside relpack.
std::filesystem::path EmulatorBeside();

// The dosbox.conf that mounts the folder as C: and starts the package, for `core`.
std::string WebDosboxConf(const std::string& programName, const std::string& core);

// The name the package has inside the emulator: its own file name upper-cased when that
// is an 8.3 name ending in .EXE, else INSTALL.EXE.
std::string WebProgramName(const std::filesystem::path& package);

// Checks the package as verify does and that it is a DOS one, then writes the folder:
// index.html, the package, the emulator files, dosbox.conf and EMULATOR-LICENSE.
void WriteWebFolder(const WebOptions& options);

}  // namespace relpack

// relinst-script: the installer stub on the script front end, for benchmarks and screen
// traces. relpack patches it like any stub; run, it installs with scripted keys and an
// instant retrace instead of a person at a terminal. Settings come from the environment:
//   RELINST_KEY_FILE   key script, one burst a line (the escapes of tests/common/key_script.h)
//   RELINST_DRIVE_C    host folder that drive C: stands for (default "/")
//   RELINST_START_DIR  DOS path of the start-up directory (default: the working
//                      directory under drive C:)
//   RELINST_TRACE_DIR  if set, the snapshot at every key read as NNNN.SNP (text memory,
//                      cursor, cursor lines, DAC) and the last screen as FINAL.SNP
// The failure report goes to standard output; the exit code is the installer's.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "installer/sequence.h"
#include "script/script_backend.h"
#include "tests/common/key_script.h"

namespace fs = std::filesystem;

static_assert(KEY_BREAK == SCRIPT_BREAK, "a break is the same word in a script and in a burst");

static std::string Setting(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

// The DOS name of a host path below the drive's folder.
static std::string DosPathOf(const fs::path& host, const fs::path& drive) {
    std::string relative = fs::relative(host, drive).generic_string();
    if (relative == ".") relative.clear();
    std::string dos = "C:\\";
    for (char c : relative) dos += c == '/' ? '\\' : c;
    return dos;
}

static void WriteSnapshot(const fs::path& file, const ScriptSnapshot& shot) {
    std::ofstream out(file, std::ios::binary);
    out.write((const char*)shot.Screen.data(), shot.Screen.size());
    const char cursor[4] = {(char)shot.CursorColumn, (char)shot.CursorRow,
                            (char)shot.CursorStart, (char)shot.CursorEnd};
    out.write(cursor, 4);
    out.write((const char*)shot.Dac.data(), shot.Dac.size());
}

int main() {
    fs::path drive = fs::canonical(Setting("RELINST_DRIVE_C", "/"));
    std::string keyFile = Setting("RELINST_KEY_FILE", "");
    if (keyFile.empty()) {
        std::cerr << "relinst-script: set RELINST_KEY_FILE to a key script\n";
        return 2;
    }
    std::ifstream in(keyFile, std::ios::binary);
    if (!in) {
        std::cerr << "relinst-script: cannot read " << keyFile << "\n";
        return 2;
    }
    std::string script((std::istreambuf_iterator<char>(in)), {});
    std::vector<uint16_t> keys(script.size() + 16);
    uint16_t count = ParseScript((const uint8_t*)script.data(), (uint16_t)script.size(),
                                 keys.data(), (uint16_t)keys.size());

    ScriptReset(drive.string());
    std::string start = Setting("RELINST_START_DIR", DosPathOf(fs::current_path(), drive));
    if (!ScriptSetCurrentDir(start)) {
        std::cerr << "relinst-script: no start-up directory " << start << "\n";
        return 2;
    }
    ScriptSetProgramPath(DosPathOf(fs::canonical("/proc/self/exe"), drive));
    std::vector<uint16_t> burst;
    for (uint16_t k = 0; k < count; k++) {
        if (keys[k] == KEY_BURST_END) {
            ScriptAddBurst(burst);
            burst.clear();
        } else {
            burst.push_back(keys[k]);
        }
    }

    int code;
    try {
        code = ScriptRun([] { InstallerSequence(); });
    } catch (const ScriptOutOfKeys&) {
        std::cerr << "relinst-script: the key script ran out\n";
        code = 254;
    }
    std::fwrite(ScriptStdout().data(), 1, ScriptStdout().size(), stdout);
    std::string traceDir = Setting("RELINST_TRACE_DIR", "");
    if (!traceDir.empty()) {
        fs::create_directories(traceDir);
        const std::vector<ScriptSnapshot>& shots = ScriptSnapshots();
        for (size_t i = 0; i < shots.size(); i++) {
            char name[32];
            std::snprintf(name, sizeof name, "%04zu.SNP", i + 1);
            WriteSnapshot(fs::path(traceDir) / name, shots[i]);
        }
        WriteSnapshot(fs::path(traceDir) / "FINAL.SNP", ScriptSnapshotNow());
    }
    return code;
}

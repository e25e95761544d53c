// The fault sweep: the whole installer run once for every (call kind, n) with the nth
// call of that kind failing, until the nth call no longer happens, for a fresh
// destination and for one that holds an earlier installation (and, for the writes, a
// file larger than the stream buffer); two damaged packages reach the checks that no
// failing call reaches. Every outcome is checked
// (the report names the injected code, a place belongs to one check site, the exit code
// is the reported one, nothing is written outside the destination, a finished install
// holds the right files) and the whole table is compared with fault_sweep.txt, so a new,
// missing or miswired check shows as a diff. RELINST_RECORD=1 writes the table anew;
// buffer or chunk sizes change the call counts, so a change of them needs a new record.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "core/installer_fixture.h"
#include "installer/sequence.h"
#include "package/format/index_check.h"
#include "ui/screen_layout.h"

namespace {

using namespace std::string_literals;

const int32_t STUB_LENGTH = 64;
const uint16_t INJECTED = 152;  // drive not ready: a code the installer never makes itself
const int MOST_CALLS = 100000;  // a run that makes more calls of one kind is a fault itself

// Kinds of call by name, in the order of HostCall: a new kind needs a name here.
const char* const CALL_NAMES[] = {"OPEN", "CREATE", "READ", "WRITE", "SEEK", "CLOSE",
                                  "RENAME", "DELETE", "MAKE_DIR", "CHANGE_DIR", "FIND_FIRST"};
static_assert(sizeof CALL_NAMES / sizeof CALL_NAMES[0] == CALL_COUNT,
              "every kind of call has a name in the sweep");

// The package: a file, a directory with an empty file and a word-coded entry in it.
// TOOL.EX_ holds the words of "ABC", the middle one above 255, and installs as TOOL.EXC.
const std::string README = "hello";
const std::string TOOL_WORDS = std::string("\x41\x00\x41\x01\x43\x00", 6);

struct Fault {
    HostCall Call;
    uint16_t Code;
    std::string Name;
};

struct Outcome {
    std::string Line;         // the fixture's line
    std::string Place;        // "" when no report
    std::vector<void*> Site;  // where the program ended
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The lines only one of the two tables has, in order: "-" recorded, "+" now.
std::string LineDiff(const std::string& recorded, const std::string& now) {
    std::vector<std::string> a = Lines(recorded), b = Lines(now);
    std::multiset<std::string> inA(a.begin(), a.end()), inB(b.begin(), b.end());
    std::string diff;
    for (const std::string& line : a)
        if (!inB.count(line)) diff += "- " + line + "\n";
    for (const std::string& line : b)
        if (!inA.count(line)) diff += "+ " + line + "\n";
    if (diff.empty() && a != b) diff = "the same lines in another order\n";
    return diff;
}

class FaultSweep : public InstallerTest {
protected:
    void SetUp() override {
        InstallerTest::SetUp();
        Block().PayloadOffset = STUB_LENGTH;
    }

    // The drive as a run finds it: the package at the root and, for "over", an earlier
    // installation in the destination.
    void PrepareDrive(const std::string& scenario) {
        std::error_code ignored;
        for (const fs::directory_entry& e : fs::directory_iterator(drive)) fs::remove_all(e, ignored);
        if (scenario == "big") {
            // One file larger than the host's stream buffer, so it is written out before
            // its close.
            SetIndex({{"BIG.DAT", TEXT_BUFFER_SIZE + 1}});
            payload.assign(TEXT_BUFFER_SIZE + 1, 'b');
        } else {
            SetIndex({{"README.TXT", (int32_t)README.size()}, {"DOCS", -1}, {"EMPTY.TXT", 0},
                      {"TOOL.EX_", (int32_t)TOOL_WORDS.size()}});
            payload = README + TOOL_WORDS;
        }
        WriteProgram(payload, STUB_LENGTH);
        program = ReadHostFile("PKG.EXE");
        // Two damaged packages reach the check no failing call can: a program file that
        // ends before the payload's offset, and a payload a byte shorter than the index.
        if (scenario == "cut") program.resize(STUB_LENGTH / 2);
        if (scenario == "short") program.pop_back();
        WriteHostFile("PKG.EXE", program);
        if (scenario == "over") {
            WriteHostFile("OUT/README.TXT", "old readme");
            WriteHostFile("OUT/DOCS/TOOL.EXC", "old tool");
        }
        ScriptReset(drive.string());
        ConsoleInit();
        ScriptSetProgramPath("C:\\PKG.EXE");
        Destination.Length = 0;
        ScriptAddText("OUT\r");  // the destination
        ScriptAddText("x");      // the release information's key
        ScriptAddText("y");      // the last key
    }

    // Every file and folder on the drive, relative, with "/" and a trailing "/" for folders.
    std::set<std::string> DriveTree() const {
        std::set<std::string> tree;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(drive)) {
            std::string name = fs::relative(e.path(), drive).generic_string();
            tree.insert(e.is_directory() ? name + "/" : name);
        }
        return tree;
    }

    Outcome Run(const std::string& scenario, const Fault* fault, int n, bool* fired) {
        PrepareDrive(scenario);
        if (fault) ScriptFault(fault->Call, n, fault->Code);
        std::string outcome;
        int exit = -1;
        try {
            exit = ScriptRun([] { InstallerSequence(); });
        } catch (const ScriptOutOfKeys&) {
            ScriptSnapshot now = ScriptSnapshotNow();
            // The prompt's own answer to a refused destination: the editor again, on
            // row 8 with the underline cursor, the expanded text preloaded.
            bool prompt = now.CursorRow == FIELD_ROW - 1 && now.CursorStart == 6;
            outcome = prompt ? "asks again " + FieldText(now) : "waits for a key";
        }
        *fired = ScriptFaultsFired() > 0;

        std::string code = "-", place = "-";
        const std::string& out = ScriptStdout();
        unsigned reported = 0, high = 0, low = 0;
        char end[3] = {};
        if (std::sscanf(out.c_str(), "Runtime error %3u at %4X:%4X.%2c", &reported, &high, &low,
                        end) == 4 &&
            out.size() == 33 && std::string(end) == "\r\n") {
            char text[16];
            std::snprintf(text, sizeof text, "%03u", reported);
            code = text;
            std::snprintf(text, sizeof text, "%04X:%04X", high, low);
            place = text;
            outcome = "report";
            EXPECT_EQ(exit, (int)reported) << "the exit code is the reported code";
            // A failed lookup reads as "no such entry", which the installer answers by
            // making or replacing: what fails then is reported, not the lookup.
            if (fault && fault->Call != CALL_FIND_FIRST) {
                uint16_t expected = fault->Code != FAULT_SHORT ? fault->Code
                                    : fault->Call == CALL_READ ? ERR_SHORT_READ
                                                               : ERR_SHORT_WRITE;
                EXPECT_EQ(reported, expected) << "the report names the injected failure";
            }
        } else if (!out.empty()) {
            outcome = "output " + out;
            ADD_FAILURE() << "standard output is no failure report: " << out;
        }

        // What is on the drive: temporary files, the destination, anything else.
        std::string temps, outside;
        for (const std::string& name : DriveTree()) {
            std::string leaf = fs::path(name).filename().string();
            for (char& c : leaf) c = (char)std::toupper((unsigned char)c);
            bool temp = IsTempName((const uint8_t*)leaf.data(), (uint8_t)leaf.size());
            if (temp) {
                temps += (temps.empty() ? "" : ",") + name;
            } else if (name != "PKG.EXE" && name.rfind("OUT/", 0) != 0) {
                outside += (outside.empty() ? "" : ",") + name;
            }
        }
        if (ReadHostFile("PKG.EXE") != program) outside += (outside.empty() ? "" : ",") + "PKG.EXE changed"s;
        EXPECT_EQ(outside, "") << "written outside the destination";
        if (outcome.empty() && exit == 0) {
            // A read of the payload that comes up short is an end of the file to the
            // character stream: that read gives one 1Ah and the next one goes on where the
            // file stands, so the files are those of a payload with a 1Ah let in at some
            // byte. Any other difference is a fault.
            int total = (int)payload.size(), at = -1;
            if (HoldsExactly(Installed(-1))) {
                outcome = "installed";
            } else {
                for (int k = 0; k < total && at < 0; k++)
                    if (HoldsExactly(Installed(k))) at = k;
                if (at >= 0 && fault && fault->Call == CALL_READ && fault->Code == FAULT_SHORT) {
                    outcome = "installed, 1Ah let in at byte " + std::to_string(at);
                } else {
                    outcome = "installed wrong files";
                    std::string held;
                    for (const std::string& name : DriveTree())
                        if (name.rfind("OUT/", 0) == 0 && name.back() != '/')
                            held += " " + name + "=\"" + ReadHostFile(name) + "\"";
                    ADD_FAILURE() << "a finished installation holds other files than the "
                                  << "package's:" << held;
                }
            }
            EXPECT_EQ(temps, "") << "a finished installation leaves no temporary file";
        }

        return Outcome{Columns(scenario, fault ? fault->Name : "none",
                               fault ? std::to_string(n) : "-", outcome, code, place,
                               exit < 0 ? "-" : std::to_string(exit),
                               temps.empty() ? "-" : temps, outside.empty() ? "-" : outside),
                       place == "-" ? "" : place, ScriptExitStack()};
    }

    // One line of the table, in aligned columns.
    static std::string Columns(const std::string& scenario, const std::string& call,
                               const std::string& n, const std::string& outcome,
                               const std::string& code, const std::string& place,
                               const std::string& exit, const std::string& temps,
                               const std::string& outside) {
        char line[512];
        std::snprintf(line, sizeof line, "%-6s  %-11s  %4s  %-32s  %4s  %-9s  %4s  %-34s  %s",
                      scenario.c_str(), call.c_str(), n.c_str(), outcome.c_str(), code.c_str(),
                      place.c_str(), exit.c_str(), temps.c_str(), outside.c_str());
        std::string text = line;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
    // The installed files of the payload with a 1Ah let in at byte at (none for -1): each
    // file's bytes in index order, in the directory last entered, a word-coded one decoded.
    std::map<std::string, std::string> Installed(int at) const {
        std::string bytes = payload;
        if (at >= 0) bytes = (bytes.substr(0, at) + '\x1A' + bytes.substr(at)).substr(0, bytes.size());
        std::map<std::string, std::string> files;
        std::string folder = "OUT/";
        size_t next = 0;
        const PackageData& block = PackageBlock();
        for (int n = 0; n < block.EntryCount; n++) {
            const IndexEntry& entry = block.FileIndex[n];
            std::string name((const char*)entry.Name, entry.NameLength);
            if (entry.Kind == KIND_DIRECTORY) {
                folder = "OUT/" + name + "/";
                continue;
            }
            std::string body = bytes.substr(next, (size_t)entry.Size);
            next += (size_t)entry.Size;
            if (name.back() == '_') {
                std::string decoded;
                for (size_t k = 0; k + 1 < body.size(); k += 2) {
                    int16_t word = (int16_t)((uint8_t)body[k] | (uint8_t)body[k + 1] << 8);
                    while (word > 255) word = (int16_t)(word - 255);
                    decoded += (char)(uint8_t)word;
                }
                name.back() = 'C';
                body = decoded;
            }
            files[folder + name] = body;
        }
        return files;
    }

    // The destination holds these files and no other.
    bool HoldsExactly(const std::map<std::string, std::string>& files) const {
        for (const auto& [name, bytes] : files)
            if (!fs::exists(Host(name)) || ReadHostFile(name) != bytes) return false;
        for (const std::string& name : DriveTree())
            if (name.rfind("OUT/", 0) == 0 && name.back() != '/' && !files.count(name)) return false;
        return true;
    }

    static std::string FieldText(const ScriptSnapshot& shot) {
        std::string text;
        for (int column = FIELD_COLUMN; column < FIELD_COLUMN + FIELD_LENGTH; column++) {
            uint8_t c = shot.Character(column - 1, FIELD_ROW - 1);
            if (c != 176) text += (char)c;
        }
        return text;
    }

    std::string payload;  // as the index describes it
    std::string program;  // the package file: stub and payload
};

TEST_F(FaultSweep, EveryCallOfEveryKindFailsOnceAndEachOutcomeIsTheRecordedOne) {
    std::vector<Fault> faults;
    for (int call = 0; call < CALL_COUNT; call++) {
        faults.push_back(Fault{(HostCall)call, INJECTED, CALL_NAMES[call]});
        if (call == CALL_READ || call == CALL_WRITE)
            faults.push_back(Fault{(HostCall)call, FAULT_SHORT, std::string(CALL_NAMES[call]) + "/short"});
    }
    std::string table =
        "# The fault sweep (tests/sweep/fault_sweep_test.cpp): one run per line, the nth call\n"
        "# of a kind failing with 152 (/short: a read or write that comes up short).\n"
        "# scenario new: the destination OUT does not exist; over: it holds an earlier install;\n"
        "# big: one file larger than the stream buffer, written out before its close (writes only);\n"
        "# cut, short: no fault, a program file that ends before the payload, a payload a byte\n"
        "# shorter than its index.\n"
        "# Recorded by RELINST_RECORD=1 ctest --test-dir build -R FaultSweep.\n"
        "#\n" + Columns("# scen", "call", "n", "outcome", "code", "place", "exit",
                      "temporary files left", "written outside") + "\n";
    std::map<std::string, std::set<std::vector<void*>>> sites;
    int runs = 0;
    for (const std::string scenario : {"new", "over", "big", "cut", "short"}) {
        bool fired = false;
        Outcome clean = Run(scenario, nullptr, 0, &fired);
        runs++;
        table += clean.Line + "\n";
        if (!clean.Place.empty()) sites[clean.Place].insert(clean.Site);
        if (scenario == "cut" || scenario == "short") continue;
        for (const Fault& fault : faults) {
            if (scenario == "big" && fault.Call != CALL_WRITE) continue;
            for (int n = 1;; n++) {
                ASSERT_LT(n, MOST_CALLS) << fault.Name;
                Outcome o = Run(scenario, &fault, n, &fired);
                if (!fired) break;
                runs++;
                table += o.Line + "\n";
                if (!o.Place.empty()) sites[o.Place].insert(o.Site);
            }
        }
    }
    // Each place must come from one check site. The stack at the program's end tells
    // sites apart; an optimised build may merge two identical failure calls into one, so
    // the unoptimised sanitizer build is the one that always notices a shared place.
    for (const auto& [place, stacks] : sites)
        EXPECT_EQ(stacks.size(), 1u) << "place " << place << " is reported by " << stacks.size()
                                     << " different checks";
    std::printf("fault sweep: %d runs, %zu distinct places\n", runs, sites.size());

    fs::path fixture = SourceDir() / "tests/sweep/fault_sweep.txt";
    if (std::getenv("RELINST_RECORD")) {
        std::ofstream(fixture, std::ios::binary) << table;
        std::printf("recorded %s\n", fixture.c_str());
        return;
    }
    std::ifstream in(fixture, std::ios::binary);
    std::string recorded((std::istreambuf_iterator<char>(in)), {});
    std::string diff = LineDiff(recorded, table);
    EXPECT_TRUE(diff.empty())
        << "the sweep's outcomes differ from " << fixture << " (- recorded, + now); if the "
        << "change is meant, record it with RELINST_RECORD=1 and say why in the commit\n"
        << diff;
}

}  // namespace

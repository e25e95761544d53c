// Contract (platform/machine.h): [x] 1 the key input and the bell, [x] 3 DosProgramPath, DosWriteStdout, DosExit, [x] 11 start (the script front end).
// The script front end: keyboard from bursts of scripted keys, an instant retrace,
// snapshots at every key read, countdown faults on DOS calls, captured standard output
// and an exception for the program's end.
#include "script_backend.h"

#include <execinfo.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <deque>
#include <stdexcept>

#include "platform/layer_reset.h"
#include "platform/machine.h"
#include "platform/ports.h"

namespace {

struct Fault {
    int Countdown;  // calls still to pass before the first failure
    uint16_t Code;
    bool Persistent;
    bool Active;
};

std::deque<std::vector<uint16_t>> Bursts;
std::vector<ScriptSnapshot> Snapshots;
std::string Stdout;
std::string ProgramPath;
Fault Faults[CALL_COUNT];
bool RetraceBit;
uint32_t Retraces;
uint32_t BreakRetrace;  // 0: none
int EmptyPollsWithoutKeys;
int FaultsFired;
std::vector<void*> ExitStack;

void Deliver() {
    std::vector<uint16_t> burst = Bursts.front();
    Bursts.pop_front();
    for (uint16_t key : burst) {
        if (key == SCRIPT_BREAK) {
            Pc.BreakFlag = 1;
        } else if (!PcPushKey(key)) {
            throw std::length_error("script burst larger than the key buffer");
        }
    }
}

}  // namespace

// --- Hooks of the shared host code ---------------------------------------------------

uint8_t FrontRetraceStatus() {
    // Alternating, so each of WaitRetrace's two loops ends on its first read.
    RetraceBit = !RetraceBit;
    if (RetraceBit && ++Retraces == BreakRetrace) Pc.BreakFlag = 1;
    return RetraceBit ? RETRACE_BIT : 0;
}

void FrontScreenChanged() {}

uint16_t FrontFault(HostCall call) {
    Fault& f = Faults[call];
    if (!f.Active) return 0;
    if (f.Countdown > 1) {
        f.Countdown--;
        return 0;
    }
    if (!f.Persistent) f.Active = false;
    FaultsFired++;
    return f.Code;
}

// --- Machine services that the front end owns ----------------------------------------

bool MachineKeyReady() {
    if (Pc.KeyCount) {
        EmptyPollsWithoutKeys = 0;
        return true;
    }
    if (!Bursts.empty()) {
        Deliver();
        EmptyPollsWithoutKeys = 0;
    } else if (++EmptyPollsWithoutKeys >= 2) {
        // A second look at an empty buffer with nothing left to type: the program is
        // waiting for a key that will never come.
        throw ScriptOutOfKeys();
    }
    return false;
}

uint16_t MachineReadKey() {
    Snapshots.push_back(ScriptSnapshotNow());
    EmptyPollsWithoutKeys = 0;
    uint16_t key;
    while (!PcPopKey(&key)) {
        if (Pc.BreakFlag) return 0;
        if (Bursts.empty()) throw ScriptOutOfKeys();
        Deliver();
    }
    return key;
}

void MachineBell() { Pc.Bells++; }

void DosProgramPath(char* buffer) {
    size_t n = ProgramPath.size() < 255 ? ProgramPath.size() : 255;
    memcpy(buffer, ProgramPath.data(), n);
    buffer[n] = 0;
}

void DosWriteStdout(const void* buffer, uint16_t count) {
    Stdout.append((const char*)buffer, count);
}

void DosExit(uint8_t code) {
    void* frames[64];
    int depth = backtrace(frames, 64);
    ExitStack.assign(frames, frames + depth);
    throw ScriptExit{code};
}

// --- The test's side -------------------------------------------------------------------

void ScriptReset(const std::string& cDrive) {
    PcReset();
    HostFilesReset(cDrive);
    CoreLayersReset();
    Bursts.clear();
    Snapshots.clear();
    Stdout.clear();
    ProgramPath.clear();
    for (Fault& f : Faults) f = Fault();
    RetraceBit = true;  // the first read then sees no retrace, the next one begins one
    Retraces = 0;
    BreakRetrace = 0;
    EmptyPollsWithoutKeys = 0;
    FaultsFired = 0;
    ExitStack.clear();
}

bool ScriptSetCurrentDir(const std::string& dosPath) {
    return DosChangeDir(dosPath.c_str()) == 0;
}

void ScriptSetProgramPath(const std::string& dosPath) { ProgramPath = dosPath; }

uint16_t ScriptKey(uint8_t scan, uint8_t character) {
    return (uint16_t)(scan << 8 | character);
}

uint16_t ScriptChar(uint8_t character) { return PcKeyForChar(character); }

uint16_t ScriptExtended(uint8_t scan) { return PcExtendedKey(scan); }

void ScriptAddBurst(const std::vector<uint16_t>& keys) { Bursts.push_back(keys); }

void ScriptAddText(const std::string& text) {
    std::vector<uint16_t> keys;
    for (unsigned char c : text) keys.push_back(ScriptChar(c));
    ScriptAddBurst(keys);
}

int ScriptPendingBursts() { return (int)Bursts.size(); }

void ScriptFault(HostCall call, int nth, uint16_t code, bool persistent) {
    Faults[call] = Fault{nth, code, persistent, true};
}

int ScriptFaultsFired() { return FaultsFired; }

const std::vector<void*>& ScriptExitStack() { return ExitStack; }

const std::vector<ScriptSnapshot>& ScriptSnapshots() { return Snapshots; }

ScriptSnapshot ScriptSnapshotNow() {
    ScriptSnapshot s;
    memcpy(s.Screen.data(), Pc.Text, s.Screen.size());
    s.CursorColumn = Pc.CursorColumn;
    s.CursorRow = Pc.CursorRow;
    s.CursorStart = Pc.CursorStart;
    s.CursorEnd = Pc.CursorEnd;
    memcpy(s.Dac.data(), Pc.Dac, s.Dac.size());
    return s;
}

const std::string& ScriptStdout() { return Stdout; }

uint32_t ScriptBells() { return Pc.Bells; }

int ScriptRun(const std::function<void()>& body) {
    try {
        body();
    } catch (const ScriptExit& exit) {
        return exit.Code;
    }
    return -1;
}

uint32_t ScriptRetraces() { return Retraces; }

void ScriptBreakAtRetrace(uint32_t n) { BreakRetrace = n; }

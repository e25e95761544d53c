// Contract (platform/machine.h): none (the script front end's settings for the tests).
// The script front end: the host backend driven by a test instead of a person. Keys come
// from a script in bursts, the retrace is instant, drive C: is a folder the test picks,
// the screen is recorded at every key read, DOS calls fail on a countdown, standard output
// is captured and the end of the program is an exception the test catches.
#pragma once
#include <stdint.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "host.h"

// Thrown by DosExit: the program ended with this exit code.
struct ScriptExit {
    int Code;
};
// Thrown by a key read (or an idle key poll) when the script has no keys left.
struct ScriptOutOfKeys {};

// What the screen showed when the program read a key.
struct ScriptSnapshot {
    std::array<uint8_t, SCREEN_BYTES> Screen;  // character, attribute per cell
    uint8_t CursorColumn;              // 0..79
    uint8_t CursorRow;                 // 0..24
    uint8_t CursorStart;               // scan lines
    uint8_t CursorEnd;
    std::array<uint8_t, 768> Dac;      // red, green, blue per entry, 6-bit
    uint8_t Character(int column, int row) const { return Screen[(row * SCREEN_COLUMNS + column) * 2]; }
    uint8_t Attribute(int column, int row) const {
        return Screen[(row * SCREEN_COLUMNS + column) * 2 + 1];
    }
};

// A fresh machine: blank screen in 07h, cursor 0,0, mode 3, default DAC, no keys, no
// faults, no snapshots, empty captured output, every handle closed; drive C: is
// cDrive (a host folder that must exist) and its root the current directory; the shared
// console and file layers start afresh too.
void ScriptReset(const std::string& cDrive);
// The start-up directory, a DOS path such as "C:\\SUB" (must exist); false if missing.
bool ScriptSetCurrentDir(const std::string& dosPath);
// What DosProgramPath answers.
void ScriptSetProgramPath(const std::string& dosPath);

// Key words are scan code << 8 | character.
uint16_t ScriptKey(uint8_t scan, uint8_t character);
uint16_t ScriptChar(uint8_t character);  // with the scan code of its key on a US keyboard
uint16_t ScriptExtended(uint8_t scan);   // character 0: arrows, function keys, ...
// Placed in a burst, a Ctrl-Break instead of a key: the break flag is raised when the
// burst is delivered.
const uint16_t SCRIPT_BREAK = 0xFFFF;
// A burst: every key of it is waiting at once. The next burst arrives only after a key
// poll found the buffer empty, or when a key read finds it empty.
void ScriptAddBurst(const std::vector<uint16_t>& keys);
void ScriptAddText(const std::string& text);  // one burst of ScriptChar keys
int ScriptPendingBursts();

// The nth call (from 1, counted from now) of call fails with code (FAULT_SHORT: a read
// or write comes up short), once or, with persistent, on every call from then on.
void ScriptFault(HostCall call, int nth, uint16_t code, bool persistent = false);
// Faults that have failed a call since the reset: a fault sweep stops raising n once the
// nth call no longer happens.
int ScriptFaultsFired();
// The return addresses of the call stack at the program's end (DosExit), innermost first;
// empty while it has not ended. Two ends with different stacks came from different
// places in the code, so a sweep can tell check sites apart without their places.
const std::vector<void*>& ScriptExitStack();

const std::vector<ScriptSnapshot>& ScriptSnapshots();
ScriptSnapshot ScriptSnapshotNow();
const std::string& ScriptStdout();
uint32_t ScriptBells();
// Vertical retraces begun since the reset (each WaitRetrace sees one).
uint32_t ScriptRetraces();
// A Ctrl-Break raised when the nth retrace (from 1, counted from the reset) begins, as a
// person pressing it during a fade would.
void ScriptBreakAtRetrace(uint32_t n);

// Runs body and returns the exit code it ended with, or -1 when it returned.
int ScriptRun(const std::function<void()>& body);

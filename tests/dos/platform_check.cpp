// CHECK.EXE: the DOS backend checked on real DOS (DOSBox). It first dumps the DAC as DOS
// left it (DAC.BIN, 768 bytes), then runs the cases of the backend contract that the
// host's unit tests run too (tests/platform/contract_cases.h) and the checks only DOS
// has (the BIOS data area, the critical-error handler, the retrace watch), writing one
// line per check to CHECK.LOG ("ok name" or "FAIL name: got G want W"), and exits with
// the number of failures. Run from C:\ with the test folder as C: and an empty C:\WORK.
#include "platform/dos/far.h"
#include "platform/dos/retrace.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "tests/platform/contract_cases.h"

const bool CONTRACT_LINUX_DESTINATIONS = false;

extern "C" volatile uint8_t CriticalError;
extern "C" volatile uint8_t CriticalRaised;

static uint16_t Failures;
static uint16_t LogHandle;

static void Log(const char* text) {
    uint16_t n = 0, done;
    while (text[n]) n++;
    DosWrite(LogHandle, text, n, &done);
}

static void LogNumber(int32_t value) {
    char digits[12];
    uint8_t k = 0;
    uint32_t magnitude = value < 0 ? (uint32_t)-value : (uint32_t)value;
    do {
        digits[k++] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0) Log("-");
    char out[2] = {0, 0};
    while (k) {
        out[0] = digits[--k];
        Log(out);
    }
}

void ContractExpect(const char* name, int32_t got, int32_t want) {
    if (got == want) {
        Log("ok ");
        Log(name);
    } else {
        Failures++;
        Log("FAIL ");
        Log(name);
        Log(": got ");
        LogNumber(got);
        Log(" want ");
        LogNumber(want);
    }
    Log("\r\n");
}

static void DumpDac() {
    uint8_t dac[768];
    for (uint16_t entry = 0; entry < 256; entry++) {
        PortOut(0x3C7, (uint8_t)entry);
        for (uint16_t c = 0; c < 3; c++) dac[entry * 3 + c] = PortIn(0x3C9);
    }
    uint16_t handle, done;
    if (DosCreate("DAC.BIN", &handle)) return;
    DosWrite(handle, dac, sizeof dac, &done);
    DosClose(handle);
}

// What the shared cases cannot see on the host: the cursor shape in the BIOS data area.
static void CheckBiosCursor() {
    SetCursorLines(0x20, 0);
    ContractExpect("cursor shape reaches the BIOS", FarPeek16(BIOS_SEGMENT, 0x60), 0x2000);
}

// DOSBox never raises INT 24h itself, so the handler is called the way DOS calls it:
// error number in DI, the answer expected in AL.
static void CheckCriticalHandler() {
    uint32_t ax = 0x1A00, di = 2;  // "drive not ready" while writing
    asm volatile("int $0x24" : "+a"(ax), "+D"(di) : : "memory", "cc");
    uint8_t number = CriticalError, raised = CriticalRaised;  // the next DOS call clears it
    ContractExpect("critical error answered with fail", ax & 0xFF, 3);
    ContractExpect("critical error number recorded", number, 2);
    ContractExpect("critical error flagged", raised, 1);

    // A second failed read within the same call (the FreeDOS loop), and one where DOS
    // allows no "fail": "abort", with the PSP's file table turned to an empty one first
    // (given back here by hand: DOS does not end this program).
    uint16_t psp;
    asm volatile("movw %%ds, %0" : "=r"(psp));
    uint32_t table = (uint32_t)FarPeek16(psp, 0x36) << 16 | FarPeek16(psp, 0x34);
    struct Answer {
        const char* What;
        uint16_t Ax;
        uint8_t RaisedBefore, Want;
    } answers[] = {{"second failed read in one call answered with abort", 0x3800, 1, 2},
                   {"second failed write in one call answered with fail", 0x3900, 1, 3},
                   {"critical error without fail allowed answered with abort", 0x3000, 0, 2}};
    for (const Answer& a : answers) {
        CriticalRaised = a.RaisedBefore;
        uint32_t eax = a.Ax, edi = 2;
        asm volatile("int $0x24" : "+a"(eax), "+D"(edi) : : "memory", "cc");
        bool empty = FarPeek16(psp, 0x34) != (uint16_t)table || FarPeek16(psp, 0x36) != (uint16_t)(table >> 16);
        for (uint8_t k = 0; empty && k < 20; k++)
            empty = FarPeek8(FarPeek16(psp, 0x36), (uint16_t)(FarPeek16(psp, 0x34) + k)) == 0xFF;
        FarPoke16(psp, 0x34, (uint16_t)table);
        FarPoke16(psp, 0x36, (uint16_t)(table >> 16));
        ContractExpect(a.What, eax & 0xFF, a.Want);
        ContractExpect("file table emptied before an abort, kept otherwise", empty, a.Want == 2);
    }
}

// The retrace watch on made-up reads: (raw bit 3, tick) a read, and what it must answer.
struct RetraceRead {
    uint8_t Raw;
    uint16_t Tick;
    uint8_t Answer;
};
struct RetraceCase {
    const char* Name;
    uint8_t Count;
    RetraceRead Reads[8];
};
static const RetraceCase RETRACE_CASES[] = {
    {"edges keep the real bit", 6, {{0, 1, 0}, {8, 1, 8}, {0, 2, 0}, {8, 3, 8}, {0, 4, 0}, {8, 5, 8}}},
    {"reads within one tick never fall back", 5, {{0, 7, 0}, {0, 7, 0}, {0, 7, 0}, {0, 7, 0}, {0, 7, 0}}},
    {"an edge after two quiet ticks resets", 6, {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {8, 2, 8}, {8, 3, 8}, {8, 4, 8}}},
    {"three quiet ticks: the timer's bit", 7, {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 3, 0}, {0, 5, 8}, {0, 6, 0}, {0xF7, 7, 0xFF}}},
};

static void CheckRetrace() {
    for (const RetraceCase& c : RETRACE_CASES) {
        RetraceWatch watch = {};
        bool same = true;
        for (uint8_t k = 0; k < c.Count; k++) {
            const RetraceRead& r = c.Reads[k];
            if (WatchRetrace(watch, r.Raw, r.Tick) != r.Answer) same = false;
        }
        ContractExpect(c.Name, same, 1);
    }
    // DOSBox's VGA has the bit: 35 waits take half a second (9 ticks) there, and would
    // take 35 ticks or more on the timer.
    uint16_t start = FarPeek16(BIOS_SEGMENT, BIOS_TICKS);
    for (uint8_t k = 0; k < 35; k++) {
        while (PortIn(PORT_INPUT_STATUS) & RETRACE_BIT) {
        }
        while (!(PortIn(PORT_INPUT_STATUS) & RETRACE_BIT)) {
        }
    }
    uint16_t ticks = (uint16_t)(FarPeek16(BIOS_SEGMENT, BIOS_TICKS) - start);
    ContractExpect("real retrace edges, not the timer", ticks < 20, 1);
}

extern "C" [[noreturn]] void PlatformCheck();
void PlatformCheck() {
    DumpDac();
    if (DosCreate("CHECK.LOG", &LogHandle)) DosExit(255);
    for (uint16_t k = 0; k < CONTRACT_CASE_COUNT; k++) CONTRACT_CASES[k].Run();
    CheckBiosCursor();
    CheckCriticalHandler();
    CheckRetrace();
    DosClose(LogHandle);
    DosExit((uint8_t)Failures);
}

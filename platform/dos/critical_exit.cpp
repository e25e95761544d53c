// Contract (platform/machine.h): [x] 3 process (the end after DOS ended the installer on a critical error, with start.S and dos_calls.cpp).
// The installer's end after DOS ended it on a critical error answered "abort" (start.S,
// TerminateEntry): the failure report of that error and the program's one exit, with
// its code.
#include "platform/files.h"
#include "platform/machine.h"
#include "dos_services.h"

// Where a critical error DOS ended the program for is reported (docs/places.md).
static const uint32_t PLACE_TERMINATED = 0x00070020;
static uint16_t TerminatedCode;  // 0 until DOS first ended the program

// DOS may end the program again during the exit (the exit's own calls meet the same
// medium): the exit then goes on behind the step it stood at, which took its work
// before it began.
extern "C" [[noreturn]] void DosTerminated() {
    DosRehook();
    if (TerminatedCode) ExitProgram((uint8_t)TerminatedCode);
    TerminatedCode = (uint16_t)(ERR_CRITICAL_BASE + CriticalError);
    IoStatus = TerminatedCode;
    IoFail(PLACE_TERMINATED);
}

// CHECK.EXE for Windows: the cases of the backend contract (tests/platform/contract_cases.h)
// on the Windows backend, as the host's unit tests and DOS's CHECK.EXE run them: one line
// per check on standard output ("ok name" or "FAIL name: got G want W") and the number
// of failures as the exit code. Run from C:\ with an empty C:\WORK, as C:\CHECK.EXE.
#include <stdio.h>

#include <string>

#include "front_end.h"
#include "tests/platform/contract_cases.h"

// The Windows destination extras are the host's: every level made, refusals in words.
const bool CONTRACT_LINUX_DESTINATIONS = true;

static int Failures;

void ContractExpect(const char* name, int32_t got, int32_t want) {
    if (got == want) {
        printf("ok %s\n", name);
    } else {
        Failures++;
        printf("FAIL %s: got %ld want %ld\n", name, (long)got, (long)want);
    }
}

// The closing line of the installer's runs; this program's only line is its own.
void PrintClosingLine(uint8_t, HostCall, const std::string&, const std::string&) {}

int main() {
    StartWithoutTerminal();
    for (uint16_t k = 0; k < CONTRACT_CASE_COUNT; k++) {
        printf("case %s\n", CONTRACT_CASES[k].Name);
        CONTRACT_CASES[k].Run();
    }
    fflush(stdout);
    return Failures;
}

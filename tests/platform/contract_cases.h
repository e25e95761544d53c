// The backend contract as one table of cases, written once and run by both runners: the
// host's unit tests against the script front end (contract_test.cpp) and CHECK.EXE
// against DOS in DOSBox (tests/dos/platform_check.cpp). Freestanding, as the installer's
// core is, so that it compiles for 16-bit DOS too.
//
// Every case goes through the shared console and file layers exactly as the installer
// uses them. A case expects its machine started from C:\ with an empty folder C:\WORK
// and the program path C:\CHECK.EXE; it leaves the current directory at C:\, and its
// files in C:\WORK do not get in the way of the cases after it.
#pragma once
#include <stdint.h>

// Provided by each runner: one check of a case, named, with what came and what should.
void ContractExpect(const char* name, int32_t got, int32_t want);
// Provided by each runner: whether its backend's destination extras (contract item 9)
// add the host's: every missing level made, and a refusal told in words.
extern const bool CONTRACT_LINUX_DESTINATIONS;

struct ContractCase {
    const char* Name;
    void (*Run)();
};

extern const ContractCase CONTRACT_CASES[];
extern const uint16_t CONTRACT_CASE_COUNT;

// Contract (platform/machine.h): none (between the terminal front end and the host program's main).
// The two halves of the terminal front end: terminal.cpp runs the machine (in a terminal
// or without one), main.cpp answers the command line and says the closing line.
#pragma once
#include <stdint.h>

#include <string>

#include "host.h"

// The run in this terminal: raw mode, the screen drawn, keys read; ends with exit code 1
// and a message when there is no terminal of at least 80x25.
void StartTerminal();
// An unattended run: the same machine with nothing drawn and every key read answered.
void StartWithoutTerminal();
// Nothing the program writes to standard output reaches it (-q).
void QuietStandardOutput();

// After the terminal is handed back: the closing line in words (installer/host/command_line.h)
// on standard error for a failure, on standard output for a success. call and name are
// those of the DOS call behind the report, report what the program wrote to standard
// output.
void PrintClosingLine(uint8_t code, HostCall call, const std::string& name,
                      const std::string& report);

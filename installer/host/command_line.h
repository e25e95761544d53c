// What the host stub's command line asks for and every text it answers with: --help,
// --version, --list, the usage line of a refused command line and the closing line in
// words after a run. The front end only prints these pages; the DOS stub ignores its
// arguments and has none of this.
#pragma once
#include <stdint.h>

#include "platform/types.h"

enum CommandMode : uint8_t {
    MODE_INTERACTIVE,  // no arguments: the picture and the prompt in a terminal
    MODE_INSTALL,      // --to DIR (-d DIR): unattended, no terminal needed
    MODE_LIST,
    MODE_CHECK,
    MODE_VERSION,
    MODE_HELP,
    MODE_REFUSED,      // anything else: the usage line and exit code 2
    MODE_NO_FOLDER,    // --to (-d) without a folder: the same, saying so
};
const uint8_t EXIT_COMMAND_LINE = 2;

struct CommandLine {
    uint8_t Mode;
    bool Quiet;               // -q: no line per file
    const char* Destination;  // of MODE_INSTALL, as given
    const char* Refused;      // the first word that does not fit (MODE_REFUSED), or
                              // the --to or -d without a folder (MODE_NO_FOLDER)
};
CommandLine ReadCommandLine(int count, const char* const* args);

// A text of several lines for the front end to print whole.
struct Page {
    uint16_t Length;
    char Chars[4096];  // ASCIIZ as well
};
void PageClear(Page& page);
void PageAppend(Page& page, const char* asciiz);
void PageAppendText(Page& page, const Text& text);
void PageAppendNumber(Page& page, uint32_t number);

void HelpPage(Page& page, const char* program);
void VersionPage(Page& page, const char* program);
void ListPage(Page& page, const char* program);
// The extended index's rows, one a call into page, read from the program file in
// order; false when there are no more (or the index is the block's).
bool ListStreamRow(Page& page);
// The refused word named, or for noFolder the option without its folder; the usage
// line below.
void UsagePage(Page& page, const char* program, const char* refused, bool noFolder = false);

// The closing line once the terminal is handed back, for exit code code. A failure (for
// standard error): in words, with the file or directory involved when verb and name are
// known ("cannot create /tmp/d/game.dat: access denied"), and the report as it stood
// without its full stop. A success (for standard output): how many files went where,
// or that the package checked is sound. False when there is nothing to say (an empty
// payload, a break, -q).
bool ClosingLine(Page& page, uint8_t code, const char* verb, const char* name,
                 const char* report);

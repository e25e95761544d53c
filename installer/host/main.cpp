// The host stub's entry: the installer reads the command line and builds every text
// (installer/host/command_line.h); this file prints them and starts the run asked for.
#include <stdio.h>
#include <string.h>

#include <string>

#include "front_end.h"
#include "installer/host/command_line.h"
#include "installer/sequence.h"
#include "installer/host/unattended.h"
#include "package/package_block.h"
#include "platform/host/host_names.h"

namespace {

void Print(FILE* stream, const Page& page) {
    fwrite(page.Chars, 1, page.Length, stream);
    fflush(stream);
}

// The verb of a failed call, as in "cannot create NAME".
const char* Verb(HostCall call) {
    switch (call) {
        case CALL_OPEN: return "open";
        case CALL_CREATE: return "create";
        case CALL_READ: return "read";
        case CALL_WRITE: return "write";
        case CALL_SEEK: return "seek in";
        case CALL_CLOSE: return "close";
        case CALL_RENAME: return "rename";
        case CALL_DELETE: return "erase";
        case CALL_MAKE_DIR: return "make";
        case CALL_CHANGE_DIR: return "enter";
        case CALL_FIND_FIRST: return "look up";
        default: return nullptr;
    }
}

}  // namespace

void PrintClosingLine(uint8_t code, HostCall call, const std::string& name,
                      const std::string& report) {
    // The report's last line as it stands, without its full stop: "Runtime error ...".
    std::string last = report;
    while (!last.empty() && (last.back() == '\n' || last.back() == '\r')) last.pop_back();
    size_t start = last.find_last_of('\n');
    if (start != std::string::npos) last.erase(0, start + 1);
    if (last.rfind("Runtime error ", 0) != 0) last.clear();
    if (!last.empty() && last.back() == '.') last.pop_back();
    static Page page;
    if (!ClosingLine(page, code, Verb(call), name.c_str(), last.c_str())) return;
    Print(code ? stderr : stdout, page);
}

int main(int argc, char** argv) {
    CommandLine line = ReadCommandLine(argc, argv);
    Following.Mode = line.Mode;
    Following.Quiet = line.Quiet;
    // Room first: the destination is held against what the package writes.
    HostNeedsRoom(DecodedTotal());
    static Page page;
    switch (line.Mode) {
        case MODE_HELP:
            HelpPage(page, argv[0]);
            Print(stdout, page);
            return 0;
        case MODE_VERSION:
            VersionPage(page, argv[0]);
            Print(stdout, page);
            return 0;
        case MODE_LIST:
            ListPage(page, argv[0]);
            Print(stdout, page);
            // An extended index is read from the program file: the file layer first.
            if (PackageBlock().StreamCount) {
                StartWithoutTerminal();
                while (ListStreamRow(page)) Print(stdout, page);
            }
            return 0;
        case MODE_REFUSED:
        case MODE_NO_FOLDER:
            UsagePage(page, argv[0], line.Refused, line.Mode == MODE_NO_FOLDER);
            Print(stderr, page);
            return EXIT_COMMAND_LINE;
        case MODE_CHECK:
            StartWithoutTerminal();
            CheckUnattended();
        case MODE_INSTALL:
            // -q: nothing on standard output, the raw report included (the closing line
            // on standard error still tells a failure).
            if (line.Quiet) QuietStandardOutput();
            StartWithoutTerminal();
            // An extended index's files are counted from its headers, in the program
            // file, once the file layer is up.
            HostNeedsRoom(DecodedTotal());
            InstallUnattended(line.Destination);
        default:
            StartTerminal();
            HostNeedsRoom(DecodedTotal());
            InstallerSequence();
    }
}

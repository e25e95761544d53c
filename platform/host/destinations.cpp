// Contract (platform/machine.h): [x] 9 destination extras (EntryInstalled: the host
// program's front end, installer/host/unattended.cpp).
// A destination as a Linux user types it: "~" for the home folder, missing parents made
// as mkdir -p makes them, and a refusal that says why, with the path as the host names
// it. The core's prompt and unattended run call these through platform/destination_extras.h.
#include <stdlib.h>
#include <string.h>
#include <sys/statvfs.h>

#include <string>

#include "host.h"
#include "host_names.h"
#include "platform/destination_extras.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

// Why the last MakeDestination stopped, already in words; empty when it did not.
std::string MadeReason;
bool ReasonShown;  // the log window shows a reason that the next destination clears

void SetFrom(Text& text, const std::string& value) {
    text.Length = 0;
    for (char c : value) AppendChar(text, (uint8_t)c);
}

std::string HostName(const Text& dosPath) {
    char name[256];
    uint16_t k = 0;
    for (; k < dosPath.Length; k++) name[k] = (char)dosPath.Chars[k];
    name[k] = 0;
    std::string host = HostPathOf(name);
    return host.empty() ? std::string(name, k) : host;
}

// What stopped a mkdir, in the words a Linux user knows for the two the host maps to
// DOS codes (EACCES and EPERM, EROFS), else in the installer's words for the code.
std::string Words(uint16_t code) {
    if (code == ERR_ACCESS_DENIED) return "permission denied";
    if (code == ERR_WRITE_PROTECTED) return "read-only file system";
    return FailureWords(code);
}

// What the package writes below its destination at most (HostNeedsRoom).
uint64_t NeededRoom;

// "2,000" for 2000.
std::string Grouped(uint64_t value) {
    std::string digits = std::to_string(value), out;
    for (size_t k = 0; k < digits.size(); k++) {
        if (k && (digits.size() - k) % 3 == 0) out += ',';
        out += digits[k];
    }
    return out;
}

// In MB (10^6 bytes), or KB below 10 MB; what is needed rounded up, what is free down.
std::string Amount(uint64_t bytes, bool up, bool kilo) {
    uint64_t unit = kilo ? 1000 : 1000000;
    return Grouped(up ? (bytes + unit - 1) / unit : bytes / unit) + (kilo ? " KB" : " MB");
}

}  // namespace

uint16_t RoomFor(const Text& path) {
    MadeReason.clear();
    // The nearest level that exists: the folder the new ones would be made in.
    std::string host = HostName(path);
    struct statvfs info;
    while (statvfs(host.c_str(), &info) != 0) {
        size_t slash = host.find_last_of('/');
        if (slash == std::string::npos || host == "/") return 0;  // nothing to ask
        host.erase(slash ? slash : 1);
    }
    uint64_t free = (uint64_t)info.f_bavail * info.f_frsize;
    uint64_t needed = NeededRoom;
    if (needed <= free) return 0;
    bool kilo = needed < 10000000;
    MadeReason = "needs " + Amount(needed, true, kilo) + ", " + Amount(free, false, kilo) +
                 " free on " + host;
    return ERR_SHORT_WRITE;
}

bool ExpandDestination(const Text& typed, Text& result) {
    MadeReason.clear();
    bool home = typed.Length >= 1 && typed.Chars[0] == '~' &&
                (typed.Length == 1 || typed.Chars[1] == '/' || typed.Chars[1] == '\\');
    const char* variable = getenv("HOME");
    std::string folder = home && variable ? DosFolderOf(variable) : std::string();
    if (folder.empty()) return ExpandPath(typed, result);
    if (folder.size() + typed.Length - 1 > 255) return false;
    Text path;
    SetFrom(path, folder);
    for (uint16_t k = 1; k < typed.Length; k++) AppendChar(path, typed.Chars[k]);
    return ExpandPath(path, result);
}

void MakeDestination(const Text& path) {
    MadeReason.clear();
    // Each level behind the drive's root, outermost first: one that is there is gone
    // through, one that is missing made.
    for (uint16_t end = 3; end <= path.Length; end++) {
        if (end < path.Length && path.Chars[end] != '\\') continue;
        Text level = path;
        level.Length = (uint8_t)end;
        FindResult found;
        FindEntry(level, ATTR_DIRECTORY, found);
        if (LastFindError == 0) {
            if (found.Attribute & ATTR_DIRECTORY) continue;
            MadeReason = HostName(level) + " is a file";
            IoStatus = ERR_PATH_NOT_FOUND;
            return;
        }
        MakeDir(level);
        if (IoStatus) {
            // Another installer at work may have made it since the look above.
            uint16_t code = IoStatus;
            FindEntry(level, ATTR_DIRECTORY, found);
            IoStatus = 0;
            if (LastFindError == 0 && (found.Attribute & ATTR_DIRECTORY)) continue;
            IoStatus = code;
            MadeReason = "cannot make " + HostName(level) + ": " + Words(IoStatus);
            return;
        }
    }
}

bool DestinationRefusal(const Text& path, uint16_t why, Text& line) {
    line.Length = 0;
    if (!why) {
        bool clear = ReasonShown;
        ReasonShown = false;
        return clear;
    }
    std::string reason = MadeReason;
    if (why == REFUSED_AS_FILE) {
        reason = HostName(path) + " is a file";
    } else if (why == REFUSED_TOO_DEEP) {
        reason = HostName(path) + " is too long for this package's folders: DOS keeps 64 characters of a path";
    } else if (reason.empty()) {
        bool wildcard = false;
        for (uint16_t k = 0; k < path.Length; k++) wildcard |= path.Chars[k] == '*' || path.Chars[k] == '?';
        reason = wildcard ? "cannot make " + HostName(path) + ": a name with * or ?"
                          : "cannot make a path of more than 255 characters";
    }
    SetFrom(line, reason);
    ReasonShown = true;
    return true;
}

void HostNeedsRoom(uint64_t bytes) { NeededRoom = bytes; }

void HostFormOf(Text& text, uint16_t from) {
    std::string dos((const char*)text.Chars + from, text.Length - from);
    std::string host = HostFromDos(dos);
    text.Length = (uint8_t)from;
    for (char c : host) AppendChar(text, (uint8_t)c);
}

void HostNameOf(const Text& dosPath, Text& hostPath) { SetFrom(hostPath, HostName(dosPath)); }

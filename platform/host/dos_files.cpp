// Contract (platform/machine.h): [x] 2 files, [x] 3 DosTempDir, [x] 9 AbandonUnfinishedFiles
// (destination extras).
// MS-DOS handle and directory services over POSIX: drive C: is one host folder, path
// components are found case-insensitively, new names are made in lower case, the read-only attribute is the owner's write
// bit (checked here, so root sees it too), and host errors become DOS codes. Handles keep
// their position and size themselves, so seeks cost no system call and reads can come
// from a read-ahead buffer; writes go straight to the file. Bulk copies between two
// handles go through one buffer (pread and pwrite of 256 KB, the fastest way measured on
// ext4: bench/moves.cpp), for the backend's stream moves. The temporary payload is a
// view of the program file (payload_view.h), opened as a handle with a base offset.
// Links are never followed: every path is walked one real directory handle at a time
// (openat with O_NOFOLLOW), an entry is looked at with lstat semantics, and a file that
// is made replaces whatever holds its name (a link, a hard-linked file) instead of
// writing through it. Only a destination the user typed has its links followed, once,
// at the prompt (FollowLinks).
#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host.h"
#include "payload_view.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/text.h"

namespace {

const int HANDLE_COUNT = 20;  // the PSP's job file table
const int FIRST_USER_HANDLE = 5;
const size_t READ_AHEAD = 64 * 1024;
const size_t DIRECT_READ = 16 * 1024;  // reads this large skip the read-ahead buffer
const uint8_t DRIVE_C = 2;

struct HandleEntry {
    int Fd = -1;
    bool Writable = false;
    int64_t Position = 0;
    int64_t Size = 0;
    dev_t Device = 0;
    ino_t Inode = 0;
    std::string Name;            // its host path, for a report
    // A file made by DosCreate is written under a private name beside its own
    // (Unfinished) and renamed over it at the close (Whole), so that its name only ever
    // holds a whole file; a file still open when the run ends is erased instead. Where
    // the kernel can, it has no name at all until its close (Anonymous: O_TMPFILE, given
    // its private name through /proc only then), so a kill leaves nothing behind.
    int DirFd = -1;
    std::string Unfinished;
    std::string Whole;
    bool Anonymous = false;
    std::string Held;            // the unfinished file's host path, erased by a signal
    bool Abandoned = false;
    std::vector<uint8_t> Ahead;  // bytes of the file from AheadStart on
    int64_t AheadStart = 0;
    size_t AheadLength = 0;
    int64_t Base = 0;            // where the file's byte 0 lies in Fd: the payload's, for a view
    bool View = false;           // the temporary payload read through the program file
    struct stat Opened = {};     // as fstat found it when it was opened
};

std::string DriveRoot = "/";
std::vector<std::string> CurrentParts;  // host names of the current directory below C:\.
HandleEntry HandleTable[HANDLE_COUNT];  // by DOS handle number
std::string LastName;  // the host path of the last name resolved or handle used
std::vector<std::string> ShortWrites;  // the files whose writes came up short, by name

void WriteCameShort(const HandleEntry& h) {
    if (std::find(ShortWrites.begin(), ShortWrites.end(), h.Name) == ShortWrites.end())
        ShortWrites.push_back(h.Name);
}

uint16_t FromErrno(int error) {
    switch (error) {
        case ENOENT:
            return ERR_FILE_NOT_FOUND;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return ERR_PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE:
            return ERR_TOO_MANY_OPEN;
        case EROFS:
            return ERR_WRITE_PROTECTED;
        default:
            return ERR_ACCESS_DENIED;
    }
}

// How a write that failed part-way ends: a full disk or the file-size limit is a short
// write (fewer bytes, no error, as DOS reports it); any other error is that error unless
// some bytes went through, which DOS would report as written.
uint16_t WriteStopped(int error, size_t written) {
    if (error == ENOSPC || error == EFBIG || error == EDQUOT) return DOS_OK;
    return written ? DOS_OK : FromErrno(error);
}

char UpperAscii(char c) { return (char)UpperChar((uint8_t)c); }

bool SameNameIgnoringCase(const char* a, const std::string& b) {
    size_t k = 0;
    for (; a[k] && k < b.size(); k++) {
        if (UpperAscii(a[k]) != UpperAscii(b[k])) return false;
    }
    return a[k] == 0 && k == b.size();
}

std::string Join(const std::vector<std::string>& parts) {
    std::string path = DriveRoot;
    for (const std::string& part : parts) {
        if (path.empty() || path.back() != '/') path += '/';
        path += part;
    }
    return path;
}

std::string ChildPath(const std::string& dir, const char* name) {
    std::string path = dir;
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

bool HasWildcard(const std::string& name) {
    return name.find_first_of("*?") != std::string::npos;
}

// A directory handle that closes itself.
struct DirHandle {
    int Fd = -1;
    DirHandle() = default;
    DirHandle(const DirHandle&) = delete;
    DirHandle& operator=(const DirHandle&) = delete;
    ~DirHandle() { Set(-1); }
    void Set(int fd) {
        if (Fd >= 0) close(Fd);
        Fd = fd;
    }
};

const int DIR_FLAGS = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The directory of parts below drive C:'s folder, entered one real directory at a time,
// so that a component that is (or has just become) a link is never followed. -1 when
// one is missing or not a directory.
int OpenParts(const std::vector<std::string>& parts) {
    int fd = open(DriveRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (size_t k = 0; fd >= 0 && k < parts.size(); k++) {
        int next = openat(fd, parts[k].c_str(), DIR_FLAGS);
        close(fd);
        fd = next;
    }
    return fd;
}

// The host name in directory dir that DOS would take name for: the exact name when it
// exists, else the first entry equal to it ignoring case. Empty when there is none.
// The entry itself is looked at: a link is found as a link.
std::string FindInDir(int dir, const std::string& name, struct stat* info) {
    if (fstatat(dir, name.c_str(), info, AT_SYMLINK_NOFOLLOW) == 0) return name;
    int listed = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = listed < 0 ? nullptr : fdopendir(listed);
    if (!listing) {
        if (listed >= 0) close(listed);
        return std::string();
    }
    std::string found;
    while (dirent* entry = readdir(listing)) {
        if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, "..")) continue;
        if (!SameNameIgnoringCase(entry->d_name, name)) continue;
        if (fstatat(dir, entry->d_name, info, AT_SYMLINK_NOFOLLOW) == 0) {
            found = entry->d_name;
            break;
        }
    }
    closedir(listing);
    return found;
}

// A DOS path taken apart: the directory that holds its last component (by host names
// and as an open handle), and that component as found on the host (or as given, when it
// does not exist).
struct Resolved {
    std::vector<std::string> Parent;  // host names below C:\.
    DirHandle Dir;                    // the directory Parent names
    std::string Name;                 // last component; empty for a directory itself
    bool Exists = false;
    struct stat Info = {};
    std::string HostPath() const {
        std::vector<std::string> parts = Parent;
        if (!Name.empty()) parts.push_back(Name);
        return Join(parts);
    }
};

void NameNewEntry(Resolved& target);

// 0, or the code for a path whose directory part is missing or a link (3) or on another
// drive.
uint16_t ResolveName(const char* dosName, Resolved& out, bool wildcardLast) {
    const char* rest = dosName;
    if (rest[0] && rest[1] == ':') {
        if (UpperAscii(rest[0]) != 'C') return ERR_INVALID_DRIVE;
        rest += 2;
    }
    std::vector<std::string> parts;
    if (*rest == '\\' || *rest == '/') {
        rest++;
    } else {
        parts = CurrentParts;
    }
    std::vector<std::string> components;
    std::string component;
    for (const char* p = rest;; p++) {
        if (*p == '\\' || *p == '/' || *p == 0) {
            components.push_back(HostFromDos(component));
            component.clear();
            if (*p == 0) break;
        } else {
            component += *p;
        }
    }
    DirHandle& dir = out.Dir;
    dir.Set(OpenParts(parts));
    if (dir.Fd < 0) return ERR_PATH_NOT_FOUND;
    // The last component names the target; the ones before it must be directories.
    for (size_t k = 0; k + 1 < components.size(); k++) {
        const std::string& part = components[k];
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            dir.Set(OpenParts(parts));
            if (dir.Fd < 0) return ERR_PATH_NOT_FOUND;
            continue;
        }
        if (HasWildcard(part)) return ERR_PATH_NOT_FOUND;
        struct stat info;
        std::string found = FindInDir(dir.Fd, part, &info);
        if (found.empty() || !S_ISDIR(info.st_mode)) return ERR_PATH_NOT_FOUND;
        dir.Set(openat(dir.Fd, found.c_str(), DIR_FLAGS));
        if (dir.Fd < 0) return ERR_PATH_NOT_FOUND;
        parts.push_back(found);
    }
    std::string last = components.back();
    if (last == ".") {
        last.clear();
    } else if (last == "..") {
        if (!parts.empty()) parts.pop_back();
        dir.Set(OpenParts(parts));
        if (dir.Fd < 0) return ERR_PATH_NOT_FOUND;
        last.clear();
    }
    if (!wildcardLast && HasWildcard(last)) return ERR_PATH_NOT_FOUND;
    out.Parent = parts;
    out.Name = last;
    if (last.empty()) {
        out.Exists = fstat(dir.Fd, &out.Info) == 0;
        return DOS_OK;
    }
    std::string found = FindInDir(dir.Fd, last, &out.Info);
    out.Exists = !found.empty();
    if (out.Exists) out.Name = found;
    // A missing name stands for the one it would be made as, so that a name this run
    // made is the same name when it is looked up again after another program took it.
    NameNewEntry(out);
    return DOS_OK;
}

// Temporary files this run made with create-new and has not erased or renamed yet,
// by host path, so that a repeated break signal can still erase them: the signal
// handler reads only these fixed buffers and calls only unlink.
const int TEMP_SLOTS = 8;
char TempPaths[TEMP_SLOTS][PATH_MAX];
volatile sig_atomic_t TempHeld[TEMP_SLOTS];

void HoldTemp(const std::string& path) {
    if (path.size() >= PATH_MAX) return;
    for (int k = 0; k < TEMP_SLOTS; k++) {
        if (TempHeld[k]) continue;
        memcpy(TempPaths[k], path.c_str(), path.size() + 1);
        TempHeld[k] = 1;
        return;
    }
}

void ReleaseTemp(const std::string& path) {
    for (int k = 0; k < TEMP_SLOTS; k++)
        if (TempHeld[k] && path == TempPaths[k]) TempHeld[k] = 0;
}

// The file this run made last with DosCreate, kept open: opened again by its name it is
// this file that is read, whatever another program (another installer at work in the
// same folder) has put under the name since. Erasing or renaming the name, or the
// next file made, lets it go.
struct MadeFile {
    std::string Path;
    int Fd = -1;
};
MadeFile LastMade;

void ForgetMade() {
    if (LastMade.Fd >= 0) close(LastMade.Fd);
    LastMade = MadeFile();
}

void NameNewEntry(Resolved& target);

// The host path of dosName as far as it can be followed: the directories found, then
// the rest of the name as given, in the case new names are made in.
std::string NameAsHostHasIt(const char* dosName, uint16_t code, const Resolved& target);

// Resolves and keeps the host path of the name for a report.
uint16_t Resolve(const char* dosName, Resolved& out, bool wildcardLast = false) {
    uint16_t code = ResolveName(dosName, out, wildcardLast);
    LastName = NameAsHostHasIt(dosName, code, out);
    // Named from drive C:'s folder, which is the root for the terminal's user.
    if (DriveRoot != "/" && LastName.compare(0, DriveRoot.size(), DriveRoot) == 0) {
        LastName.erase(0, DriveRoot.size());
    }
    return code;
}

// For a Linux user a name the program makes is made in lower case, as unzip -L does for
// the names of upper-case-only systems; a name that exists in any case is taken as it is.
bool LowerCaseNames;
bool OnePass = true;  // HostFilesOnePass

void NameNewEntry(Resolved& target) {
    if (target.Exists || !LowerCaseNames) return;
    for (char& c : target.Name) {
        if (c >= 'A' && c <= 'Z') c = (char)(c + 32);
    }
}

bool ReadOnly(const struct stat& info) { return !(info.st_mode & S_IWUSR); }

// The entry of an open handle; null for a number that is not one.
HandleEntry* OpenEntry(uint16_t handle) {
    if (handle < FIRST_USER_HANDLE || handle >= HANDLE_COUNT) return nullptr;
    if (HandleTable[handle].Fd < 0) return nullptr;
    LastName = HandleTable[handle].Name;
    return &HandleTable[handle];
}

// Gives an open host descriptor the lowest free handle number, as DOS does; with none
// free the descriptor is closed again.
uint16_t AddEntry(int fd, bool writable, uint16_t* handle) {
    for (int k = FIRST_USER_HANDLE; k < HANDLE_COUNT; k++) {
        HandleEntry& h = HandleTable[k];
        if (h.Fd >= 0) continue;
        struct stat info;
        fstat(fd, &info);
        h.Fd = fd;
        h.Writable = writable;
        h.Position = 0;
        h.Size = info.st_size;
        h.Device = info.st_dev;
        h.Inode = info.st_ino;
        h.AheadStart = 0;
        h.AheadLength = 0;
        h.Base = 0;
        h.View = false;
        h.Opened = info;
        h.Name = LastName;
        *handle = (uint16_t)k;
        return DOS_OK;
    }
    close(fd);
    return ERR_TOO_MANY_OPEN;
}

bool HasFreeEntry() {
    for (int k = FIRST_USER_HANDLE; k < HANDLE_COUNT; k++) {
        if (HandleTable[k].Fd < 0) return true;
    }
    return false;
}

// Other handles on the same file see its new contents and size.
void FileChanged(const HandleEntry& writer, int64_t newSize, bool truncated) {
    for (HandleEntry& h : HandleTable) {
        if (h.Fd < 0 || h.Device != writer.Device || h.Inode != writer.Inode) continue;
        h.AheadLength = 0;
        h.Size = truncated ? newSize : (newSize > h.Size ? newSize : h.Size);
    }
}

// The fault a front end injects into a call other than a read or write, where a short
// transfer has no meaning and counts as access denied.
uint16_t InjectedFault(HostCall call) {
    uint16_t code = FrontFault(call);
    return code == FAULT_SHORT ? ERR_ACCESS_DENIED : code;
}

// The view of the temporary payload ends: its bytes written out into the temporary file,
// which every handle that read through the view reads from then on.
uint16_t EndView() {
    uint16_t code = ViewWriteOut();
    for (HandleEntry& h : HandleTable) {
        if (h.Fd < 0 || !h.View) continue;
        int fd = fcntl(ViewTempFd(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            if (!code) code = FromErrno(errno);
            continue;
        }
        close(h.Fd);
        h.Fd = fd;
        h.Base = 0;
        h.View = false;
        h.AheadLength = 0;
        fstat(fd, &h.Opened);
        h.Device = h.Opened.st_dev;
        h.Inode = h.Opened.st_ino;
    }
    ViewDrop();
    return code;
}

// Before a handle of the temporary file itself (not the view) reads or writes, the view
// ends, so that the file holds what it stands for; 0 or the failure's code.
uint16_t LeaveView(const HandleEntry& h) {
    if (h.View || !ViewIsTemp(h.Device, h.Inode)) return DOS_OK;
    return EndView();
}

// After a read through the view: 0 while the program file is as it was opened.
uint16_t ViewRead(const HandleEntry& h) { return h.View ? SourceCheck(h.Fd, h.Opened) : DOS_OK; }

void FillFound(const std::string& name, const struct stat& info, DosFound* found) {
    bool directory = S_ISDIR(info.st_mode);
    found->Attribute = directory ? ATTR_DIRECTORY : ATTR_ARCHIVE;
    if (ReadOnly(info)) found->Attribute |= ATTR_READ_ONLY;
    found->Size = directory ? 0
                  : info.st_size > 0x7FFFFFFF ? 0x7FFFFFFF
                                              : (int32_t)info.st_size;
    size_t k = 0;
    std::string dos = DosFromHost(name);
    for (; k < dos.size() && k < 12; k++) found->Name[k] = UpperAscii(dos[k]);
    found->Name[k] = 0;
}

}  // namespace

// --- Code page 437 and UTF-8 ------------------------------------------------------------

namespace {

// The length of the valid UTF-8 character at text[k], 0 for none.
size_t Utf8Length(const std::string& text, size_t k, uint32_t* codePoint) {
    uint8_t c = (uint8_t)text[k];
    size_t length = c < 0x80 ? 1 : c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3
                  : c >= 0xF0 && c < 0xF5 ? 4 : 0;
    if (!length || k + length > text.size()) return 0;
    uint32_t value = length == 1 ? c : c & (0x7F >> length);
    for (size_t j = 1; j < length; j++) {
        uint8_t next = (uint8_t)text[k + j];
        if ((next & 0xC0) != 0x80) return 0;
        value = value << 6 | (next & 0x3F);
    }
    // Overlong forms and surrogates are no characters.
    if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) ||
        (value >= 0xD800 && value < 0xE000)) return 0;
    *codePoint = value;
    return length;
}

bool ValidUtf8(const std::string& text) {
    for (size_t k = 0; k < text.size();) {
        uint32_t ignored;
        size_t n = Utf8Length(text, k, &ignored);
        if (!n) return false;
        k += n;
    }
    return true;
}

void PutUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += (char)c;
    } else if (c < 0x800) {
        out += (char)(0xC0 | c >> 6);
        out += (char)(0x80 | (c & 0x3F));
    } else {
        out += (char)(0xE0 | c >> 12);
        out += (char)(0x80 | ((c >> 6) & 0x3F));
        out += (char)(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string HostFromDos(const std::string& dosName) {
    bool high = false;
    for (char c : dosName) high |= (uint8_t)c >= 0x80;
    if (!high || ValidUtf8(dosName)) return dosName;
    std::string host;
    for (char c : dosName) PutUtf8(host, (uint8_t)c < 0x80 ? (uint8_t)c : CP437_UNICODE[(uint8_t)c]);
    return host;
}

std::string DosFromHost(const std::string& hostName) {
    std::string dos;
    for (size_t k = 0; k < hostName.size();) {
        uint32_t c = 0;
        size_t n = Utf8Length(hostName, k, &c);
        if (!n) return hostName;
        if (c < 0x80) {
            dos += (char)c;
        } else {
            int found = -1;
            for (int b = 0x80; b < 0x100 && found < 0; b++)
                if (CP437_UNICODE[b] == c) found = b;
            if (found < 0) return hostName;
            dos += (char)found;
        }
        k += n;
    }
    return dos;
}

// --- Settings for the front ends -------------------------------------------------------

void HostFilesReset(const std::string& root) {
    signal(SIGXFSZ, SIG_IGN);
    for (HandleEntry& h : HandleTable) {
        if (h.Fd >= 0) close(h.Fd);
        h = HandleEntry();
    }
    DriveRoot = root.empty() ? "/" : root;
    while (DriveRoot.size() > 1 && DriveRoot.back() == '/') DriveRoot.pop_back();
    CurrentParts.clear();
    LowerCaseNames = false;
    LastName.clear();
    ShortWrites.clear();
    ForgetMade();
    ViewDrop();
    OnePass = true;
    for (int k = 0; k < TEMP_SLOTS; k++) TempHeld[k] = 0;
}

void HostEraseTempsNow() {
    for (int k = 0; k < TEMP_SLOTS; k++) {
        if (!TempHeld[k]) continue;
        unlink(TempPaths[k]);
        TempHeld[k] = 0;
    }
}

void HostFilesLowerCaseNames(bool lower) { LowerCaseNames = lower; }

void HostFilesOnePass(bool onePass) { OnePass = onePass; }

// --- Handles -------------------------------------------------------------------------

uint16_t DosOpen(const char* name, uint8_t mode, uint16_t* handle) {
    if (uint16_t code = InjectedFault(CALL_OPEN)) return code;
    uint8_t access = mode & DOS_ACCESS_MASK;
    if (access > DOS_READ_WRITE) return ERR_INVALID_ACCESS;
    Resolved target;
    if (uint16_t code = Resolve(name, target)) return code;
    if (target.Name.empty()) return ERR_PATH_NOT_FOUND;
    bool made = LastMade.Fd >= 0 && LastMade.Path == target.HostPath();
    if (!target.Exists && !made) return ERR_FILE_NOT_FOUND;
    if (made) fstat(LastMade.Fd, &target.Info);
    if (S_ISDIR(target.Info.st_mode)) return ERR_ACCESS_DENIED;
    bool writable = access != DOS_READ;
    if (writable && ReadOnly(target.Info)) return ERR_ACCESS_DENIED;
    if (!HasFreeEntry()) return ERR_TOO_MANY_OPEN;
    const struct stat& found = target.Info;
    if (ViewIsTemp(found.st_dev, found.st_ino) && !writable) {
        // The temporary payload: the program file's bytes it stands for.
        PayloadSpan span = ViewSpan();
        int fd = fcntl(span.Fd, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return FromErrno(errno);
        if (uint16_t code = AddEntry(fd, false, handle)) return code;
        HandleEntry& h = HandleTable[*handle];
        h.Base = span.Base;
        h.Size = span.Length;
        h.View = true;
        h.Opened = span.AtOpen;
        return DOS_OK;
    }
    // Written in place, the temporary file or the program file would no longer hold what
    // the view stands for.
    if (writable && (ViewIsTemp(found.st_dev, found.st_ino) || ViewIsSource(found.st_dev, found.st_ino))) {
        if (uint16_t code = EndView()) return code;
    }
    int flags = access == DOS_READ ? O_RDONLY : access == DOS_WRITE ? O_WRONLY : O_RDWR;
    int fd = LastMade.Fd >= 0 && LastMade.Path == target.HostPath()
                 ? fcntl(LastMade.Fd, F_DUPFD_CLOEXEC, 0)
                 : openat(target.Dir.Fd, target.Name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return FromErrno(errno);
    return AddEntry(fd, writable, handle);
}

namespace {

// Whether an open file can be given a name through /proc (for O_TMPFILE files); not in
// an empty root, which has no /proc.
bool ProcFdWorks() {
    static int works = -1;
    if (works < 0) works = access("/proc/self/fd", X_OK) == 0;
    return works;
}

// The private name beside whole, ".WHOLE.relinst-PID-N" (hidden, and telling whose it
// was if a kill leaves it), taken by a new file (fd -1: the descriptor of it) or by the
// anonymous file fd, linked there through /proc. -1 with errno when none can be had.
int MakeUnfinished(int dir, const std::string& whole, std::string* name, int fd) {
    static unsigned made;
    for (int tries = 0; tries < 100; tries++) {
        *name = (whole.size() < 200 ? "." + whole : std::string()) + ".relinst-" +
                std::to_string(getpid()) + "-" + std::to_string(made++);
        int result;
        if (fd < 0) {
            result = openat(dir, name->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        } else {
            std::string self = "/proc/self/fd/" + std::to_string(fd);
            result = linkat(AT_FDCWD, self.c_str(), dir, name->c_str(), AT_SYMLINK_FOLLOW);
            if (result == 0) result = fd;
        }
        if (result >= 0 || errno != EEXIST) return result;
    }
    return -1;
}

}  // namespace

// The file is a new one whatever held the name: a link (to anything, dangling or not) or
// a hard-linked file is replaced, never written through, as tar replaces them. It is
// written under a private name of its own in the same directory (made with
// O_EXCL|O_NOFOLLOW) and renamed over the name at its close, in one step: the name holds
// the old file or the whole new one, never a part, also while another installer at
// work in the same folder writes its own. Where the kernel can, the file has no name at
// all until it is whole (O_TMPFILE).
uint16_t DosCreate(const char* name, uint16_t* handle) {
    if (uint16_t code = InjectedFault(CALL_CREATE)) return code;
    Resolved target;
    if (uint16_t code = Resolve(name, target)) return code;
    if (target.Name.empty()) return ERR_PATH_NOT_FOUND;
    if (target.Exists && (S_ISDIR(target.Info.st_mode) ||
                          (S_ISREG(target.Info.st_mode) && ReadOnly(target.Info)))) {
        return ERR_ACCESS_DENIED;
    }
    NameNewEntry(target);
    if (!HasFreeEntry()) return ERR_TOO_MANY_OPEN;
    std::string unfinished;
    int fd = -1;
    bool anonymous = ProcFdWorks();
    if (anonymous) {
        fd = openat(target.Dir.Fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        anonymous = fd >= 0;
    }
    if (!anonymous) fd = MakeUnfinished(target.Dir.Fd, target.Name, &unfinished, -1);
    if (fd < 0) return errno == ENOENT ? ERR_PATH_NOT_FOUND : FromErrno(errno);
    int dirFd = fcntl(target.Dir.Fd, F_DUPFD_CLOEXEC, 0);
    uint16_t code = AddEntry(fd, true, handle);
    if (code) {
        if (!anonymous) unlinkat(target.Dir.Fd, unfinished.c_str(), 0);
        if (dirFd >= 0) close(dirFd);
        return code;
    }
    HandleEntry& h = HandleTable[*handle];
    h.DirFd = dirFd;
    h.Unfinished = unfinished;
    h.Whole = target.Name;
    h.Anonymous = anonymous;
    h.Held = ChildPath(Join(target.Parent), unfinished.c_str());
    if (!anonymous) HoldTemp(h.Held);
    ForgetMade();
    LastMade.Path = target.HostPath();
    LastMade.Fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return DOS_OK;
}

void AbandonUnfinishedFiles() {
    for (HandleEntry& h : HandleTable)
        if (h.Fd >= 0 && !h.Whole.empty()) h.Abandoned = true;
}

// Create-new: a name counts as taken when the case-insensitive lookup finds it, and
// O_EXCL makes the creation itself atomic against another installer at work.
uint16_t DosCreateNew(const char* name, uint16_t* handle) {
    if (uint16_t code = InjectedFault(CALL_CREATE)) return code;
    Resolved target;
    if (uint16_t code = Resolve(name, target)) return code;
    if (target.Name.empty()) return ERR_PATH_NOT_FOUND;
    if (target.Exists) return ERR_FILE_EXISTS;
    NameNewEntry(target);
    if (!HasFreeEntry()) return ERR_TOO_MANY_OPEN;
    int fd = openat(target.Dir.Fd, target.Name.c_str(),
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return ERR_FILE_EXISTS;
        return errno == ENOENT ? ERR_PATH_NOT_FOUND : FromErrno(errno);
    }
    uint16_t code = AddEntry(fd, true, handle);
    if (!code) HoldTemp(target.HostPath());
    return code;
}

std::string DosFolderOf(const char* host) {
    if (!host || host[0] != '/') return std::string();
    std::string path = host, root = DriveRoot;
    if (root != "/") {
        if (path.compare(0, root.size(), root) != 0) return std::string();
        path.erase(0, root.size());
        if (!path.empty() && path[0] != '/') return std::string();
    }
    std::string dos = "C:";
    for (char c : path) dos += c == '/' ? '\\' : c;
    if (dos.size() == 2) dos += '\\';
    return dos;
}

bool DosTempDir(uint8_t index, char* buffer) {
    static const char* const VARIABLES[] = {"TEMP", "TMP", "TMPDIR"};
    buffer[0] = 0;
    if (index > 3) return false;
    // Its links followed here, once: the walk to it later follows none.
    const char* named = index < 3 ? getenv(VARIABLES[index]) : "/tmp";
    char real[PATH_MAX];
    std::string dos = DosFolderOf(named && realpath(named, real) ? real : named);
    // Room for a temporary name behind it, as a DOS path always has.
    if (dos.size() <= 255 - 13) memcpy(buffer, dos.c_str(), dos.size() + 1);
    return true;
}

uint16_t DosRead(uint16_t handle, void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    if (uint16_t code = FrontFault(CALL_READ)) return code == FAULT_SHORT ? DOS_OK : code;
    HandleEntry* h = OpenEntry(handle);
    if (!h) return ERR_INVALID_HANDLE;
    if (uint16_t code = LeaveView(*h)) return code;
    uint8_t* out = (uint8_t*)buffer;
    size_t got = 0;
    if (h->Position < 0) return DOS_OK;
    while (got < count) {
        int64_t offset = h->Position - h->AheadStart;
        if (h->AheadLength && offset >= 0 && offset < (int64_t)h->AheadLength) {
            size_t n = h->AheadLength - (size_t)offset;
            if (n > count - got) n = count - got;
            memcpy(out + got, h->Ahead.data() + offset, n);
            got += n;
            h->Position += (int64_t)n;
            continue;
        }
        size_t want = count - got;
        ssize_t n;
        if (want >= DIRECT_READ) {
            n = pread(h->Fd, out + got, want, h->Base + h->Position);
            if (n >= 0 && ViewRead(*h)) return ViewRead(*h);
            if (n > 0) {
                got += (size_t)n;
                h->Position += n;
            }
        } else {
            if (h->Ahead.size() != READ_AHEAD) h->Ahead.resize(READ_AHEAD);
            n = pread(h->Fd, h->Ahead.data(), READ_AHEAD, h->Base + h->Position);
            // Nothing past the end of the payload that the view stands for.
            if (n > 0 && h->View && (int64_t)n > h->Size - h->Position)
                n = (ssize_t)std::max<int64_t>(h->Size - h->Position, 0);
            if (n >= 0 && ViewRead(*h)) return ViewRead(*h);
            h->AheadStart = h->Position;
            h->AheadLength = n > 0 ? (size_t)n : 0;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            *done = (uint16_t)got;
            return got ? DOS_OK : FromErrno(errno);
        }
        if (n == 0) break;
    }
    *done = (uint16_t)got;
    return DOS_OK;
}

// A write that fails, injected or not, leaves the file unfinished.
static void WriteFailed(uint16_t handle) {
    if (handle < HANDLE_COUNT && HandleTable[handle].Fd >= 0) HandleTable[handle].Abandoned = true;
}

uint16_t DosWrite(uint16_t handle, const void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    if (uint16_t code = FrontFault(CALL_WRITE)) {
        if (count) WriteFailed(handle);
        return code == FAULT_SHORT ? DOS_OK : code;
    }
    HandleEntry* h = OpenEntry(handle);
    if (!h) return ERR_INVALID_HANDLE;
    if (!h->Writable) return ERR_ACCESS_DENIED;
    if (h->Position < 0) return ERR_ACCESS_DENIED;
    if (uint16_t code = LeaveView(*h)) return code;
    const uint8_t* in = (const uint8_t*)buffer;
    size_t put = 0;
    uint16_t code = DOS_OK;
    if (count == 0) {
        // DOS truncates or extends the file to the position on a write of 0 bytes.
        if (ftruncate(h->Fd, h->Position) != 0) return FromErrno(errno);
        FileChanged(*h, h->Position, true);
        return DOS_OK;
    }
    while (put < count) {
        ssize_t n = pwrite(h->Fd, in + put, count - put, h->Position + (int64_t)put);
        if (n > 0) {
            put += (size_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) code = WriteStopped(errno, put);
        break;
    }
    h->Position += (int64_t)put;
    FileChanged(*h, h->Position, false);
    *done = (uint16_t)put;
    // A file that could not take all its bytes is not whole: it never takes its name.
    if (put < count || code) h->Abandoned = true;
    if (put < count && !code) WriteCameShort(*h);
    return code;
}

uint16_t DosSeek(uint16_t handle, int32_t offset, uint8_t whence, int32_t* position) {
    if (uint16_t code = InjectedFault(CALL_SEEK)) return code;
    HandleEntry* h = OpenEntry(handle);
    if (!h) return ERR_INVALID_HANDLE;
    switch (whence) {
        case DOS_SEEK_SET:
            h->Position = offset;
            break;
        case DOS_SEEK_CUR:
            h->Position += offset;
            break;
        case DOS_SEEK_END:
            h->Position = h->Size + offset;
            break;
        default:
            return ERR_INVALID_FUNCTION;
    }
    // Positions are 64-bit here; DOS's is a signed 32-bit count. One past it reads as -1,
    // never as its low 32 bits, so that a file of 2 GiB or more (4 GiB and its own length
    // too) is always told as too long, as relpack tells it.
    *position = h->Position > 0x7FFFFFFF ? -1 : (int32_t)h->Position;
    return DOS_OK;
}

uint16_t DosClose(uint16_t handle) {
    if (uint16_t code = InjectedFault(CALL_CLOSE)) return code;
    HandleEntry* h = OpenEntry(handle);
    if (!h) return ERR_INVALID_HANDLE;
    int result = 0, error = 0;
    bool linked = false;  // an anonymous file given its own name at once
    if (h->Anonymous && !h->Abandoned) {
        // Where its name is free it takes it in one step; else its private name now, for
        // the rename below (a kill between the two leaves that).
        std::string self = "/proc/self/fd/" + std::to_string(h->Fd);
        linked = linkat(AT_FDCWD, self.c_str(), h->DirFd, h->Whole.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }
    if (h->Anonymous && !h->Abandoned && !linked) {
        if (MakeUnfinished(h->DirFd, h->Whole, &h->Unfinished, h->Fd) < 0) {
            result = -1;
            error = errno;
            h->Abandoned = true;
        } else {
            h->Held = ChildPath(h->Held.substr(0, h->Held.rfind('/') + 1), h->Unfinished.c_str());
            HoldTemp(h->Held);
        }
    }
    if (close(h->Fd) != 0 && !result) {
        result = -1;
        error = errno;
    }
    if (!h->Whole.empty()) {
        // The whole file takes its name; one that was left unfinished goes (an anonymous
        // one went with its descriptor).
        bool finish = result == 0 && !h->Abandoned;
        if (finish && !linked &&
            renameat(h->DirFd, h->Unfinished.c_str(), h->DirFd, h->Whole.c_str()) != 0) {
            finish = false;
            result = -1;
            error = errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST ? EACCES : errno;
        }
        if (!finish && !h->Unfinished.empty()) unlinkat(h->DirFd, h->Unfinished.c_str(), 0);
        if (!h->Unfinished.empty()) ReleaseTemp(h->Held);
        close(h->DirFd);
    }
    *h = HandleEntry();
    return result == 0 || error == EINTR ? DOS_OK : FromErrno(error);
}

uint16_t DosSetStamp(uint16_t handle, uint16_t time, uint16_t date, uint8_t executable) {
    HandleEntry* h = OpenEntry(handle);
    if (!h) return ERR_INVALID_HANDLE;
    if (executable) {
        mode_t mask = umask(0);
        umask(mask);
        if (fchmod(h->Fd, 0777 & ~mask) != 0) return FromErrno(errno);
    }
    if (!(time | date)) return DOS_OK;
    // DOS keeps local time in 2-second steps.
    struct tm local {};
    local.tm_year = 80 + (date >> 9);
    local.tm_mon = ((date >> 5) & 15) - 1;
    local.tm_mday = date & 31;
    local.tm_hour = time >> 11;
    local.tm_min = (time >> 5) & 63;
    local.tm_sec = (time & 31) * 2;
    local.tm_isdst = -1;
    struct timespec times[2] = {{0, UTIME_OMIT}, {mktime(&local), 0}};
    return futimens(h->Fd, times) == 0 ? DOS_OK : FromErrno(errno);
}

// --- Names and directories ---------------------------------------------------------------

namespace {

// The word decoder's temporary file while it decodes (platform/files.h), by its DOS name.
bool IsDecoderTemp(const char* dosName) {
    if (!TempDecodePath.Length) return false;
    uint16_t k = 0;
    for (; k < TempDecodePath.Length && dosName[k]; k++)
        if (UpperAscii((char)TempDecodePath.Chars[k]) != UpperAscii(dosName[k])) return false;
    return k == TempDecodePath.Length && !dosName[k];
}

}  // namespace

uint16_t DosRename(const char* from, const char* to) {
    if (uint16_t code = InjectedFault(CALL_RENAME)) return code;
    Resolved source, target;
    if (uint16_t code = Resolve(from, source)) return code;
    if (source.Name.empty()) return ERR_PATH_NOT_FOUND;
    if (!source.Exists) return ERR_FILE_NOT_FOUND;
    if (uint16_t code = Resolve(to, target)) return code;
    if (target.Name.empty()) return ERR_PATH_NOT_FOUND;
    // The word decoder's temporary file takes the decoded file's name in one step, an
    // old file of that name replaced, as every file the host writes does: the name is
    // never without a whole file. Any other rename onto a name is refused, as on DOS.
    bool replace = IsDecoderTemp(from) && target.Exists && S_ISREG(target.Info.st_mode) &&
                   !ReadOnly(target.Info);
    if (target.Exists && !replace) return ERR_ACCESS_DENIED;
    if (ReadOnly(source.Info) && !S_ISDIR(source.Info.st_mode)) return ERR_ACCESS_DENIED;
    NameNewEntry(target);
    // Never onto a name that another program has made since the look above.
    int result = replace ? renameat(source.Dir.Fd, source.Name.c_str(), target.Dir.Fd,
                                    target.Name.c_str())
                         : renameat2(source.Dir.Fd, source.Name.c_str(), target.Dir.Fd,
                                     target.Name.c_str(), RENAME_NOREPLACE);
    if (result != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) {
        result = renameat(source.Dir.Fd, source.Name.c_str(), target.Dir.Fd, target.Name.c_str());
    }
    if (result != 0) {
        if (errno == EEXIST) return ERR_ACCESS_DENIED;
        return errno == ENOENT ? ERR_PATH_NOT_FOUND : FromErrno(errno);
    }
    std::string moved = source.HostPath();
    ReleaseTemp(moved);
    if (LastMade.Path == moved) ForgetMade();
    return DOS_OK;
}

uint16_t DosDelete(const char* name) {
    if (uint16_t code = InjectedFault(CALL_DELETE)) return code;
    Resolved target;
    if (uint16_t code = Resolve(name, target)) return code;
    if (target.Name.empty()) return ERR_PATH_NOT_FOUND;
    std::string path = target.HostPath();
    bool gone = !target.Exists;
    if (!gone) {
        if (S_ISDIR(target.Info.st_mode) || ReadOnly(target.Info)) return ERR_ACCESS_DENIED;
        if (unlinkat(target.Dir.Fd, target.Name.c_str(), 0) != 0) {
            if (errno != ENOENT) return FromErrno(errno);
            gone = true;
        }
        // The temporary payload erased: handles still open read on, the view's own
        // descriptors go.
        if (!gone && ViewIsTemp(target.Info.st_dev, target.Info.st_ino)) ViewDrop();
    }
    bool made = LastMade.Fd >= 0 && LastMade.Path == path;
    // Gone since the look, or never there. For the file this run made under the name,
    // another installer at work in the same folder has done what this erase was to do.
    if (gone && !made) return ERR_FILE_NOT_FOUND;
    ReleaseTemp(path);
    if (made) ForgetMade();
    return DOS_OK;
}

uint16_t DosMakeDir(const char* path) {
    if (uint16_t code = InjectedFault(CALL_MAKE_DIR)) return code;
    Resolved target;
    if (uint16_t code = Resolve(path, target)) return code;
    if (target.Name.empty() || target.Exists) return ERR_ACCESS_DENIED;
    NameNewEntry(target);
    if (mkdirat(target.Dir.Fd, target.Name.c_str(), 0777) != 0) {
        if (errno == EEXIST) return ERR_ACCESS_DENIED;
        return errno == ENOENT ? ERR_PATH_NOT_FOUND : FromErrno(errno);
    }
    return DOS_OK;
}

uint16_t DosChangeDir(const char* path) {
    if (uint16_t code = InjectedFault(CALL_CHANGE_DIR)) return code;
    if (!path[0]) return ERR_PATH_NOT_FOUND;
    Resolved target;
    if (uint16_t code = Resolve(path, target)) return code;
    // A link to a directory is no directory here: it is never entered.
    if (!target.Exists || !S_ISDIR(target.Info.st_mode)) return ERR_PATH_NOT_FOUND;
    CurrentParts = target.Parent;
    if (!target.Name.empty()) CurrentParts.push_back(target.Name);
    return DOS_OK;
}

uint8_t DosCurrentDrive() { return DRIVE_C; }

void DosSelectDrive(uint8_t) {
    // Only C: exists; selecting another drive leaves C: current, as DOS does.
}

uint16_t DosCurrentDirOf(uint8_t drive, char* buffer) {
    if (drive != 0 && drive != DRIVE_C + 1) return ERR_INVALID_DRIVE;
    size_t k = 0;
    const size_t LIMIT = 255;
    for (size_t p = 0; p < CurrentParts.size(); p++) {
        if (p && k < LIMIT) buffer[k++] = '\\';
        for (char c : DosFromHost(CurrentParts[p])) {
            if (k < LIMIT) buffer[k++] = UpperAscii(c);
        }
    }
    buffer[k] = 0;
    return DOS_OK;
}

uint16_t DosFindFirst(const char* name, uint8_t attributes, DosFound* found) {
    if (uint16_t code = InjectedFault(CALL_FIND_FIRST)) return code;
    Resolved target;
    if (uint16_t code = Resolve(name, target, true)) {
        return code == ERR_INVALID_DRIVE ? ERR_PATH_NOT_FOUND : code;
    }
    bool wantDirs = attributes & ATTR_DIRECTORY;
    if (target.Name.empty()) {
        // "X\." or "X\..": DOS finds the directory entry itself, but a root has none.
        struct stat info;
        if (target.Parent.empty() || fstat(target.Dir.Fd, &info) != 0) return ERR_PATH_NOT_FOUND;
        if (!wantDirs) return ERR_FILE_NOT_FOUND;
        FillFound(target.Parent.back(), info, found);
        return DOS_OK;
    }
    if (!HasWildcard(target.Name)) {
        if (!target.Exists) return ERR_FILE_NOT_FOUND;
        if (S_ISDIR(target.Info.st_mode) && !wantDirs) return ERR_FILE_NOT_FOUND;
        FillFound(target.Name, target.Info, found);
        return DOS_OK;
    }
    char pattern[11];
    if (!ElevenChars(target.Name, pattern, true)) return ERR_FILE_NOT_FOUND;
    int listed = openat(target.Dir.Fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = listed < 0 ? nullptr : fdopendir(listed);
    if (!listing) {
        if (listed >= 0) close(listed);
        return ERR_PATH_NOT_FOUND;
    }
    uint16_t code = ERR_FILE_NOT_FOUND;
    while (dirent* entry = readdir(listing)) {
        std::string entryName = entry->d_name;
        if (entryName == "." || entryName == "..") continue;
        if (!MatchesPattern(pattern, entryName)) continue;
        struct stat info;
        if (fstatat(target.Dir.Fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(info.st_mode) && !wantDirs) continue;
        FillFound(entryName, info, found);
        code = DOS_OK;
        break;
    }
    closedir(listing);
    return code;
}

// --- Bulk copies for the stream moves (stream_moves.cpp) -----------------------------

uint16_t HostPeek(uint16_t handle, void* buffer, uint32_t count, uint32_t* done) {
    *done = 0;
    if (uint16_t code = FrontFault(CALL_READ)) return code == FAULT_SHORT ? DOS_OK : code;
    HandleEntry* h = OpenEntry(handle);
    if (!h) return ERR_INVALID_HANDLE;
    if (uint16_t code = LeaveView(*h)) return code;
    if (h->Position < 0) return DOS_OK;
    uint8_t* out = (uint8_t*)buffer;
    uint32_t got = 0;
    if (h->View) count = (uint32_t)std::min<int64_t>(count, std::max<int64_t>(h->Size - h->Position, 0));
    while (got < count) {
        ssize_t n = pread(h->Fd, out + got, count - got, h->Base + h->Position + got);
        if (n > 0) {
            got += (uint32_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && !got) return FromErrno(errno);
        break;
    }
    if (ViewRead(*h)) return ViewRead(*h);
    *done = got;
    return DOS_OK;
}

uint16_t HostCopy(uint16_t from, uint16_t to, uint32_t count, uint32_t* done) {
    *done = 0;
    if (uint16_t code = FrontFault(CALL_WRITE)) {
        if (count) WriteFailed(to);
        return code == FAULT_SHORT ? DOS_OK : code;
    }
    HandleEntry* in = OpenEntry(from);
    HandleEntry* out = OpenEntry(to);
    if (!in || !out) return ERR_INVALID_HANDLE;
    if (!out->Writable || out->Position < 0) return ERR_ACCESS_DENIED;
    if (uint16_t code = LeaveView(*in)) return code;
    if (uint16_t code = LeaveView(*out)) return code;
    if (in->Position < 0) return DOS_OK;
    int64_t available = std::max<int64_t>(in->Size - in->Position, 0);
    uint32_t wanted = (uint32_t)std::min<int64_t>(count, available);
    int64_t source = in->Base + in->Position, target = out->Position;
    uint32_t moved = 0;
    uint16_t code = DOS_OK;
    // Read and written through one buffer: on ext4 that moves bytes from the page cache
    // into new pages faster than the kernel's copy_file_range or sendfile (3.9 GB/s
    // against 2.3-2.4 GB/s, bench/moves.cpp), and as fast as larger buffers.
    static uint8_t bounce[256 * 1024];
    while (moved < wanted) {
        size_t piece = std::min<size_t>(sizeof bounce, wanted - moved);
        ssize_t n = pread(in->Fd, bounce, piece, source);
        if (n < 0 && errno == EINTR) continue;
        if (n >= 0 && ViewRead(*in)) {
            code = ViewRead(*in);
            break;
        }
        if (n <= 0) {
            if (n < 0) code = FromErrno(errno);
            break;
        }
        ssize_t put = 0;
        while (put < n) {
            ssize_t w = pwrite(out->Fd, bounce + put, (size_t)(n - put), target + put);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                if (w < 0) code = WriteStopped(errno, moved + (uint32_t)put);
                break;
            }
            put += w;
        }
        source += put;
        target += put;
        moved += (uint32_t)put;
        if (put < n) break;
    }
    in->Position += moved;
    out->Position += moved;
    FileChanged(*out, out->Position, false);
    *done = moved;
    if (moved < wanted || code) out->Abandoned = true;
    if (moved < wanted && !code) WriteCameShort(*out);
    return code;
}

uint16_t HostTakeCopy(uint16_t from, uint16_t to, uint32_t count, bool* taken) {
    *taken = false;
    HandleEntry* in = OpenEntry(from);
    HandleEntry* out = OpenEntry(to);
    if (!in || !out) return DOS_OK;
    if (!OnePass || in->View || in->Writable || !out->Writable || in->Position < 0 ||
        out->Position < 0)
        return DOS_OK;
    struct stat temp;
    if (fstat(out->Fd, &temp) != 0) return DOS_OK;
    if (!ViewCanTake(in->Opened, in->Position, temp, out->Position)) return DOS_OK;
    // One write call for fault injection, as the copy it stands for.
    if (uint16_t code = FrontFault(CALL_WRITE)) {
        *taken = true;
        return code == FAULT_SHORT ? ERR_SHORT_WRITE : code;
    }
    if (!ViewTake(in->Fd, in->Opened, in->Position, out->Fd, temp, out->Position, count))
        return DOS_OK;
    // The bytes were read for the check just now: they must be the ones the program
    // file held when it was opened.
    if (uint16_t code = SourceCheck(in->Fd, in->Opened)) return code;
    *taken = true;
    in->Position += count;
    out->Position += count;
    if (out->Position > out->Size) out->Size = out->Position;
    return DOS_OK;
}

uint16_t HostWrite(uint16_t handle, const void* buffer, uint32_t count, uint32_t* done) {
    *done = 0;
    if (uint16_t code = FrontFault(CALL_WRITE)) return code == FAULT_SHORT ? DOS_OK : code;
    HandleEntry* h = OpenEntry(handle);
    if (!h) return ERR_INVALID_HANDLE;
    if (!h->Writable || h->Position < 0) return ERR_ACCESS_DENIED;
    if (uint16_t code = LeaveView(*h)) return code;
    const uint8_t* in = (const uint8_t*)buffer;
    uint32_t put = 0;
    uint16_t code = DOS_OK;
    while (put < count) {
        ssize_t n = pwrite(h->Fd, in + put, count - put, h->Position + put);
        if (n > 0) {
            put += (uint32_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) code = WriteStopped(errno, put);
        break;
    }
    h->Position += put;
    FileChanged(*h, h->Position, false);
    *done = put;
    return code;
}

void HostMoveBy(uint16_t handle, int32_t delta) {
    if (HandleEntry* h = OpenEntry(handle)) h->Position += delta;
}

uint32_t HostHandleLeft(uint16_t handle) {
    HandleEntry* h = OpenEntry(handle);
    if (!h || h->Position < 0 || h->Position >= h->Size) return 0;
    return (uint32_t)std::min<int64_t>(h->Size - h->Position, 0xFFFFFFFF);
}

// --- Names for reports -------------------------------------------------------------------

namespace {

std::string NameAsHostHasIt(const char* dosName, uint16_t code, const Resolved& target) {
    if (code == DOS_OK) {
        std::string name = target.Name;
        if (!target.Exists && LowerCaseNames) {
            for (char& c : name)
                if (c >= 'A' && c <= 'Z') c = (char)(c + 32);
        }
        std::vector<std::string> parts = target.Parent;
        if (!name.empty()) parts.push_back(name);
        return Join(parts);
    }
    if (code == ERR_INVALID_DRIVE) return std::string();
    // A directory on the way is missing: what follows the current directory or the root
    // is shown as it was given.
    const char* rest = dosName;
    if (rest[0] && rest[1] == ':') rest += 2;
    std::vector<std::string> parts;
    if (*rest == '\\' || *rest == '/') {
        rest++;
    } else {
        parts = CurrentParts;
    }
    std::string path = Join(parts);
    if (path.empty() || path.back() != '/') path += '/';
    for (; *rest; rest++) {
        char c = *rest == '\\' ? '/' : *rest;
        if (LowerCaseNames && c >= 'A' && c <= 'Z') c = (char)(c + 32);
        path += c;
    }
    return path;
}

}  // namespace

std::string HostPathOf(const char* dosName) {
    std::string kept = LastName;
    Resolved target;
    Resolve(dosName, target);
    std::string path = LastName;
    LastName = kept;
    return path;
}

const std::string& HostLastName() { return LastName; }

const std::vector<std::string>& HostShortWrites() { return ShortWrites; }

// --- The destination as typed ------------------------------------------------------------

void FollowLinks(Text& path) {
    std::string dos((const char*)path.Chars, path.Length);
    if (dos.size() < 3 || UpperAscii(dos[0]) != 'C' || dos[1] != ':' || dos[2] != '\\') return;
    // The part that exists, found as every lookup finds it but through links, then its
    // real path; the rest, still to be made, as typed.
    std::string host = DriveRoot, rest;
    size_t at = 3;
    while (at < dos.size()) {
        size_t end = dos.find('\\', at);
        if (end == std::string::npos) end = dos.size();
        std::string part = dos.substr(at, end - at);
        at = end + 1;
        if (part.empty()) continue;
        if (!rest.empty()) {
            rest += "/" + part;
            continue;
        }
        std::string found;
        struct stat info;
        if (stat(ChildPath(host, part.c_str()).c_str(), &info) == 0) found = part;
        if (found.empty()) {
            if (DIR* listing = opendir(host.c_str())) {
                while (dirent* entry = readdir(listing)) {
                    if (SameNameIgnoringCase(entry->d_name, part) &&
                        stat(ChildPath(host, entry->d_name).c_str(), &info) == 0) {
                        found = entry->d_name;
                        break;
                    }
                }
                closedir(listing);
            }
        }
        if (found.empty()) {
            rest = part;
        } else {
            host = ChildPath(host, found.c_str());
        }
    }
    char real[PATH_MAX];
    if (!realpath(host.c_str(), real)) return;
    std::string resolved = real;
    if (!rest.empty()) resolved = ChildPath(resolved, rest.c_str());
    std::string folder = DosFolderOf(resolved.c_str());
    // One that leads out of drive C: or would not fit stays as typed: its links are then
    // refused on the way in.
    if (folder.empty() || folder.size() > 255) return;
    path.Length = 0;
    for (char c : folder) path.Chars[path.Length++] = UpperChar((uint8_t)c);
}

// Contract (platform/machine.h): [x] 2 files (and FollowLinks of files.h).
// MS-DOS handle and directory services over the Win32 API. Windows paths are DOS paths
// already (drive letters, "\", names found whatever their case), so a DOS name becomes a
// wide path by its code page 437 characters; what this file adds is DOS's semantics:
// the 20-entry handle table, a current directory per run, 8.3 wildcard lookups, the
// read-only attribute honoured, Windows errors as DOS codes, and no reparse point (a
// symbolic link or a junction) ever followed: a directory on the way that is one is no
// directory, and a file made where one stands replaces it instead of writing through.
// Every file the program makes with DosCreate is written under a private temporary name
// in its own directory and moved over its name (MoveFileExW with replace) when it is
// closed, so an interrupted install leaves each file as it was or whole and new.
#include <windows.h>

#include <string.h>

#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/host/terminal/terminal_io.h"
#include "platform/machine.h"
#include "platform/text.h"
#include "windows_names.h"

namespace {

const int HANDLE_COUNT = HANDLE_LIMIT;
const int64_t NOT_YET = -1;

struct HandleEntry {
    HANDLE File = INVALID_HANDLE_VALUE;
    bool Writable = false;
    int64_t Position = 0;
    int64_t Size = 0;
    std::wstring Path;       // where the file is now: its temporary name while it is made
    std::wstring FinalPath;  // for a file being made, the name it takes when closed
    std::string Name;        // the path as a report names it
    bool Abandoned = false;  // a write failed or the run ended first: it never takes its name
};

HandleEntry HandleTable[HANDLE_COUNT];
uint8_t CurrentDrive = 2;  // 0 = A:
std::wstring CurrentDir;   // of the current drive, "X:\..." without a trailing "\"
std::string LastName;      // the path of the last name resolved or handle used

// Temporary files this run made and has not moved or erased yet, so that a break that
// ends the program can erase them with nothing but DeleteFileW.
const int TEMP_SLOTS = 8;
wchar_t TempPaths[TEMP_SLOTS][MAX_PATH + 1];
volatile LONG TempHeld[TEMP_SLOTS];

void HoldTemp(const std::wstring& path) {
    if (path.size() > MAX_PATH) return;
    for (int k = 0; k < TEMP_SLOTS; k++) {
        if (TempHeld[k]) continue;
        memcpy(TempPaths[k], path.c_str(), (path.size() + 1) * sizeof(wchar_t));
        TempHeld[k] = 1;
        return;
    }
}

void ReleaseTemp(const std::wstring& path) {
    for (int k = 0; k < TEMP_SLOTS; k++)
        if (TempHeld[k] && path == TempPaths[k]) TempHeld[k] = 0;
}

uint16_t FromWindows(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
            return ERR_FILE_NOT_FOUND;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_DIRECTORY:
            return ERR_PATH_NOT_FOUND;
        case ERROR_TOO_MANY_OPEN_FILES:
            return ERR_TOO_MANY_OPEN;
        case ERROR_INVALID_DRIVE:
            return ERR_INVALID_DRIVE;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return ERR_FILE_EXISTS;
        case ERROR_WRITE_PROTECT:
            return ERR_WRITE_PROTECTED;
        case ERROR_NOT_READY:
            return ERR_CRITICAL_BASE + 2;
        default:
            return ERR_ACCESS_DENIED;
    }
}

// A write that stopped on a full disk is a short write, as DOS reports it.
bool DiskFull(DWORD error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

bool HasWildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

const DWORD NO_ATTRIBUTES = INVALID_FILE_ATTRIBUTES;
bool IsLink(DWORD attributes) { return attributes != NO_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT); }
bool IsDirectory(DWORD attributes) {
    return attributes != NO_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) && !IsLink(attributes);
}

// A DOS path taken apart: the full Windows path of its directory and of the entry.
struct Resolved {
    std::wstring Dir;   // "X:\..." without trailing "\" (but "X:\" for a root)
    std::wstring Path;  // the entry itself; Dir when the name ends in "." or ".."
    std::string Name;   // the last component as given (DOS bytes); empty for a directory
    DWORD Attributes = NO_ATTRIBUTES;
    bool Exists() const { return Attributes != NO_ATTRIBUTES; }
};

std::wstring Child(const std::wstring& dir, const std::wstring& name) {
    if (!dir.empty() && dir.back() == L'\\') return dir + name;
    return dir + L'\\' + name;
}

// 0, or the code for a name on a drive that is not there (15), or whose directory part
// is missing, not a directory or a reparse point (3).
uint16_t ResolveName(const char* dosName, Resolved& out, bool wildcardLast) {
    const char* rest = dosName;
    uint8_t drive = CurrentDrive;
    if (rest[0] && rest[1] == ':') {
        uint8_t letter = UpperChar((uint8_t)rest[0]);
        if (letter < 'A' || letter > 'Z') return ERR_INVALID_DRIVE;
        drive = (uint8_t)(letter - 'A');
        rest += 2;
    }
    wchar_t root[] = {(wchar_t)(L'A' + drive), L':', L'\\', 0};
    if (GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) return ERR_INVALID_DRIVE;
    std::vector<std::wstring> parts;  // below the root
    if (*rest != '\\' && *rest != '/' && drive == CurrentDrive) {
        size_t at = 3;
        while (at < CurrentDir.size()) {
            size_t end = CurrentDir.find(L'\\', at);
            if (end == std::wstring::npos) end = CurrentDir.size();
            parts.push_back(CurrentDir.substr(at, end - at));
            at = end + 1;
        }
    }
    if (*rest == '\\' || *rest == '/') rest++;
    std::vector<std::string> components;
    std::string component;
    for (const char* p = rest;; p++) {
        if (*p == '\\' || *p == '/' || *p == 0) {
            components.push_back(component);
            component.clear();
            if (*p == 0) break;
        } else {
            component += *p;
        }
    }
    auto joined = [&]() {
        std::wstring path = root;
        for (size_t k = 0; k < parts.size(); k++) path = Child(path, parts[k]);
        return path;
    };
    for (size_t k = 0; k + 1 < components.size(); k++) {
        const std::string& part = components[k];
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        if (HasWildcard(part)) return ERR_PATH_NOT_FOUND;
        parts.push_back(WideOfDos(part));
        if (!IsDirectory(GetFileAttributesW(joined().c_str()))) return ERR_PATH_NOT_FOUND;
    }
    std::string last = components.back();
    if (last == "." || last == "..") {
        if (last == ".." && !parts.empty()) parts.pop_back();
        last.clear();
    }
    if (!wildcardLast && HasWildcard(last)) return ERR_PATH_NOT_FOUND;
    out.Dir = joined();
    out.Name = last;
    out.Path = last.empty() ? out.Dir : Child(out.Dir, WideOfDos(last));
    out.Attributes = HasWildcard(last) ? NO_ATTRIBUTES : GetFileAttributesW(out.Path.c_str());
    return DOS_OK;
}

uint16_t Resolve(const char* dosName, Resolved& out, bool wildcardLast = false) {
    uint16_t code = ResolveName(dosName, out, wildcardLast);
    LastName = code == DOS_OK ? DosOfWide(out.Path) : std::string(dosName);
    return code;
}

HandleEntry* OpenEntry(uint16_t handle) {
    if (handle < FIRST_FILE_HANDLE || handle >= HANDLE_COUNT) return nullptr;
    if (HandleTable[handle].File == INVALID_HANDLE_VALUE) return nullptr;
    LastName = HandleTable[handle].Name;
    return &HandleTable[handle];
}

int FreeEntry() {
    for (int k = FIRST_FILE_HANDLE; k < HANDLE_COUNT; k++)
        if (HandleTable[k].File == INVALID_HANDLE_VALUE) return k;
    return -1;
}

uint16_t AddEntry(HANDLE file, bool writable, const std::wstring& path, uint16_t* handle) {
    int k = FreeEntry();
    if (k < 0) {
        CloseHandle(file);
        return ERR_TOO_MANY_OPEN;
    }
    HandleEntry& h = HandleTable[k];
    LARGE_INTEGER size;
    h.File = file;
    h.Writable = writable;
    h.Position = 0;
    h.Size = GetFileSizeEx(file, &size) ? size.QuadPart : 0;
    h.Path = path;
    h.FinalPath.clear();
    h.Name = LastName;
    *handle = (uint16_t)k;
    return DOS_OK;
}

// The file being made under name, if a handle of this run is still writing it: opened
// again by its name, it is that file that is read.
HandleEntry* BeingMade(const std::wstring& path) {
    for (HandleEntry& h : HandleTable) {
        if (h.File != INVALID_HANDLE_VALUE && !h.FinalPath.empty() &&
            CompareStringOrdinal(h.FinalPath.c_str(), -1, path.c_str(), -1, TRUE) == CSTR_EQUAL) {
            return &h;
        }
    }
    return nullptr;
}

uint16_t InjectedFault(HostCall call) {
    uint16_t code = FrontFault(call);
    return code == FAULT_SHORT ? ERR_ACCESS_DENIED : code;
}

const DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE OpenExisting(const std::wstring& path, bool writable) {
    DWORD access = GENERIC_READ | (writable ? GENERIC_WRITE : 0);
    return CreateFileW(path.c_str(), access, SHARE_ALL, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// A new file under a private name in dir: "~RIxxxx.TMP", made with CREATE_NEW.
HANDLE MakePrivate(const std::wstring& dir, std::wstring& path) {
    static unsigned counter = GetCurrentProcessId() * 7919u;
    for (int tries = 0; tries < 64; tries++) {
        wchar_t name[16];
        unsigned n = (counter++ & 0xFFFFu);
        wsprintfW(name, L"~RI%04X.TMP", n);
        path = Child(dir, name);
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, SHARE_ALL, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

void FillFound(const std::string& name, DWORD attributes, int64_t size, DosFound* found) {
    bool directory = IsDirectory(attributes);
    found->Attribute = directory ? ATTR_DIRECTORY : ATTR_ARCHIVE;
    if (attributes & FILE_ATTRIBUTE_READONLY) found->Attribute |= ATTR_READ_ONLY;
    found->Size = directory ? 0 : size > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)size;
    size_t k = 0;
    for (; k < name.size() && k < 12; k++) found->Name[k] = (char)UpperChar((uint8_t)name[k]);
    found->Name[k] = 0;
}

int64_t SizeOf(const WIN32_FIND_DATAW& data) {
    return (int64_t)data.nFileSizeHigh << 32 | data.nFileSizeLow;
}

}  // namespace

// --- Settings for the front end ----------------------------------------------------------

void HostFilesReset(const std::string&) {
    for (HandleEntry& h : HandleTable) {
        if (h.File != INVALID_HANDLE_VALUE) CloseHandle(h.File);
        h = HandleEntry();
    }
    wchar_t dir[MAX_PATH + 1];
    DWORD n = GetCurrentDirectoryW(MAX_PATH + 1, dir);
    CurrentDir = n && n <= MAX_PATH ? std::wstring(dir, n) : std::wstring(L"C:\\");
    if (CurrentDir.size() > 3 && CurrentDir.back() == L'\\') CurrentDir.pop_back();
    wchar_t letter = CurrentDir[0] & ~0x20;
    CurrentDrive = letter >= L'A' && letter <= L'Z' ? (uint8_t)(letter - L'A') : 2;
    LastName.clear();
    for (int k = 0; k < TEMP_SLOTS; k++) TempHeld[k] = 0;
}

void HostFilesLowerCaseNames(bool) {
    // Windows keeps a name's case and finds it whatever its case: names are made as DOS
    // gives them.
}

void HostEraseTempsNow() {
    for (int k = 0; k < TEMP_SLOTS; k++) {
        if (!TempHeld[k]) continue;
        DeleteFileW(TempPaths[k]);
        TempHeld[k] = 0;
    }
}

std::string DosFolderOf(const char* host) {
    if (!host || !host[0] || host[1] != ':') return std::string();
    std::string dos = host;
    for (char& c : dos)
        if (c == '/') c = '\\';
    if (dos.size() == 2) dos += '\\';
    return dos;
}

std::string HostPathOf(const char* dosName) {
    std::string kept = LastName;
    Resolved target;
    Resolve(dosName, target);
    std::string path = LastName;
    LastName = kept;
    return path;
}

const std::string& HostLastName() { return LastName; }

// --- Handles -----------------------------------------------------------------------------

uint16_t DosOpen(const char* name, uint8_t mode, uint16_t* handle) {
    if (uint16_t code = InjectedFault(CALL_OPEN)) return code;
    uint8_t access = mode & DOS_ACCESS_MASK;
    if (access > DOS_READ_WRITE) return ERR_INVALID_ACCESS;
    Resolved target;
    if (uint16_t code = Resolve(name, target)) return code;
    if (target.Name.empty()) return ERR_PATH_NOT_FOUND;
    bool writable = access != DOS_READ;
    if (HandleEntry* made = BeingMade(target.Path)) {
        HANDLE file = OpenExisting(made->Path, writable);
        if (file == INVALID_HANDLE_VALUE) return FromWindows(GetLastError());
        return AddEntry(file, writable, made->Path, handle);
    }
    if (!target.Exists()) return ERR_FILE_NOT_FOUND;
    if ((target.Attributes & FILE_ATTRIBUTE_DIRECTORY) || IsLink(target.Attributes)) return ERR_ACCESS_DENIED;
    if (writable && (target.Attributes & FILE_ATTRIBUTE_READONLY)) return ERR_ACCESS_DENIED;
    if (FreeEntry() < 0) return ERR_TOO_MANY_OPEN;
    HANDLE file = OpenExisting(target.Path, writable);
    if (file == INVALID_HANDLE_VALUE) return FromWindows(GetLastError());
    return AddEntry(file, writable, target.Path, handle);
}

// The file is a new one whatever held the name (a link is replaced, never written
// through), written under a private name beside it until it is closed.
uint16_t DosCreate(const char* name, uint16_t* handle) {
    if (uint16_t code = InjectedFault(CALL_CREATE)) return code;
    Resolved target;
    if (uint16_t code = Resolve(name, target)) return code;
    if (target.Name.empty()) return ERR_PATH_NOT_FOUND;
    if (target.Exists() && ((target.Attributes & FILE_ATTRIBUTE_DIRECTORY) && !IsLink(target.Attributes))) {
        return ERR_ACCESS_DENIED;
    }
    if (target.Exists() && (target.Attributes & FILE_ATTRIBUTE_READONLY)) return ERR_ACCESS_DENIED;
    if (FreeEntry() < 0) return ERR_TOO_MANY_OPEN;
    std::wstring temp;
    HANDLE file = MakePrivate(target.Dir, temp);
    if (file == INVALID_HANDLE_VALUE) return FromWindows(GetLastError());
    HoldTemp(temp);
    uint16_t code = AddEntry(file, true, temp, handle);
    if (code) {
        DeleteFileW(temp.c_str());
        ReleaseTemp(temp);
        return code;
    }
    HandleTable[*handle].FinalPath = target.Path;
    return DOS_OK;
}

uint16_t DosCreateNew(const char* name, uint16_t* handle) {
    if (uint16_t code = InjectedFault(CALL_CREATE)) return code;
    Resolved target;
    if (uint16_t code = Resolve(name, target)) return code;
    if (target.Name.empty()) return ERR_PATH_NOT_FOUND;
    if (target.Exists()) return ERR_FILE_EXISTS;
    if (FreeEntry() < 0) return ERR_TOO_MANY_OPEN;
    HANDLE file = CreateFileW(target.Path.c_str(), GENERIC_READ | GENERIC_WRITE, SHARE_ALL, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FromWindows(GetLastError());
    uint16_t code = AddEntry(file, true, target.Path, handle);
    if (!code) HoldTemp(target.Path);
    return code;
}

bool DosTempDir(uint8_t index, char* buffer) {
    static const wchar_t* const VARIABLES[] = {L"TEMP", L"TMP"};
    buffer[0] = 0;
    if (index > 2) return false;
    wchar_t value[MAX_PATH + 1];
    DWORD n = index < 2 ? GetEnvironmentVariableW(VARIABLES[index], value, MAX_PATH + 1)
                        : GetTempPathW(MAX_PATH + 1, value);
    if (n == 0 || n > MAX_PATH) return true;
    std::wstring dir(value, n);
    if (dir.size() > 3 && dir.back() == L'\\') dir.pop_back();
    std::string dos = DosOfWide(dir);
    if (!dos.empty() && dos.size() <= 255 - 13) memcpy(buffer, dos.c_str(), dos.size() + 1);
    return true;
}

uint16_t DosRead(uint16_t handle, void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    if (uint16_t code = FrontFault(CALL_READ)) return code == FAULT_SHORT ? DOS_OK : code;
    HandleEntry* h = OpenEntry(handle);
    if (!h) return ERR_INVALID_HANDLE;
    if (h->Position < 0) return DOS_OK;
    uint32_t got = 0;
    uint16_t code = HostPeek(handle, buffer, count, &got);
    h->Position += got;
    *done = (uint16_t)got;
    return code;
}

// A write that fails, injected or not, leaves the file unfinished.
void WriteFailed(uint16_t handle) {
    if (handle < HANDLE_COUNT && HandleTable[handle].File != INVALID_HANDLE_VALUE) {
        HandleTable[handle].Abandoned = true;
    }
}

void AbandonUnfinishedFiles() {
    for (HandleEntry& h : HandleTable)
        if (h.File != INVALID_HANDLE_VALUE && !h.FinalPath.empty()) h.Abandoned = true;
}

uint16_t DosWrite(uint16_t handle, const void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    if (uint16_t code = FrontFault(CALL_WRITE)) {
        if (count) WriteFailed(handle);
        return code == FAULT_SHORT ? DOS_OK : code;
    }
    HandleEntry* h = OpenEntry(handle);
    if (!h) return ERR_INVALID_HANDLE;
    if (!h->Writable || h->Position < 0) return ERR_ACCESS_DENIED;
    LARGE_INTEGER at;
    at.QuadPart = h->Position;
    if (!SetFilePointerEx(h->File, at, nullptr, FILE_BEGIN)) return FromWindows(GetLastError());
    if (count == 0) {
        // DOS truncates or extends the file to the position on a write of 0 bytes.
        if (!SetEndOfFile(h->File)) return FromWindows(GetLastError());
        h->Size = h->Position;
        return DOS_OK;
    }
    DWORD put = 0;
    uint16_t code = DOS_OK;
    if (!WriteFile(h->File, buffer, count, &put, nullptr)) {
        DWORD error = GetLastError();
        if (!DiskFull(error) && !put) code = FromWindows(error);
    }
    h->Position += put;
    if (h->Position > h->Size) h->Size = h->Position;
    if (put < count || code) h->Abandoned = true;
    *done = (uint16_t)put;
    return code;
}

uint16_t DosSeek(uint16_t handle, int32_t offset, uint8_t whence, int32_t* position) {
    if (uint16_t code = InjectedFault(CALL_SEEK)) return code;
    HandleEntry* h = OpenEntry(handle);
    if (!h) return ERR_INVALID_HANDLE;
    switch (whence) {
        case DOS_SEEK_SET: h->Position = offset; break;
        case DOS_SEEK_CUR: h->Position += offset; break;
        case DOS_SEEK_END: h->Position = h->Size + offset; break;
        default: return ERR_INVALID_FUNCTION;
    }
    *position = (int32_t)h->Position;
    return DOS_OK;
}

// A file being made takes its name now, whole, in one move over whatever held it.
uint16_t DosClose(uint16_t handle) {
    if (uint16_t code = InjectedFault(CALL_CLOSE)) return code;
    HandleEntry* h = OpenEntry(handle);
    if (!h) return ERR_INVALID_HANDLE;
    bool closed = CloseHandle(h->File);
    DWORD error = closed ? 0 : GetLastError();
    HandleEntry entry = *h;
    *h = HandleEntry();
    if (!closed) return FromWindows(error);
    if (entry.FinalPath.empty()) return DOS_OK;
    if (entry.Abandoned) {
        DeleteFileW(entry.Path.c_str());
        ReleaseTemp(entry.Path);
        return DOS_OK;
    }
    if (!MoveFileExW(entry.Path.c_str(), entry.FinalPath.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = GetLastError();
        DeleteFileW(entry.Path.c_str());
        ReleaseTemp(entry.Path);
        return FromWindows(error);
    }
    ReleaseTemp(entry.Path);
    return DOS_OK;
}

// --- Names and directories ------------------------------------------------------------------

uint16_t DosRename(const char* from, const char* to) {
    if (uint16_t code = InjectedFault(CALL_RENAME)) return code;
    Resolved source, target;
    if (uint16_t code = Resolve(from, source)) return code;
    if (source.Name.empty()) return ERR_PATH_NOT_FOUND;
    if (!source.Exists()) return ERR_FILE_NOT_FOUND;
    if (uint16_t code = Resolve(to, target)) return code;
    if (target.Name.empty()) return ERR_PATH_NOT_FOUND;
    if (target.Exists()) return ERR_ACCESS_DENIED;
    if ((source.Attributes & FILE_ATTRIBUTE_READONLY) && !IsDirectory(source.Attributes)) return ERR_ACCESS_DENIED;
    // Never onto a name that another program has made since the look above.
    if (!MoveFileExW(source.Path.c_str(), target.Path.c_str(), 0)) {
        DWORD error = GetLastError();
        return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? ERR_ACCESS_DENIED
                                                                          : FromWindows(error);
    }
    ReleaseTemp(source.Path);
    return DOS_OK;
}

uint16_t DosDelete(const char* name) {
    if (uint16_t code = InjectedFault(CALL_DELETE)) return code;
    Resolved target;
    if (uint16_t code = Resolve(name, target)) return code;
    if (target.Name.empty()) return ERR_PATH_NOT_FOUND;
    // A file this run is still making under the name: its private copy goes, and the
    // name keeps what it held before.
    if (HandleEntry* made = BeingMade(target.Path)) {
        CloseHandle(made->File);
        DeleteFileW(made->Path.c_str());
        ReleaseTemp(made->Path);
        *made = HandleEntry();
        return DOS_OK;
    }
    if (!target.Exists()) return ERR_FILE_NOT_FOUND;
    if (IsDirectory(target.Attributes) || (target.Attributes & FILE_ATTRIBUTE_READONLY)) return ERR_ACCESS_DENIED;
    if (!DeleteFileW(target.Path.c_str())) return FromWindows(GetLastError());
    ReleaseTemp(target.Path);
    return DOS_OK;
}

uint16_t DosMakeDir(const char* path) {
    if (uint16_t code = InjectedFault(CALL_MAKE_DIR)) return code;
    Resolved target;
    if (uint16_t code = Resolve(path, target)) return code;
    if (target.Name.empty() || target.Exists()) return ERR_ACCESS_DENIED;
    if (!CreateDirectoryW(target.Path.c_str(), nullptr)) {
        DWORD error = GetLastError();
        return error == ERROR_ALREADY_EXISTS ? ERR_ACCESS_DENIED : FromWindows(error);
    }
    return DOS_OK;
}

uint16_t DosChangeDir(const char* path) {
    if (uint16_t code = InjectedFault(CALL_CHANGE_DIR)) return code;
    if (!path[0]) return ERR_PATH_NOT_FOUND;
    Resolved target;
    if (uint16_t code = Resolve(path, target)) return code;
    DWORD attributes = target.Name.empty() ? GetFileAttributesW(target.Dir.c_str()) : target.Attributes;
    if (!IsDirectory(attributes)) return ERR_PATH_NOT_FOUND;
    std::wstring dir = target.Name.empty() ? target.Dir : target.Path;
    // Only the current drive's directory is kept, as a change of another drive's would
    // not be seen by this program.
    uint8_t drive = (uint8_t)((dir[0] & ~0x20) - L'A');
    if (drive == CurrentDrive) CurrentDir = dir;
    return DOS_OK;
}

uint8_t DosCurrentDrive() { return CurrentDrive; }

void DosSelectDrive(uint8_t drive) {
    wchar_t root[] = {(wchar_t)(L'A' + drive), L':', L'\\', 0};
    if (drive >= 26 || GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) return;
    CurrentDrive = drive;
    CurrentDir = root;
}

uint16_t DosCurrentDirOf(uint8_t drive, char* buffer) {
    uint8_t which = drive ? (uint8_t)(drive - 1) : CurrentDrive;
    buffer[0] = 0;
    wchar_t root[] = {(wchar_t)(L'A' + which), L':', L'\\', 0};
    if (which >= 26 || GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) return ERR_INVALID_DRIVE;
    if (which != CurrentDrive) return DOS_OK;
    std::string dos = DosOfWide(CurrentDir.size() > 3 ? CurrentDir.substr(3) : std::wstring());
    size_t k = 0;
    for (; k < dos.size() && k < 255; k++) buffer[k] = (char)UpperChar((uint8_t)dos[k]);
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
        if (target.Dir.size() <= 3) return ERR_PATH_NOT_FOUND;
        if (!wantDirs) return ERR_FILE_NOT_FOUND;
        DWORD own = GetFileAttributesW(target.Dir.c_str());
        if (!IsDirectory(own)) return ERR_PATH_NOT_FOUND;
        FillFound(DosOfWide(target.Dir.substr(target.Dir.find_last_of(L'\\') + 1)), own, 0, found);
        return DOS_OK;
    }
    std::wstring pattern = HasWildcard(target.Name) ? Child(target.Dir, L"*") : target.Path;
    char eleven[11];
    if (HasWildcard(target.Name) && !ElevenChars(target.Name, eleven, true)) return ERR_FILE_NOT_FOUND;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(pattern.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES ? ERR_FILE_NOT_FOUND
                                                                             : FromWindows(error);
    }
    uint16_t code = ERR_FILE_NOT_FOUND;
    do {
        std::string entry = DosOfWide(data.cFileName);
        if (entry.empty() || entry == "." || entry == "..") continue;
        if (HasWildcard(target.Name) && !MatchesPattern(eleven, entry)) continue;
        if (IsDirectory(data.dwFileAttributes) && !wantDirs) continue;
        FillFound(entry, data.dwFileAttributes, SizeOf(data), found);
        code = DOS_OK;
        break;
    } while (FindNextFileW(search, &data));
    FindClose(search);
    return code;
}

// --- Bulk copies for the stream moves (platform/host/stream_moves.cpp) -------------------------

uint16_t HostPeek(uint16_t handle, void* buffer, uint32_t count, uint32_t* done) {
    *done = 0;
    HandleEntry* h = OpenEntry(handle);
    if (!h) return ERR_INVALID_HANDLE;
    if (h->Position < 0) return DOS_OK;
    uint8_t* out = (uint8_t*)buffer;
    uint32_t got = 0;
    while (got < count) {
        OVERLAPPED at = {};
        uint64_t offset = (uint64_t)h->Position + got;
        at.Offset = (DWORD)offset;
        at.OffsetHigh = (DWORD)(offset >> 32);
        DWORD n = 0;
        if (!ReadFile(h->File, out + got, count - got, &n, &at)) {
            DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF) break;
            if (!got) return FromWindows(error);
            break;
        }
        if (n == 0) break;
        got += n;
    }
    *done = got;
    return DOS_OK;
}

uint16_t HostCopy(uint16_t from, uint16_t to, uint32_t count, uint32_t* done) {
    *done = 0;
    if (uint16_t code = FrontFault(CALL_WRITE)) {
        WriteFailed(to);
        return code == FAULT_SHORT ? DOS_OK : code;
    }
    HandleEntry* in = OpenEntry(from);
    HandleEntry* out = OpenEntry(to);
    if (!in || !out) return ERR_INVALID_HANDLE;
    if (!out->Writable || out->Position < 0) return ERR_ACCESS_DENIED;
    static std::vector<uint8_t> bounce(1 << 20);
    uint32_t moved = 0;
    uint16_t code = DOS_OK;
    while (moved < count) {
        uint32_t piece = count - moved < bounce.size() ? count - moved : (uint32_t)bounce.size();
        uint32_t got = 0;
        if ((code = HostPeek(from, bounce.data(), piece, &got)) != DOS_OK || got == 0) break;
        OVERLAPPED at = {};
        uint64_t offset = (uint64_t)out->Position;
        at.Offset = (DWORD)offset;
        at.OffsetHigh = (DWORD)(offset >> 32);
        DWORD put = 0;
        BOOL written = WriteFile(out->File, bounce.data(), got, &put, &at);
        in->Position += put;
        out->Position += put;
        moved += put;
        if (!written) {
            DWORD error = GetLastError();
            if (!DiskFull(error) && !moved) code = FromWindows(error);
            break;
        }
        if (put < got) break;
    }
    if (out->Position > out->Size) out->Size = out->Position;
    if (moved < count || code) out->Abandoned = true;
    *done = moved;
    return code;
}

void HostMoveBy(uint16_t handle, int32_t delta) {
    if (HandleEntry* h = OpenEntry(handle)) h->Position += delta;
}

uint32_t HostHandleLeft(uint16_t handle) {
    HandleEntry* h = OpenEntry(handle);
    if (!h || h->Position < 0 || h->Position >= h->Size) return 0;
    int64_t left = h->Size - h->Position;
    return left > 0xFFFFFFFF ? 0xFFFFFFFF : (uint32_t)left;
}

// --- The destination as typed -------------------------------------------------------------

// The part of the typed destination that exists, through its links once, as Windows
// resolves it; the rest as typed. One that leads to no drive letter stays as typed.
void FollowLinks(Text& path) {
    std::string dos((const char*)path.Chars, path.Length);
    if (dos.size() < 3 || dos[1] != ':' || dos[2] != '\\') return;
    std::wstring full = WideOfDos(dos);
    std::wstring rest;
    while (full.size() > 3 && GetFileAttributesW(full.c_str()) == NO_ATTRIBUTES) {
        size_t cut = full.find_last_of(L'\\');
        rest = full.substr(cut) + rest;
        full.erase(cut > 2 ? cut : 3);
    }
    HANDLE dir = CreateFileW(full.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir == INVALID_HANDLE_VALUE) return;
    wchar_t real[MAX_PATH + 8];
    DWORD n = GetFinalPathNameByHandleW(dir, real, MAX_PATH + 8, FILE_NAME_NORMALIZED);
    CloseHandle(dir);
    if (n == 0 || n >= MAX_PATH + 8) return;
    std::wstring resolved(real, n);
    if (resolved.rfind(L"\\\\?\\", 0) == 0) resolved.erase(0, 4);
    if (resolved.size() < 3 || resolved[1] != L':') return;
    if (resolved.size() > 3 && resolved.back() == L'\\') resolved.pop_back();
    std::string folder = DosOfWide(resolved + rest);
    if (folder.empty() || folder.size() > 255) return;
    path.Length = 0;
    for (char c : folder) path.Chars[path.Length++] = UpperChar((uint8_t)c);
}

// --- A file's stamp -------------------------------------------------------------------

// AX=5701h: the date and time, DOS-packed and local as DOS keeps them, set on the open
// handle (both 0: left as they are). Windows has no executable bit: a program is one
// by its name.
uint16_t DosSetStamp(uint16_t handle, uint16_t time, uint16_t date, uint8_t) {
    HandleEntry* h = OpenEntry(handle);
    if (!h) return ERR_INVALID_HANDLE;
    if (!time && !date) return DOS_OK;
    FILETIME local, utc;
    if (!DosDateTimeToFileTime(date, time, &local) || !LocalFileTimeToFileTime(&local, &utc)) {
        return ERR_ACCESS_DENIED;
    }
    return SetFileTime(h->File, nullptr, nullptr, &utc) ? DOS_OK : FromWindows(GetLastError());
}

// --- Copies the host can take as a view (platform/host/host.h) -----------------------------

// The Windows stub copies its payload out as DOS does: no view of the program file is
// taken, so the caller copies.
uint16_t HostTakeCopy(uint16_t, uint16_t, uint32_t, bool* taken) {
    *taken = false;
    return DOS_OK;
}

uint16_t HostWrite(uint16_t handle, const void* buffer, uint32_t count, uint32_t* done) {
    *done = 0;
    if (uint16_t code = FrontFault(CALL_WRITE)) {
        WriteFailed(handle);
        return code == FAULT_SHORT ? DOS_OK : code;
    }
    HandleEntry* h = OpenEntry(handle);
    if (!h) return ERR_INVALID_HANDLE;
    if (!h->Writable || h->Position < 0) return ERR_ACCESS_DENIED;
    const uint8_t* in = (const uint8_t*)buffer;
    uint16_t code = DOS_OK;
    while (*done < count) {
        OVERLAPPED at = {};
        uint64_t offset = (uint64_t)h->Position;
        at.Offset = (DWORD)offset;
        at.OffsetHigh = (DWORD)(offset >> 32);
        DWORD put = 0;
        BOOL written = WriteFile(h->File, in + *done, count - *done, &put, &at);
        h->Position += put;
        *done += put;
        if (!written) {
            DWORD error = GetLastError();
            if (!DiskFull(error) && !*done) code = FromWindows(error);
            break;
        }
        if (put == 0) break;
    }
    if (h->Position > h->Size) h->Size = h->Position;
    if (*done < count || code) h->Abandoned = true;
    return code;
}

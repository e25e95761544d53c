// Contract (platform/machine.h): none (the shorthands of the destination extras).
// What a Windows path means to the destination extras: the shorthand a Windows user types
// (%NAME% for the environment variable NAME, %USERPROFILE%\Games, as the command prompt
// expands it; a name that is not set stays as typed), the separator, the room free.
#include <windows.h>

#include <string>

#include "platform/host/host.h"
#include "platform/host/host_names.h"
#include "platform/text.h"
#include "windows_names.h"

bool HostTypedPath(const Text& typed, Text& path) {
    std::string text((const char*)typed.Chars, typed.Length), out;
    for (size_t k = 0; k < text.size(); k++) {
        size_t end = text[k] == '%' ? text.find('%', k + 1) : std::string::npos;
        if (end == std::string::npos || end == k + 1) {
            out += text[k];
            continue;
        }
        std::wstring name = WideOfDos(text.substr(k + 1, end - k - 1));
        wchar_t value[1024];
        DWORD n = GetEnvironmentVariableW(name.c_str(), value, 1024);
        std::string dos = n && n < 1024 ? DosOfWide(std::wstring(value, n)) : std::string();
        if (dos.empty()) {
            out += text.substr(k, end - k + 1);
        } else {
            out += dos;
        }
        k = end;
    }
    if (out.size() > 255) return false;
    path.Length = 0;
    for (char c : out) AppendChar(path, (uint8_t)c);
    return true;
}

char HostSeparator() { return '\\'; }

bool HostFreeSpace(std::string& hostPath, uint64_t* bytes) {
    for (;;) {
        ULARGE_INTEGER available;
        std::wstring wide = WideOfDos(hostPath);
        if (GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr)) {
            *bytes = available.QuadPart;
            return true;
        }
        size_t slash = hostPath.find_last_of('\\');
        if (slash == std::string::npos || slash < 3) return false;
        hostPath.erase(slash);
    }
}

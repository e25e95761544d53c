// Contract (platform/machine.h): none (the shorthand of the destination extras).
// What a Linux path means to the destination extras: the shorthand a Linux user types
// ("~" and "~/..." for $HOME, when it lies on drive C:), the separator, the room free.
#include <stdlib.h>
#include <sys/statvfs.h>

#include <string>

#include "host.h"
#include "platform/host/host_names.h"
#include "platform/text.h"

bool HostTypedPath(const Text& typed, Text& path) {
    path = typed;
    bool home = typed.Length >= 1 && typed.Chars[0] == '~' &&
                (typed.Length == 1 || typed.Chars[1] == '/' || typed.Chars[1] == '\\');
    const char* variable = getenv("HOME");
    std::string folder = home && variable ? DosFolderOf(variable) : std::string();
    if (folder.empty()) return true;
    if (folder.size() + typed.Length - 1 > 255) return false;
    path.Length = 0;
    for (char c : folder) AppendChar(path, (uint8_t)c);
    for (uint16_t k = 1; k < typed.Length; k++) AppendChar(path, typed.Chars[k]);
    return true;
}

char HostSeparator() { return '/'; }

bool HostFreeSpace(std::string& hostPath, uint64_t* bytes) {
    struct statvfs info;
    while (statvfs(hostPath.c_str(), &info) != 0) {
        size_t slash = hostPath.find_last_of('/');
        if (slash == std::string::npos || hostPath == "/") return false;
        hostPath.erase(slash ? slash : 1);
    }
    *bytes = (uint64_t)info.f_bavail * info.f_frsize;
    return true;
}

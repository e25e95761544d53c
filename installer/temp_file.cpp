// Private temporary files: each name is made with create-new, so a name another run
// holds (or a crash left behind) is never shared, only passed over.
#include "installer/temp_file.h"
#include "platform/text.h"

void CreateTempIn(RecordFile& file, const Text& directory, const char* first,
                  const char* numbered) {
    // The name is built in place: a failed create leaves the handle as AssignFile set it
    // (size: 32 bytes on DOS, measured when it was made).
    AssignFile(file, directory);
    Text& path = file.Name;
    if (!path.Length) CurrentDir(path);
    if (path.Chars[path.Length - 1] != '\\') AppendChar(path, '\\');
    // A DOS path is at most 67 characters, so the name always fits behind it (the host
    // hands out no TEMP directory it would not fit behind). Only a host's current
    // directory may be so long that the name is cut short at 255 characters: the file
    // made is still this run's own, made new and erased by the path it got.
    uint8_t folder = path.Length;
    for (uint8_t n = 0; n < 10; n++) {
        path.Length = folder;
        for (const char* c = n ? numbered : first; *c; c++)
            AppendChar(path, *c == '#' ? (uint8_t)('0' + n) : (uint8_t)*c);
        CreateNewFile(file, 1);
        if (IoStatus != ERR_FILE_EXISTS) return;
    }
}

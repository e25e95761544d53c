// Private temporary files: each name is made with create-new, so a name another run
// holds (or a crash left behind) is never shared, only passed over.
#include "package/temp_file.h"
#include "package/format/temp_names.h"
#include "platform/text.h"

void CreateTempIn(RecordFile& file, const Text& directory, const char* first,
                  const char* numbered) {
    // The name is built in place: a failed create leaves the handle as AssignFile set it
    // (size: 32 bytes on DOS, measured when it was made).
    AssignFile(file, directory);
    Text& path = file.Name;
    if (path.Length && path.Chars[path.Length - 1] != '\\') AppendChar(path, '\\');
    uint8_t folder = path.Length;
    // A name that would not fit behind the directory is refused, never cut.
    IoStatus = ERR_PATH_NOT_FOUND;
    if (folder > 255 - TEMP_NAME_LONGEST) return;
    for (uint8_t n = 0; n < 10; n++) {
        path.Length = folder;
        for (const char* c = n ? numbered : first; *c; c++)
            AppendChar(path, *c == '#' ? (uint8_t)('0' + n) : (uint8_t)*c);
        CreateNewFile(file, 1);
        if (IoStatus != ERR_FILE_EXISTS) return;
    }
}

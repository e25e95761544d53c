// ExpandPath over any text, from one of three current directories: the result is a full
// path of at most 255 characters, "X:\" and then components that are neither empty nor
// "." nor "..", without lower-case letters.
#include <string.h>
#include <sys/stat.h>

#include "fuzz_support.h"
#include "platform/common/layer_reset.h"
#include "platform/files.h"
#include "platform/host/script/script_backend.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool made = [] {
        mkdir((fuzz::Scratch() / "SUB").c_str(), 0777);
        mkdir((fuzz::Scratch() / "SUB" / "DEEP").c_str(), 0777);
        return true;
    }();
    (void)made;
    if (size == 0) return 0;
    static const char* const STARTS[] = {"C:\\", "C:\\SUB", "C:\\SUB\\DEEP"};
    ScriptReset(fuzz::Scratch().string());
    FilesLayerReset();
    fuzz::Require(ScriptSetCurrentDir(STARTS[data[0] % 3]), "no start-up directory");
    // ExpandPath cuts a full path at 255 characters, which can leave a "." or a piece of
    // a name at the end: only paths whose expansion fits are checked here.
    const size_t LONGEST = 255 - sizeof "C:\\SUB\\DEEP\\";
    Text path;
    path.Length = (uint8_t)(size - 1 > LONGEST ? LONGEST : size - 1);
    memcpy(path.Chars, data + 1, path.Length);
    Text result;
    ExpandPath(path, result);

    fuzz::Require(result.Length >= 3 && result.Chars[1] == ':' && result.Chars[2] == '\\',
                  "the result does not start with a drive and its root");
    size_t start = 3;
    for (size_t k = 3; k <= result.Length; k++) {
        if (k < result.Length && result.Chars[k] != '\\') {
            fuzz::Require(result.Chars[k] < 'a' || result.Chars[k] > 'z', "a lower-case letter");
            continue;
        }
        size_t length = k - start;
        bool last = k == result.Length;
        fuzz::Require(length > 0 || (last && k == start), "an empty component");
        if (length == 1) fuzz::Require(result.Chars[start] != '.', "a \".\" component");
        if (length == 2)
            fuzz::Require(result.Chars[start] != '.' || result.Chars[start + 1] != '.',
                          "a \"..\" component");
        start = k + 1;
    }
    return 0;
}

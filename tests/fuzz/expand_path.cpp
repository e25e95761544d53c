// ExpandPath over any text, from one of three current directories: either it refuses
// (a full path over 255 characters) and leaves the result alone, or the result is "X:\"
// and components that are neither empty nor "." nor "..", without "/" or lower-case
// letters.
#include <string.h>
#include <sys/stat.h>

#include "fuzz_support.h"
#include "platform/layer_reset.h"
#include "platform/files.h"
#include "platform/host/script/script_backend.h"

// Turns each fuzz input into one ExpandPath call and checks the outcome. The first byte picks the
// current directory and the rest becomes the path text. A refusal is checked by comparing memory,
// a success by walking the result once, component by component. A broken property aborts through
// Require.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Runs once per process; SUB comes first because mkdir does not create missing parents.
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
    Text path;
    // Length is one byte, so the size is capped first: 299 path bytes would otherwise wrap to 43.
    path.Length = (uint8_t)(size - 1 > 255 ? 255 : size - 1);
    memcpy(path.Chars, data + 1, path.Length);
    Text result;
    // The fill pattern makes a write visible anywhere in the result, even beyond its Length.
    memset(&result, 0xA5, sizeof result);
    if (!ExpandPath(path, result)) {
        Text untouched;
        memset(&untouched, 0xA5, sizeof untouched);
        fuzz::Require(memcmp(&result, &untouched, sizeof result) == 0,
                      "a refused path changed the result");
        return 0;
    }

    fuzz::Require(result.Length >= 3 && result.Chars[1] == ':' && result.Chars[2] == '\\',
                  "the result does not start with a drive and its root");
    size_t start = 3;
    // k runs up to Length itself, so the end closes the last component as a backslash would.
    for (size_t k = 3; k <= result.Length; k++) {
        if (k < result.Length && result.Chars[k] != '\\') {
            fuzz::Require(result.Chars[k] < 'a' || result.Chars[k] > 'z', "a lower-case letter");
            fuzz::Require(result.Chars[k] != '/', "a \"/\" left in the path");
            continue;
        }
        size_t length = k - start;
        bool last = k == result.Length;
        // Only the end may follow a backslash directly: "C:\" passes with k and start both 3.
        fuzz::Require(length > 0 || (last && k == start), "an empty component");
        if (length == 1) fuzz::Require(result.Chars[start] != '.', "a \".\" component");
        if (length == 2)
            fuzz::Require(result.Chars[start] != '.' || result.Chars[start + 1] != '.',
                          "a \"..\" component");
        start = k + 1;
    }
    return 0;
}

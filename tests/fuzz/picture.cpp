// The background picture readers: .ANS text through the ANSI interpreter and .BIN screens
// by their size; the first byte chooses the reader. Each either refuses with a message or
// gives a whole screen that the picture checks can look at.
#include "fuzz_support.h"
#include "tools/relpack/error.h"
#include "tools/relpack/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    bool binary = data[0] & 1;
    try {
        relpack::Screen screen;
        if (binary) {
            screen = relpack::LoadPicture(fuzz::WriteInput("INPUT.BIN", data + 1, size - 1));
        } else {
            screen = relpack::ReadAnsi(std::vector<uint8_t>(data + 1, data + size), "input.ans");
        }
        relpack::PictureProblems(screen, true);
        relpack::InitializerList(screen);
    } catch (const relpack::Failure& failure) {
        fuzz::Require(failure.what()[0] != 0, "a refusal without a message");
    }
    return 0;
}

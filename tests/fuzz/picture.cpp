// The picture readers: .ANS text through the ANSI interpreter, .BIN screens by their size,
// and art of any height in either form; the first byte chooses the form and the row that
// cropping starts at. Each reader refuses with a message or gives cells the picture checks
// can look at, art holds whole rows within its limit, and every screen read survives the
// trip through its ANSI text and back cell for cell.
#include "fuzz_support.h"
#include "tools/relpack/error.h"
#include "tools/relpack/picture.h"

static void CheckScreen(const relpack::Screen& screen) {
    relpack::PictureProblems(screen, true);
    relpack::InitializerList(screen);
    int replaced = 0;
    std::string text = relpack::AnsiText(screen, &replaced);
    try {
        relpack::Screen back = relpack::ReadAnsi(std::vector<uint8_t>(text.begin(), text.end()), "again.ans");
        if (replaced == 0) fuzz::Require(back == screen, "a screen changed on its way through ANSI text");
    } catch (const relpack::Failure&) {
        fuzz::Require(false, "the reader refused a screen's own ANSI text");
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    bool binary = data[0] & 1;
    int firstRow = (data[0] >> 1) + 1;
    std::vector<uint8_t> bytes(data + 1, data + size);
    auto refusedCleanly = [](const relpack::Failure& failure) {
        fuzz::Require(failure.what()[0] != 0, "a refusal without a message");
    };
    try {
        CheckScreen(binary ? relpack::LoadPicture(fuzz::WriteInput("INPUT.BIN", bytes.data(), bytes.size()))
                           : relpack::ReadAnsi(bytes, "input.ans"));
    } catch (const relpack::Failure& failure) {
        refusedCleanly(failure);
    }
    try {
        relpack::Art art = relpack::ReadArt(bytes, binary, binary ? "input.bin" : "input.ans");
        fuzz::Require(art.rows >= 0 && art.rows <= relpack::MAX_ART_ROWS, "art beyond its row limit");
        fuzz::Require(art.cells.size() == size_t(art.rows) * SCREEN_COLUMNS * 2,
                      "art that is not whole rows");
        relpack::Screen cropped = relpack::CropArt(art, firstRow);
        CheckScreen(cropped);
        CheckScreen(relpack::PaintRegions(cropped, relpack::Screen{}));
    } catch (const relpack::Failure& failure) {
        refusedCleanly(failure);
    }
    return 0;
}

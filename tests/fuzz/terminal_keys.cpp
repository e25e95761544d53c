// The host terminal's key decoder fed typed bytes in pieces: each control byte gives the
// length of the next piece and whether the read that brought it timed out. A timed-out
// read settles whatever is pending, so nothing stays behind it; a piece never produces
// more keys than it has bytes.
#include "fuzz_support.h"
#include "platform/host/terminal/terminal_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input;
    std::vector<uint16_t> keys;
    size_t at = 0;
    size_t fed = 0;
    while (at < size) {
        uint8_t control = data[at++];
        size_t piece = (control & 0x0F) + 1;
        if (piece > size - at) piece = size - at;
        input.append(reinterpret_cast<const char*>(data + at), piece);
        at += piece;
        fed += piece;
        bool timedOut = control & 0x10;
        DecodeTerminalKeys(input, timedOut, keys);
        if (timedOut) fuzz::Require(input.empty(), "bytes left after a timed-out read");
        fuzz::Require(keys.size() + input.size() <= fed, "more keys than bytes");
    }
    DecodeTerminalKeys(input, true, keys);
    fuzz::Require(input.empty(), "bytes left after the last timed-out read");
    return 0;
}

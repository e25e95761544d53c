// The virtual VGA behind the ports: the DAC's index and three-phase data protocol, its
// start-up palette, the attribute-controller colour map and the script's instant retrace.
#include "platform/ports.h"
#include "script_fixture.h"

// Writing the entry number to 0x3C7 starts a read at its red component, and three reads of 0x3C9
// then give red, green and blue. The DAC's index moves on, so a test that writes afterwards has to
// set 0x3C8 again.
static void ReadEntry(uint8_t entry, uint8_t rgb[3]) {
    PortOut(0x3C7, entry);
    for (int k = 0; k < 3; k++) rgb[k] = PortIn(0x3C9);
}

struct DacCase {
    uint8_t Entry, Red, Green, Blue;
};
// Its name in GoogleTest's output, instead of the case's raw bytes.
[[maybe_unused]] static void PrintTo(const DacCase& c, std::ostream* os) { *os << "DAC entry " << int(c.Entry); }

class DefaultDacTest : public ScriptTest, public ::testing::WithParamInterface<DacCase> {};

TEST_P(DefaultDacTest, EntryReadsBack) {
    uint8_t rgb[3];
    ReadEntry(GetParam().Entry, rgb);
    EXPECT_EQ(rgb[0], GetParam().Red);
    EXPECT_EQ(rgb[1], GetParam().Green);
    EXPECT_EQ(rgb[2], GetParam().Blue);
}

// The sixteen text colours where the attribute controller points, and samples of the
// rest of DOSBox's mode-3 palette: the EGA's 64 colours, then black.
INSTANTIATE_TEST_SUITE_P(TextColours, DefaultDacTest, ::testing::Values(
    DacCase{0, 0, 0, 0}, DacCase{1, 0, 0, 42}, DacCase{4, 42, 0, 0},
    DacCase{20, 42, 21, 0}, DacCase{7, 42, 42, 42}, DacCase{56, 21, 21, 21},
    DacCase{57, 21, 21, 63}, DacCase{60, 63, 21, 21}, DacCase{62, 63, 63, 21},
    DacCase{63, 63, 63, 63}, DacCase{16, 0, 21, 0}, DacCase{31, 42, 63, 63},
    DacCase{32, 21, 0, 0}, DacCase{40, 21, 0, 21}, DacCase{248, 0, 0, 0}));

TEST_F(ScriptTest, AttributeColoursMapToTheirDacEntries) {
    // Colour 6 goes to entry 20, the brown (42, 21, 0) of the palette cases above, and the bright
    // colours 8 to 15 go to 56 to 63.
    const uint8_t want[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
    for (uint8_t c = 0; c < 16; c++) EXPECT_EQ(PcColourEntry(c), want[c]) << (int)c;
}

TEST_F(ScriptTest, DacWritesTakeEffectOnTheThirdComponentAndAreSixBit) {
    PortOut(0x3C8, 9);
    // Only the low six bits count, so 0xFF is stored as 63.
    PortOut(0x3C9, 0xFF);
    PortOut(0x3C9, 1);
    uint8_t rgb[3];
    ReadEntry(9, rgb);
    EXPECT_EQ(rgb[2], 63) << "two components written: the entry is unchanged";
    PortOut(0x3C8, 9);
    PortOut(0x3C9, 0xFF);
    PortOut(0x3C9, 1);
    PortOut(0x3C9, 2);
    ReadEntry(9, rgb);
    EXPECT_EQ(rgb[0], 63);
    EXPECT_EQ(rgb[1], 1);
    EXPECT_EQ(rgb[2], 2);
}

TEST_F(ScriptTest, DacIndexAdvancesAfterThreeComponents) {
    // Six writes from entry 255 put 10, 11, 12 there and 13, 14, 15 in entry 0.
    PortOut(0x3C8, 255);
    for (int k = 0; k < 6; k++) PortOut(0x3C9, (uint8_t)(10 + k));
    uint8_t rgb[3];
    ReadEntry(0, rgb);
    EXPECT_EQ(rgb[0], 13) << "wrapped from 255 to 0";
    PortOut(0x3C7, 255);
    uint8_t six[6];
    for (uint8_t& b : six) b = PortIn(0x3C9);
    EXPECT_EQ(six[2], 12);
    EXPECT_EQ(six[3], 13);
    EXPECT_EQ(six[5], 15);
    // The snapshot keeps the palette flat, three bytes to an entry, so this is the red of entry
    // 255.
    EXPECT_EQ(ScriptSnapshotNow().Dac[255 * 3], 10);
}

TEST_F(ScriptTest, RetraceAlternatesSoBothWaitLoopsEndAtOnce) {
    // Bit 3 of port 0x3DA is the vertical retrace. As it flips with each read, each loop can go
    // round once at most.
    int reads = 0;
    while (PortIn(0x3DA) & 8) reads++;
    while (!(PortIn(0x3DA) & 8)) reads++;
    EXPECT_LE(reads, 2);
    uint8_t a = PortIn(0x3DA), b = PortIn(0x3DA);
    EXPECT_NE(a & 8, b & 8);
}

TEST_F(ScriptTest, ModeSetRestoresTheDefaultPalette) {
    PortOut(0x3C8, 7);
    for (int k = 0; k < 3; k++) PortOut(0x3C9, 0);
    MachineSetVideoMode(3);
    uint8_t rgb[3];
    ReadEntry(7, rgb);
    EXPECT_EQ(rgb[0], 42);
}

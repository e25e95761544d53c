// Palette save and fades over the VGA DAC ports. A fade keeps no copy of its own: each
// step reads an entry back from the DAC, changes it and writes it again.
#include "palette/palette.h"
#include "platform/console.h"
#include "platform/ports.h"

uint8_t SavedPalette[256][3];

void PaletteLayerReset() {
    for (uint16_t k = 0; k < 256; k++) SavedPalette[k][0] = SavedPalette[k][1] = SavedPalette[k][2] = 0;
}

void WaitRetrace() {
    while (PortIn(PORT_INPUT_STATUS) & RETRACE_BIT) {
    }
    while (!(PortIn(PORT_INPUT_STATUS) & RETRACE_BIT)) {
    }
}

void GetDacEntry(uint8_t entry, uint8_t& red, uint8_t& green, uint8_t& blue) {
    PortOut(PORT_DAC_READ_INDEX, entry);
    red = PortIn(PORT_DAC_DATA);
    green = PortIn(PORT_DAC_DATA);
    blue = PortIn(PORT_DAC_DATA);
}

void SetDacEntry(uint8_t entry, uint8_t red, uint8_t green, uint8_t blue) {
    PortOut(PORT_DAC_WRITE_INDEX, entry);
    PortOut(PORT_DAC_DATA, red);
    PortOut(PORT_DAC_DATA, green);
    PortOut(PORT_DAC_DATA, blue);
}

void SavePalette() {
    StartDac = SavedPalette[0];  // what the exit gives back once a fade has begun
    for (uint16_t entry = 0; entry < 256; entry++) {
        GetDacEntry((uint8_t)entry, SavedPalette[entry][0], SavedPalette[entry][1],
                    SavedPalette[entry][2]);
    }
}

// One fade of FADE_STEPS frames: each frame, every component of the entries from first
// on moves one step, down to 0 (out) or up to its saved value (in; one above it stays).
static void Fade(uint8_t first, bool in) {
    for (uint8_t step = 0; step < FADE_STEPS; step++) {
        WaitRetrace();
        for (uint16_t entry = first; entry < 256; entry++) {
            uint8_t rgb[3];
            GetDacEntry((uint8_t)entry, rgb[0], rgb[1], rgb[2]);
            for (uint8_t k = 0; k < 3; k++) {
                if (in ? rgb[k] < SavedPalette[entry][k] : rgb[k] > 0) rgb[k] = (uint8_t)(rgb[k] + (in ? 1 : -1));
            }
            SetDacEntry((uint8_t)entry, rgb[0], rgb[1], rgb[2]);
        }
    }
}

void FadeOut() { Fade(1, false); }

void FadeIn() { Fade(0, true); }

// Palette save and fades over the VGA DAC ports. A fade keeps no copy of its own: each
// step reads an entry back from the DAC, changes it and writes it again.
#include "palette/palette.h"
#include "platform/console.h"
#include "platform/ports.h"

uint8_t SavedPalette[256][3];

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

static uint8_t Lower(uint8_t component) { return component > 0 ? (uint8_t)(component - 1) : 0; }

static uint8_t Raise(uint8_t component, uint8_t target) {
    return component < target ? (uint8_t)(component + 1) : component;
}

void FadeOut() {
    for (uint8_t step = 0; step < FADE_STEPS; step++) {
        WaitRetrace();
        for (uint16_t entry = 1; entry < 256; entry++) {
            uint8_t red, green, blue;
            GetDacEntry((uint8_t)entry, red, green, blue);
            SetDacEntry((uint8_t)entry, Lower(red), Lower(green), Lower(blue));
        }
    }
}

void FadeIn() {
    for (uint8_t step = 0; step < FADE_STEPS; step++) {
        WaitRetrace();
        for (uint16_t entry = 0; entry < 256; entry++) {
            uint8_t red, green, blue;
            GetDacEntry((uint8_t)entry, red, green, blue);
            const uint8_t* saved = SavedPalette[entry];
            SetDacEntry((uint8_t)entry, Raise(red, saved[0]), Raise(green, saved[1]),
                        Raise(blue, saved[2]));
        }
    }
}

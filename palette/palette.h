// The VGA palette: a saved copy of all 256 DAC entries and the fades to black and
// back, one step per vertical retrace.
#pragma once
#include <stdint.h>

#include "platform/ports.h"

const uint8_t FADE_STEPS = 64;

// Red, green, blue of entries 0..255; zero until the first SavePalette.
extern uint8_t SavedPalette[256][3];

void WaitRetrace();
void GetDacEntry(uint8_t entry, uint8_t& red, uint8_t& green, uint8_t& blue);
void SetDacEntry(uint8_t entry, uint8_t red, uint8_t green, uint8_t blue);
void SavePalette();
// Entries 1..255 black after 64 frames; entry 0 is never touched.
void FadeOut();
// Each component below its saved value rises by one per frame, for 64 frames.
void FadeIn();
// Back to the state at program start (platform/layer_reset.h).
void PaletteLayerReset();

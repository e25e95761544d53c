// Contract (platform/machine.h): none (the clock of the front ends that draw a screen).
// The retrace, the key services and the drawing of written screens of a front end that
// draws on a real screen, over the five hooks it brings (frame_pacing.h).
#include "frame_pacing.h"

#include "host.h"
#include "platform/machine.h"
#include "platform/ports.h"

namespace {
bool LastRetrace;  // what the last read of the retrace bit answered
}

uint8_t PacedRetraceStatus() {
    int64_t now = PaceNow();
    int64_t phase = now % PACE_FRAME;
    bool inRetrace = phase < PACE_RETRACE;
    if (inRetrace == LastRetrace) {
        int64_t edge = now - phase + (inRetrace ? PACE_RETRACE : PACE_FRAME);
        while ((now = PaceNow()) < edge) PaceWait(edge - now);
        inRetrace = !inRetrace;
    }
    LastRetrace = inRetrace;
    if (inRetrace) PaceRenderIfDue(PACE_POLL_RENDER - 2 * PACE_MILLISECOND);
    return inRetrace ? RETRACE_BIT : 0;
}

bool MachineKeyReady() {
    PaceTakeKeys();
    if (Pc.KeyCount) return true;
    PaceRenderIfDue(PACE_POLL_RENDER);
    PaceWait(PACE_IDLE_POLL);
    return Pc.KeyCount > 0;
}

uint16_t MachineReadKey() {
    for (;;) {
        PaceTakeKeys();
        uint16_t key;
        if (PcPopKey(&key)) return key;
        if (Pc.BreakFlag) return 0;
        PaceRender();
        // Wake for the next blink phase so blinking cells keep blinking.
        int64_t now = PaceNow();
        PaceWait(PACE_BLINK - now % PACE_BLINK);
    }
}

void FrontScreenChanged() { PaceRenderIfDue(PACE_WRITE_RENDER); }

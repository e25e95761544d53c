// Contract (platform/machine.h): none (the clock of the front ends that draw a screen).
// The machine's time as a front end that draws on a real screen keeps it (the Linux
// terminal's and the Windows console's): the retrace at 70 Hz, drawing once a frame, key
// polls that idle a frame, key reads that wake for the blink. Each such front end brings
// the five hooks below; frame_pacing.cpp then brings its MachineKeyReady, MachineReadKey
// (platform/machine.h) and FrontScreenChanged (host.h), and PacedRetraceStatus below.
#pragma once
#include <stdint.h>

const int64_t PACE_MILLISECOND = 1000000;
const int64_t PACE_FRAME = 1000000000 / 70;          // one VGA frame in mode 3
const int64_t PACE_RETRACE = PACE_FRAME / 12;        // the part of it the retrace bit is set
const int64_t PACE_BLINK = 16 * PACE_FRAME;          // VGA blink: 16 frames on, 16 off
const int64_t PACE_POLL_RENDER = 14 * PACE_MILLISECOND;   // at key polls and retraces
const int64_t PACE_WRITE_RENDER = 40 * PACE_MILLISECOND;  // while the program only writes
const int64_t PACE_IDLE_POLL = 14 * PACE_MILLISECOND;     // the most a key poll sleeps

// Provided by the front end: a monotonic clock in nanoseconds; a wait of at most ns for
// typed keys or a break, which go to the key buffer; drawing the screen when it changed
// (or the blink did), at once or once interval has passed since the last drawing; the
// keys decoded while the BIOS buffer was full moved into it.
int64_t PaceNow();
void PaceWait(int64_t ns);
void PaceRender();
void PaceRenderIfDue(int64_t interval);
void PaceTakeKeys();

// What a read of the input status port answers: the retrace bit as the clock gives it;
// but a read that would answer what the last read answered, the way a wait for the next
// edge reads it, sleeps until that edge and answers the state after it, so a wait for the
// retrace sleeps through the frame instead of spinning, and a fade keeps its 64 frames
// at next to no CPU. Draws once a frame, as the retrace begins.
uint8_t PacedRetraceStatus();

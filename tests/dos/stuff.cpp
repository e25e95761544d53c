// The key stuffer: STUFF <keys> puts keys into the BIOS keyboard buffer (INT 16h
// AH=05h) for the program run next, written with the escapes of a key script (keys.h);
// the buffer holds 15 at most. Exit code 0, or 1 when the buffer was full.
#include "platform/dos/dos_services.h"
#include "platform/machine.h"
#include "tests/dos/keys.h"

[[noreturn]] void StuffMain();
void StuffMain() {
    uint8_t length = DosPspByte(0x80);
    uint8_t tail[128];
    for (uint8_t k = 0; k < length; k++) tail[k] = DosPspByte((uint16_t)(0x81 + k));
    uint8_t from = (length && tail[0] == ' ') ? 1 : 0;
    uint16_t keys[128];
    uint16_t count = ParseKeys(tail + from, (uint16_t)(length - from), keys, 128);
    for (uint16_t k = 0; k < count; k++) {
        uint32_t ax = 0x0500;
        uint32_t cx = keys[k];
        asm volatile("int $0x16" : "+a"(ax) : "c"(cx) : "memory");
        if (ax & 0xFF) DosExit(1);
    }
    DosExit(0);
}

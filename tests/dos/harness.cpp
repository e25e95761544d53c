// The INT 16h harness: a DOS program that runs another one (EXEC) with its own INT 16h
// in front of the BIOS, serving keys from a script, and at every key read writes a
// snapshot of the text screen, the cursor and the DAC to a numbered file. This gives
// the DOS build screen traces of the same kind as the host's script front end.
//
//   HARNESS [/B<reads>,<ticks>] [+]<script> <trace dir> <program> [arguments]
//   HARNESS [/B<reads>,<ticks>] = <trace dir> <program> [arguments]
//
// The script is a text file, one burst of keys a line (see ParseScript). A burst is
// handed out only after a KeyWaiting poll (AH=01h/11h) found nothing, as a person waits
// before typing on; a read (AH=00h/10h) with nothing waiting takes the next burst at
// once. When the script has run out the program gets a Ctrl-Break, so a run that wants
// more keys than scripted ends (exit 255) instead of hanging.
//
// With "+" before the script name the harness only stuffs: each burst goes into the
// BIOS keyboard buffer (INT 16h AH=05h) at the moment it is due, and every poll and read
// is answered by the BIOS itself, so the program's own path to the BIOS is what runs.
// (Keys cannot simply be stuffed before the program starts: the line editor takes every
// key waiting after Enter, so later stages would find none.)
//
// With /B the program gets a Ctrl-Break (as RaiseBreak gives it) at the given BIOS timer
// tick counted from its <reads>-th key read (0: from its start), wherever it is then:
// inside a fade, say, where it reads no key and writes nothing.
//
// With "=" instead of a script the keys are typed for real (in DOSBox through X, by
// xdotool) and the harness only watches: snapshots at each read, and at the first poll
// that finds nothing after each read, WAITING.TXT with the number of reads so far, so a
// test knows that the program now waits for the next key.
//
// Files in the trace dir: NNNN.SNP at each key read, FINAL.SNP after the program ended
// and RESULT.TXT ("exit <code> reads <n> exhausted <0|1> vectors <0|1> stack <bytes>
// mode <m> rows <r>": vectors 1 when INT 1Bh, 23h and 24h are as they were before the
// program ran; stack the deepest the program's stack went, 11264 or more when it ran out
// of its reserve; mode and rows less one from the BIOS data at the first key read, 255
// without one).
#include "platform/dos/dos_services.h"
#include "platform/dos/far.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "tests/dos/snapshot.h"
#include "tests/common/key_script.h"

// --- The key script ------------------------------------------------------------------

static const uint16_t MAX_KEYS = 1200;
static uint16_t Script[MAX_KEYS];  // key words, KEY_BURST_END after each burst
static uint16_t ScriptLength;
static uint16_t NextScript;        // first key of the next burst not yet handed out
static uint16_t Queue[64];         // the burst being typed
static uint16_t QueueHead, QueueTail;
extern "C" uint16_t Reads;
uint16_t Reads;
static bool Exhausted;
static bool StuffOnly;  // bursts go through the BIOS buffer
static bool WatchOnly;  // no script: keys are a person's (or xdotool's), only watched
static uint16_t Announced = 0xFFFF;  // the read count WAITING.TXT holds

static void RaiseBreak() {
    // What the BIOS does on Ctrl-Break: the break bit, INT 1Bh, an empty key word.
    FarPoke8(BIOS_SEGMENT, BIOS_BREAK_FLAG, FarPeek8(BIOS_SEGMENT, BIOS_BREAK_FLAG) | 0x80);
    asm volatile("int $0x1b" ::: "memory");
    Queue[QueueTail++ & 63] = 0;
}

// Moves the next burst into the queue; false when the script has run out.
static bool TakeBurst() {
    if (NextScript >= ScriptLength) {
        if (!Exhausted) {
            Exhausted = true;
            RaiseBreak();
            return true;
        }
        return false;
    }
    while (NextScript < ScriptLength) {
        uint16_t key = Script[NextScript++];
        if (key == KEY_BURST_END) break;
        if (key == KEY_BREAK) {
            RaiseBreak();
        } else {
            Queue[QueueTail++ & 63] = key;
        }
    }
    return true;
}

// --- The BIOS behind the hook ------------------------------------------------------

extern "C" uint32_t OldInt16;

// Calls the INT 16h that was there before ours; returns AX, *empty = ZF.
static uint16_t Bios(uint16_t ax, uint16_t cx, bool* empty) {
    bool zero;
    asm volatile("pushfw\n\tlcallw *OldInt16"
                 : "=@ccz"(zero), "+a"(ax)
                 : "c"(cx)
                 : "memory");
    if (empty) *empty = zero;
    return ax;
}

static bool BiosEmpty() {
    bool empty;
    Bios(0x0100, 0, &empty);
    return empty;
}

// Moves what the queue holds into the BIOS buffer, as far as it has room.
static void StuffQueue() {
    while (QueueHead != QueueTail) {
        if (Bios(0x0500, Queue[QueueHead & 63], nullptr) & 0xFF) return;
        QueueHead++;
    }
}

static void Decimal(char* out, uint16_t n) {
    char digits[6];
    uint8_t k = 0;
    do {
        digits[k++] = (char)('0' + n % 10);
        n /= 10;
    } while (n);
    while (k) *out++ = digits[--k];
    *out = 0;
}

// --- Snapshots -------------------------------------------------------------------------

static char TraceDir[80];
static uint8_t Shot[SNAPSHOT_BYTES];

static uint16_t CurrentPsp() {
    uint32_t bx;
    asm volatile("int $0x21" : "=b"(bx) : "a"(0x6200) : "memory");
    return (uint16_t)bx;
}

static void SetPsp(uint16_t psp) {
    asm volatile("int $0x21" : : "a"(0x5000), "b"((uint32_t)psp) : "memory");
}

static uint16_t OwnPsp;

static void Append(char* to, const char* from) {
    while (*to) to++;
    while ((*to++ = *from++)) {
    }
}

static void WriteFile(const char* leaf, const void* data, uint16_t count) {
    char name[100] = "";
    Append(name, TraceDir);
    Append(name, "\\");
    Append(name, leaf);
    // The program's handle table and PSP are not ours: file I/O runs under our PSP.
    // A real kernel keeps the stack of each INT 21h call in the current PSP (at 2Eh) and
    // returns from the EXEC through our copy: it must stay that of the EXEC call.
    uint16_t child = CurrentPsp();
    uint16_t execSp = FarPeek16(OwnPsp, 0x2E), execSs = FarPeek16(OwnPsp, 0x30);
    SetPsp(OwnPsp);
    uint16_t handle, done;
    if (!DosCreate(name, &handle)) {
        DosWrite(handle, data, count, &done);
        DosClose(handle);
    }
    SetPsp(child);
    FarPoke16(OwnPsp, 0x2E, execSp);
    FarPoke16(OwnPsp, 0x30, execSs);
}

// The video mode (BIOS 0040:0049) and rows less one (0040:0084) at the first key read.
static uint8_t PromptMode = 0xFF, PromptRows = 0xFF;

static void TakeShot(const char* leaf) {
    if (PromptMode == 0xFF && Reads == 1) {
        PromptMode = FarPeek8(BIOS_SEGMENT, 0x49);
        PromptRows = FarPeek8(BIOS_SEGMENT, 0x84);
    }
    for (uint16_t k = 0; k < 4000; k++) Shot[k] = FarPeek8(0xB800, k);
    Shot[4000] = FarPeek8(BIOS_SEGMENT, 0x50);  // page 0 cursor column
    Shot[4001] = FarPeek8(BIOS_SEGMENT, 0x51);  // row
    Shot[4002] = FarPeek8(BIOS_SEGMENT, 0x61);  // cursor start line
    Shot[4003] = FarPeek8(BIOS_SEGMENT, 0x60);  // end line
    for (uint16_t entry = 0; entry < 256; entry++) {
        PortOut(0x3C7, (uint8_t)entry);
        for (uint16_t c = 0; c < 3; c++) Shot[4004 + entry * 3 + c] = PortIn(0x3C9);
    }
    WriteFile(leaf, Shot, SNAPSHOT_BYTES);
}

static void NumberName(char* leaf, uint16_t n) {
    leaf[0] = (char)('0' + n / 1000 % 10);
    leaf[1] = (char)('0' + n / 100 % 10);
    leaf[2] = (char)('0' + n / 10 % 10);
    leaf[3] = (char)('0' + n % 10);
    Append(leaf + 4, ".SNP");
}

// --- The INT 16h hook --------------------------------------------------------------------

extern "C" {
uint32_t OldInt16;
uint16_t KeyFunction;  // AX of the call
uint16_t KeyResult;    // AX to return
uint8_t KeyReady;      // AH=01h: a key is waiting
void Int16Hook();
void ServeKey();
}

static void Announce() {
    if (Announced == Reads) return;
    Announced = Reads;
    char number[6];
    Decimal(number, Reads);
    uint16_t size = 0;
    while (number[size]) size++;
    WriteFile("WAITING.TXT", number, size);
}

static void ServeFromBios(uint8_t function) {
    if (function == 1) {
        bool empty;
        KeyResult = Bios(0x0100, 0, &empty);
        KeyReady = !empty;
        if (empty && WatchOnly) {
            Announce();
        } else if (empty) {
            if (QueueHead == QueueTail) TakeBurst();
            StuffQueue();
        }
        return;
    }
    if (!WatchOnly && BiosEmpty()) {
        if (QueueHead == QueueTail) TakeBurst();
        StuffQueue();
    }
    char leaf[12] = "";
    NumberName(leaf, ++Reads);
    TakeShot(leaf);
    KeyResult = Bios(0x0000, 0, nullptr);
}

// The program's segment (its PSP), seen at its first key call.
static uint16_t ChildSegment;

void ServeKey() {
    if (!ChildSegment) ChildSegment = CurrentPsp();
    uint8_t function = (uint8_t)(KeyFunction >> 8) & 0xEF;  // 10h/11h as 00h/01h
    if (StuffOnly || WatchOnly) {
        ServeFromBios(function);
        return;
    }
    if (function == 1) {
        if (QueueHead == QueueTail) {
            KeyReady = 0;
            TakeBurst();  // a poll found nothing: the next burst is typed now
            return;
        }
        KeyReady = 1;
        KeyResult = Queue[QueueHead & 63];
        return;
    }
    if (QueueHead == QueueTail) TakeBurst();
    char leaf[12] = "";
    NumberName(leaf, ++Reads);
    TakeShot(leaf);
    KeyResult = QueueHead == QueueTail ? 0 : Queue[QueueHead++ & 63];
}

static uint8_t HookStack[2048];
extern "C" uint8_t* const HookStackTop = HookStack + sizeof HookStack;

// Functions other than 00h/01h/10h/11h go to the BIOS. Served calls run ServeKey on our
// own stack with DS = ES = our segment; AH=01h returns its answer in ZF. Only the
// program's own calls are served, told by the caller's code segment (the program is
// loaded above us, the BIOS lies from F000h): a real kernel's console driver polls
// INT 16h for Ctrl-C inside DOS calls, the program's and our own (the snapshot files),
// and those polls go to the BIOS, as does any call made while one is served.
asm(R"(
    .pushsection .text
    .code16
    .globl Int16Hook
Int16Hook:
    pushw %ax
    andb $0xEF, %ah
    cmpb $1, %ah
    ja 2f
    cmpb $0, %cs:InHook
    jne 2f
    pushw %bp
    movw %sp, %bp
    movw 6(%bp), %ax
    popw %bp
    pushw %bx
    movw %cs, %bx
    cmpw %bx, %ax
    popw %bx
    jbe 2f
    cmpw $0xF000, %ax
    jae 2f
    popw %ax
    jmp 1f
2:  popw %ax
    ljmp *%cs:OldInt16
1:  movb $1, %cs:InHook
    movw %ss, %cs:ChildSs
    movl %esp, %cs:ChildEsp
    cli
    pushw %cs
    popw %ss
    movl %cs:HookStackTop, %esp
    sti
    pushw %ds
    pushw %es
    pushal
    pushw %cs
    popw %ds
    pushw %cs
    popw %es
    movw %ax, KeyFunction
    cld
    calll ServeKey
    popal
    popw %es
    popw %ds
    cli
    movw %cs:ChildSs, %ss
    movl %cs:ChildEsp, %esp
    sti
    movb $0, %cs:InHook
    movw %cs:KeyResult, %ax
    cmpb $0, %cs:KeyReady
    lretw $2
InHook: .byte 0
ChildSs: .word 0
ChildEsp: .long 0
    .code16gcc
    .popsection
)");

// The timer hook of /B: counts ticks once Reads has reached BreakReads, then raises the
// break as the BIOS would (break bit, INT 1Bh) and disarms itself.
extern "C" {
uint32_t OldInt1C;
uint16_t BreakReads;
uint16_t BreakTicks;  // ticks still to go; 0 when no break is due
void Int1CHook();
}
asm(R"(
    .pushsection .text
    .code16
    .globl Int1CHook
Int1CHook:
    cmpw $0, %cs:BreakTicks
    je 1f
    pushw %ax
    movw %cs:Reads, %ax
    cmpw %cs:BreakReads, %ax
    popw %ax
    jb 1f
    decw %cs:BreakTicks
    jnz 1f
    pushw %ds
    pushw $0x40
    popw %ds
    orb $0x80, 0x71
    popw %ds
    int $0x1b
1:  ljmp *%cs:OldInt1C
    .code16gcc
    .popsection
)");

// --- Running the program ----------------------------------------------------------------

struct __attribute__((packed)) ExecBlock {
    uint16_t Environment;  // 0: a copy of ours
    uint16_t TailOffset, TailSegment;
    uint16_t Fcb1Offset, Fcb1Segment;
    uint16_t Fcb2Offset, Fcb2Segment;
};

static uint8_t Tail[128];
static uint8_t EmptyFcb[16];
static ExecBlock Block;

extern "C" uint32_t SavedEsp;
uint32_t SavedEsp;

// EXEC; returns the program's exit code, or 0x100 + the DOS error when it did not start.
static uint16_t Run(const char* program) {
    uint32_t segment;
    asm("movw %%cs, %w0" : "=r"(segment));
    Block.TailOffset = (uint16_t)(uintptr_t)Tail;
    Block.TailSegment = Block.Fcb1Segment = Block.Fcb2Segment = (uint16_t)segment;
    Block.Fcb1Offset = Block.Fcb2Offset = (uint16_t)(uintptr_t)EmptyFcb;
    uint32_t ax = 0x4B00;
    bool failed;
    // DOS 2 kept no register but CS:IP over EXEC: the stack comes back by hand.
    asm volatile(
        "pushl %%ebp\n\t"
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "movl %%esp, %%cs:SavedEsp\n\t"
        "int $0x21\n\t"
        "cli\n\t"
        "movw %%cs, %%bx\n\t"
        "movw %%bx, %%ss\n\t"
        "movl %%cs:SavedEsp, %%esp\n\t"
        "sti\n\t"
        "popw %%es\n\t"
        "popw %%ds\n\t"
        "popl %%ebp"
        : "=@ccc"(failed), "+a"(ax)
        : "d"((uint32_t)(uintptr_t)program), "b"((uint32_t)(uintptr_t)&Block)
        : "memory", "ecx", "esi", "edi");
    if (failed) return (uint16_t)(0x100 | (ax & 0xFF));
    uint32_t code = 0x4D00;
    asm volatile("int $0x21" : "+a"(code) : : "memory");
    return (uint16_t)(code & 0xFF);
}

// The bottom of the 11 KB the linker script keeps for the stack (STACK_RESERVE).
static const uint16_t STACK_RESERVE_START = 0xD400;

// --- Start-up ----------------------------------------------------------------------------


static uint8_t ScriptText[8192];

extern "C" [[noreturn]] void HarnessMain();
void HarnessMain() {
    OwnPsp = CurrentPsp();
    // Give back what lies above our 64 KB, so that the program has room.
    asm volatile("int $0x21" : : "a"(0x4A00), "b"(0x1000) : "memory");

    // Command tail: [/B<reads>,<ticks>] script, trace dir, program, the rest for the program.
    uint8_t length = DosPspByte(0x80);
    char words[3][80];
    uint16_t at = 0x81, end = 0x81 + length;
    while (at < end && (char)DosPspByte(at) == ' ') at++;
    if (at + 1 < end && (char)DosPspByte(at) == '/' && ((char)DosPspByte(at + 1) | 0x20) == 'b') {
        at += 2;
        uint16_t* field = &BreakReads;
        for (; at < end && (char)DosPspByte(at) != ' '; at++) {
            char c = (char)DosPspByte(at);
            if (c == ',') {
                field = &BreakTicks;
            } else {
                *field = (uint16_t)(*field * 10 + (c - '0'));
            }
        }
    }
    for (uint8_t w = 0; w < 3; w++) {
        while (at < end && (char)DosPspByte(at) == ' ') at++;
        uint8_t k = 0;
        while (at < end && (char)DosPspByte(at) != ' ' && k < 79) words[w][k++] = (char)DosPspByte(at++);
        words[w][k] = 0;
    }
    while (at < end && (char)DosPspByte(at) == ' ') at++;
    Tail[0] = 0;
    while (at < end && Tail[0] < 126) Tail[1 + Tail[0]++] = DosPspByte(at++);
    Tail[1 + Tail[0]] = 13;
    Append(TraceDir, words[1]);

    StuffOnly = words[0][0] == '+';
    WatchOnly = words[0][0] == '=' && !words[0][1];
    if (!WatchOnly) {
        uint16_t handle, done = 0;
        if (DosOpen(words[0] + (StuffOnly ? 1 : 0), DOS_READ, &handle)) DosExit(254);
        DosRead(handle, ScriptText, sizeof ScriptText - 1, &done);
        DosClose(handle);
        ScriptLength = ParseScript(ScriptText, done, Script, MAX_KEYS);
    }
    OldInt16 = DosGetVector(0x16);
    uint32_t segment;
    asm("movw %%cs, %w0" : "=r"(segment));
    DosSetVector(0x16, (segment & 0xFFFF) << 16 | (uint16_t)(uintptr_t)Int16Hook);
    // The break and critical-error vectors must be ours again once the program ended
    // (DOS itself restores only 22h-24h).
    static const uint8_t WATCHED[3] = {0x1B, 0x23, 0x24};
    uint32_t before[3];
    for (uint8_t k = 0; k < 3; k++) before[k] = DosGetVector(WATCHED[k]);
    if (BreakTicks) {
        OldInt1C = DosGetVector(0x1C);
        DosSetVector(0x1C, (segment & 0xFFFF) << 16 | (uint16_t)(uintptr_t)Int1CHook);
    }
    uint16_t code = Run(words[2]);
    DosSetVector(0x16, OldInt16);
    if (OldInt1C) DosSetVector(0x1C, OldInt1C);
    bool restored = true;
    for (uint8_t k = 0; k < 3; k++) restored = restored && DosGetVector(WATCHED[k]) == before[k];

    TakeShot("FINAL.SNP");
    // The start-up code filled the stack's part of the segment with A5h: the lowest
    // byte that lost the pattern tells how deep the stack went. The memory is free now
    // but untouched.
    uint16_t low = STACK_RESERVE_START;
    if (ChildSegment) {
        while (low < 0xFFF0 && FarPeek8(ChildSegment, low) == 0xA5) low++;
    }
    uint16_t stack = ChildSegment ? (uint16_t)(0x10000 - low) : 0;
    char report[64] = "exit ";
    char number[6];
    Decimal(number, code);
    Append(report, number);
    Append(report, " reads ");
    Decimal(number, Reads);
    Append(report, number);
    Append(report, Exhausted ? " exhausted 1" : " exhausted 0");
    Append(report, restored ? " vectors 1" : " vectors 0");
    Append(report, " stack ");
    Decimal(number, stack);
    Append(report, number);
    Append(report, " mode ");
    Decimal(number, PromptMode);
    Append(report, number);
    Append(report, " rows ");
    Decimal(number, PromptRows);
    Append(report, number);
    Append(report, "\r\n");
    uint16_t size = 0;
    while (report[size]) size++;
    WriteFile("RESULT.TXT", report, size);
    DosExit((uint8_t)code);
}

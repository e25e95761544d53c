// Contract (platform/machine.h): [x] 2 files, [x] 3 process (with start.S, the vectors hooked at start and given back by DosExit).
// The MS-DOS handle services of machine.h over INT 21h, the start-up hooks of the break
// and critical-error vectors and of the PSP's terminate address (restored again by
// DosExit) and the program's own path from the environment. A call that met a critical
// error (INT 24h, start.S) reports 150 plus the critical-error number instead of DOS's
// own code, also when DOS let the call succeed after it (FreeDOS gives a read of no
// bytes); one that DOS ended the program for comes back through DosTerminated.
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/text.h"
#include "dos_services.h"
#include "far.h"

extern "C" {
volatile uint8_t CriticalError;
volatile uint8_t CriticalRaised;
void BreakEntry();
void CriticalEntry();
void TerminateEntry();
void DosStartup();
[[noreturn]] void DosTerminated();
}

// Results of the last call besides the error code.
static uint16_t ResultAx, ResultDx;

// Returns the DOS error code (0 when the carry flag is clear). DI only ever carries a
// second name (AH=56h) and gets the same value as SI.
static uint16_t Dos(uint16_t ax, uint16_t dx, uint16_t bx = 0, uint16_t cx = 0,
                    uint16_t si = 0) {
    bool failed;
    uint16_t di = si;
    CriticalRaised = 0;
    asm volatile("int $0x21"
                 : "=@ccc"(failed), "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+S"(si),
                   "+D"(di)
                 :
                 : "memory");
    ResultAx = ax;
    ResultDx = dx;
    if (CriticalRaised) return (uint16_t)(ERR_CRITICAL_BASE + CriticalError);
    if (!failed) return 0;
    return ax;
}

static uint16_t Offset(const void* p) { return (uint16_t)(uintptr_t)p; }

// --- Vectors -------------------------------------------------------------------------

// The hooked vectors' numbers are immediates in the code below, never data of the image.
static uint32_t SavedVector[3];  // 1Bh, 23h, 24h: segment:offset as INT 21h AH=35h gives it
static uint32_t SavedTerminate;  // PSP:0Ah, where DOS goes when the program ends
extern "C" volatile uint16_t ImageMark;  // the image's last word (relinst.ld, start.S)

uint32_t DosGetVector(uint8_t number) {
    uint32_t bx, es;
    asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %w1\n\tpopw %%es"
                 : "=b"(bx), "=r"(es)
                 : "a"(0x3500 | number)
                 : "memory");
    return (es & 0xFFFF) << 16 | (bx & 0xFFFF);
}

void DosSetVector(uint8_t number, uint32_t vector) {
    asm volatile("pushw %%ds\n\tmovw %w1, %%ds\n\tint $0x21\n\tpopw %%ds"
                 :
                 : "a"(0x2500 | number), "r"(vector >> 16), "d"(vector & 0xFFFF)
                 : "memory");
}

static uint16_t OwnSegment() {
    uint32_t segment;
    asm("movw %%cs, %w0" : "=r"(segment));
    return (uint16_t)segment;
}

// The PSP starts at offset 0 of the program's segment.
static uint32_t PspTerminate() {
    return (uint32_t)FarPeek16(OwnSegment(), 0x0C) << 16 | FarPeek16(OwnSegment(), 0x0A);
}

static void SetPspTerminate(uint32_t vector) {
    FarPoke16(OwnSegment(), 0x0A, (uint16_t)vector);
    FarPoke16(OwnSegment(), 0x0C, (uint16_t)(vector >> 16));
}

// The break and critical-error entries, at start-up and again after DOS ended the
// process (it gave INT 23h and 24h back to the parent's handlers then).
void DosRehook() {
    uint32_t segment = (uint32_t)OwnSegment() << 16;
    DosSetVector(0x23, segment | Offset((const void*)BreakEntry));
    DosSetVector(0x24, segment | Offset((const void*)CriticalEntry));
}

void DosStartup() {
    uint32_t segment = (uint32_t)OwnSegment() << 16;
    SavedVector[0] = DosGetVector(0x1B);
    SavedVector[1] = DosGetVector(0x23);
    SavedVector[2] = DosGetVector(0x24);
    DosSetVector(0x1B, segment | Offset((const void*)BreakEntry));
    DosRehook();
    SavedTerminate = PspTerminate();
    SetPspTerminate(segment | Offset((const void*)TerminateEntry));
}

// DOS ended the program on a critical error (start.S, TerminateEntry). The installer's
// own answer is in critical_exit.cpp; a program without the failure report (the test
// programs) ends with the error's code.
__attribute__((weak)) void DosTerminated() {
    DosRehook();
    DosExit((uint8_t)(ERR_CRITICAL_BASE + CriticalError));
}

void DosExit(uint8_t code) {
    DosSetVector(0x1B, SavedVector[0]);
    DosSetVector(0x23, SavedVector[1]);
    DosSetVector(0x24, SavedVector[2]);
    SetPspTerminate(SavedTerminate);
    ImageMark = 0;  // the next program loaded here must find a mark of its own
    Dos((uint16_t)(0x4C00 | code), 0);
    for (;;) {
    }
}

// --- Handles -------------------------------------------------------------------------

static uint16_t OpenCall(uint16_t ax, const char* name, uint16_t* handle) {
    uint16_t code = Dos(ax, Offset(name));
    if (!code) *handle = ResultAx;
    return code;
}

uint16_t DosOpen(const char* name, uint8_t mode, uint16_t* handle) {
    return OpenCall((uint16_t)(0x3D00 | mode), name, handle);
}

// A name a driver has taken (COM5, EMMXXXX0, ...) opens the device instead of making a
// file: such a handle (AX=4400h: bit 7 of DX) is closed and refused as a name DOS cannot
// create.
uint16_t DosCreate(const char* name, uint16_t* handle) {
    uint16_t code = OpenCall(0x3C00, name, handle);
    if (code) return code;
    uint32_t ax = 0x4400, dx, refused;
    asm volatile("int $0x21\n\t"
                 "xorl %2, %2\n\t"
                 "testb $0x80, %%dl\n\t"
                 "jz 1f\n\t"
                 "movb $0x3e, %%ah\n\t"
                 "int $0x21\n\t"
                 "movb %4, %b2\n"
                 "1:"
                 : "+a"(ax), "=d"(dx), "=&c"(refused)
                 : "b"((uint32_t)*handle), "i"(ERR_ACCESS_DENIED)
                 : "memory", "cc");
    return (uint16_t)refused;
}
uint16_t DosCreateNew(const char* name, uint16_t* handle) { return OpenCall(0x5B00, name, handle); }

// One read (AH=3Fh) or write (AH=40h) call: the bytes it moved go to done.
static uint16_t ReadOrWrite(uint16_t function, uint16_t handle, const void* buffer,
                            uint16_t count, uint16_t* done) {
    uint16_t code = Dos(function, Offset(buffer), handle, count);
    *done = code ? 0 : ResultAx;
    return code;
}

uint16_t DosRead(uint16_t handle, void* buffer, uint16_t count, uint16_t* done) {
    return ReadOrWrite(0x3F00, handle, buffer, count, done);
}

uint16_t DosWrite(uint16_t handle, const void* buffer, uint16_t count, uint16_t* done) {
    return ReadOrWrite(0x4000, handle, buffer, count, done);
}

uint16_t DosSeek(uint16_t handle, int32_t offset, uint8_t whence, int32_t* position) {
    uint32_t o = (uint32_t)offset;
    uint16_t code = Dos((uint16_t)(0x4200 | whence), (uint16_t)o, handle, (uint16_t)(o >> 16));
    if (!code) *position = (int32_t)((uint32_t)ResultDx << 16 | ResultAx);
    return code;
}

uint16_t DosClose(uint16_t handle) { return Dos(0x3E00, 0, handle); }

uint16_t DosSetStamp(uint16_t handle, uint16_t time, uint16_t date, uint8_t) {
    return time | date ? Dos(0x5701, date, handle, time) : 0;
}

// --- Names and directories -----------------------------------------------------------

uint16_t DosRename(const char* from, const char* to) {
    return Dos(0x5600, Offset(from), 0, 0, Offset(to));
}

uint16_t DosDelete(const char* name) { return Dos(0x4100, Offset(name)); }
uint16_t DosMakeDir(const char* path) { return Dos(0x3900, Offset(path)); }
uint16_t DosChangeDir(const char* path) { return Dos(0x3B00, Offset(path)); }

uint8_t DosCurrentDrive() {
    Dos(0x1900, 0);
    return (uint8_t)ResultAx;
}

void DosSelectDrive(uint8_t drive) { Dos(0x0E00, drive); }

uint16_t DosCurrentDirOf(uint8_t drive, char* buffer) {
    uint16_t code = Dos(0x4700, drive, 0, 0, Offset(buffer));
    if (code) {
        buffer[0] = 0;
        return code;
    }
    for (char* c = buffer; *c; c++) *c = (char)UpperChar((uint8_t)*c);
    return 0;
}

// Disk transfer area of FindFirst: attribute at 15h, size at 1Ah, name at 1Eh.
static uint8_t FindArea[43];

uint16_t DosFindFirst(const char* name, uint8_t attributes, DosFound* found) {
    Dos(0x1A00, Offset(FindArea));
    uint16_t code = Dos(0x4E00, Offset(name), 0, attributes);
    if (code) return code;
    found->Attribute = FindArea[0x15];
    found->Size = *(const int32_t*)(FindArea + 0x1A);
    for (uint8_t k = 0; k < 13; k++) found->Name[k] = (char)FindArea[0x1E + k];
    found->Name[12] = 0;
    return 0;
}

// --- The process ---------------------------------------------------------------------

// The environment's strings ("NAME=value", each ended by a zero) end with an empty one.
static uint16_t Environment() {
    uint32_t segment;
    asm("movw %%ds:0x2C, %w0" : "=r"(segment));  // in the PSP, which starts at DS:0
    return (uint16_t)segment;
}

// Copies the string at offset at of the environment into buffer, cut to 255 characters;
// returns the offset behind its zero.
static uint16_t EnvironmentString(uint16_t at, char* buffer) {
    uint16_t environment = Environment();
    uint16_t k = 0;
    for (char c; (c = (char)FarPeek8(environment, at++)) != 0;)
        if (k < 255) buffer[k++] = c;
    buffer[k] = 0;
    return at;
}

void DosProgramPath(char* buffer) {
    // The environment's strings end with an empty one; a word count (1) and the
    // program's full name follow (DOS 3 and later).
    uint16_t environment = Environment();
    uint16_t at = 0;
    while (FarPeek8(environment, at) || FarPeek8(environment, at + 1)) at++;
    EnvironmentString((uint16_t)(at + 4), buffer);
}

bool DosTempDir(uint8_t index, char* buffer) {
    if (index > 1) return false;
    const char* name = index ? "TMP=" : "TEMP=";
    for (uint16_t at = 0; (at = EnvironmentString(at, buffer)), buffer[0];) {
        uint16_t k = 0;
        while (name[k] && buffer[k] == name[k]) k++;
        if (!name[k]) {
            for (uint16_t n = 0; (buffer[n] = buffer[n + k]) != 0; n++) {
            }
            break;
        }
    }
    return true;  // "" at the end: not set
}

void DosWriteStdout(const void* buffer, uint16_t count) {
    uint16_t done;
    ReadOrWrite(0x4000, 1, buffer, count, &done);
}

uint8_t DosPspByte(uint16_t offset) {
    uint32_t segment;
    asm("movw %%ds, %w0" : "=r"(segment));
    return FarPeek8((uint16_t)segment, offset);
}

// DOS has no links.
void FollowLinks(Text&) {}

// Contract (platform/machine.h): [x] 11 start (and the Ctrl-Break and critical-error entries of items 1 and 2).
// Start-up code and interrupt entry points of the DOS build. DOS enters at 100h with
// CS = DS = SS = PSP (the MZ header says so). Before anything that may be missing or
// needs a 386, in 8086 code at the very front of the image (a partial download keeps
// the front), it refuses a CPU before the 80386 (exit 1) and an image that was not
// loaded whole (exit 100), each with its one line. Then it makes DS and ES the same
// segment, gives the stack its 32-bit pointer, clears .bss, lets the C++ side hook its
// vectors and runs the program, which never returns. PROGRAM_ENTRY, set by the build,
// is the program's extern "C" entry routine.

    .section .startup, "ax"
    .code16
    .globl _start
_start:
    // FLAGS bits 12-15: an 8086 keeps them set, a 286 in real mode keeps them clear, a
    // 386 takes IOPL and NT (12-14) and keeps 15 clear.
    pushfw
    movw $0x7000, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    popfw
    movw $0x4C01, %bx
    movw $NeedsCpu, %dx
    andb $0xF0, %ah
    jz refuse
    js refuse
    // The build writes IMAGE_MARK as the last word of the image and behind these lines;
    // memory past a cut holds no mark, since every exit wipes the one in memory. A cut
    // inside the lines themselves ends silently.
    movw $0x4C64, %bx
    movw $Incomplete, %dx
    cmpw $IMAGE_MARK, StartupMark
    jne leave
    cmpw $IMAGE_MARK, ImageMark
    je whole
refuse:
    movb $9, %ah
    int $0x21
leave:
    xchgw %bx, %ax
    int $0x21
Incomplete:
    .ascii "relinst: this package is incomplete: download it again\r\n$"
NeedsCpu:
    .ascii "relinst: needs an 80386 or later\r\n$"
StartupMark:
    .word IMAGE_MARK
whole:
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    cli
    movw %ax, %ss
    movl $0xFFFE, %esp          // the compiled code addresses the stack through ESP
    sti
    cld
    movw $BSS_START, %di
    movw $BSS_END, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    // The stack's part of the segment gets a pattern, so that a test can see how deep
    // the stack went (nothing is on it yet but the word DOS pushed at FFFEh).
    movw $STACK_PATTERN_END, %cx
    subw %di, %cx
    movb $0xA5, %al
    rep stosb
    calll DosStartup
    calll PROGRAM_ENTRY
1:  jmp 1b

// INT 1Bh (BIOS Ctrl-Break) and INT 23h (DOS break): remember it and go on; the console
// acts on the flag at its next key read or screen write.
    .text
    .globl BreakEntry
BreakEntry:
    movb $1, %cs:BreakFlag
    iretw

// INT 24h, a critical error. The first one of a DOS call is recorded (its number, the
// low byte of DI); each is answered "fail" where AH allows it (bit 3), so that the call
// returns an error instead of prompting. A write may fail several times in one call (a
// flush of several buffers, both copies of the FAT: four for a directory made on a
// write-protected diskette), but a second failed read means that DOS did not take the
// "fail" (FreeDOS answers a failed FAT read inside a directory search with "Run chkdsk:
// Bad FAT I/O" and reads again, for ever); that, DOS allowing no "fail", or
// CRITICAL_LIMIT errors in one call, is answered "abort": DOS then ends the program
// through the PSP's terminate address, TerminateEntry, which goes on with the
// program's own exit. "Ignore" is never given: DOS would take a write that never
// reached the medium for done, or a sector it could not read for what it holds.
// Before the abort the PSP's file table pointer (PSP:34h) is turned to a table with no
// file in it, so that DOS's termination closes nothing: a close that writes to the
// medium that went away would raise the next critical error with DOS's own handler
// back (a prompt), and the report needs standard output.
CRITICAL_LIMIT = 32
    .globl CriticalEntry
CriticalEntry:
    incb %cs:CriticalRaised
    cmpb $1, %cs:CriticalRaised
    jne 1f
    pushw %ax
    movw %di, %ax
    movb %al, %cs:CriticalError
    popw %ax
    jmp 2f
1:  testb $1, %ah
    jz 3f
    cmpb $CRITICAL_LIMIT, %cs:CriticalRaised
    jae 3f
2:  testb $0x08, %ah
    jz 3f
    movb $3, %al
    iretw
3:  pushl %eax
    movl %cs:0x34, %eax
    cmpw $NoFiles, %ax
    je 4f
    movl %eax, %cs:SavedFileTable
4:  movw $NoFiles, %cs:0x34
    movw %cs, %cs:0x36
    popl %eax
    movb $2, %al
    iretw

// The PSP's terminate address (INT 22h) while the program runs: DOS has ended the
// process on a critical error answered "abort" and comes here with the parent's PSP
// current and the parent's stack, its memory freed but untouched (nothing has been
// allocated since). DOS left the parent's registers as it popped them from the parent's
// stack: they go back there at once (the order DOS keeps them in: AX lowest, then BX, CX,
// DX, SI, DI, BP, DS, ES, and IP, CS, FLAGS, which DOS rewrites), since an interrupt may
// have written over them already and the final termination pops them again. Then the
// program's own segment and stack, its file table and its PSP as the current one
// (AH=50h, which DOS serves without touching the caller's PSP), and the exit.
    .globl TerminateEntry
TerminateEntry:
    cli
    subw $6, %sp
    pushw %es
    pushw %ds
    pushw %bp
    pushw %di
    pushw %si
    pushw %dx
    pushw %cx
    pushw %bx
    pushw %ax
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movl $0xFFFE, %esp
    sti
    cld
    movl SavedFileTable, %edx
    movl %edx, 0x34
    movw %ax, %bx
    movb $0x50, %ah
    int $0x21
    calll DosTerminated
1:  jmp 1b

SavedFileTable:
    .long 0
NoFiles:
    .fill 20, 1, 0xFF

    .section .note.GNU-stack, "", @progbits

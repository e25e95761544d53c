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

// INT 24h: record the critical-error number (low byte of DI) and answer "fail", so the
// DOS call that met it returns an error instead of prompting.
    .globl CriticalEntry
CriticalEntry:
    pushw %ax
    movw %di, %ax
    movb %al, %cs:CriticalError
    movb $1, %cs:CriticalRaised
    popw %ax
    movb $3, %al
    iretw

    .section .note.GNU-stack, "", @progbits

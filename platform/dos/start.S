// Start-up code and interrupt entry points of the DOS build. DOS enters at 100h with
// CS = SS = PSP (the MZ header says so); the code below makes DS and ES the same segment,
// gives the stack its 32-bit pointer, clears .bss, lets the C++ side hook its vectors and
// runs the program, which never returns. PROGRAM_ENTRY, set by the build, is the
// program's extern "C" entry routine.

    .section .startup, "ax"
    .code16
    .globl _start
_start:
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

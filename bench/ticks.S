// TICKS.COM for bench/dos: prints the BIOS timer count (0040:006C, 18.2 a second) as
// eight hex digits and CR LF, so a batch file can take the emulated time around a run.
    .code16
    .globl _start
_start:
    movw $0x40, %ax
    movw %ax, %es
    cli
    movw %es:0x6C, %si
    movw %es:0x6E, %bx
    sti
    call hex
    movw %si, %bx
    call hex
    movb $2, %ah
    movb $13, %dl
    int $0x21
    movb $10, %dl
    int $0x21
    movw $0x4C00, %ax
    int $0x21
hex:
    movw $4, %cx
1:  rolw $4, %bx
    movb %bl, %dl
    andb $15, %dl
    addb $'0', %dl
    cmpb $'9', %dl
    jbe 2f
    addb $7, %dl
2:  movb $2, %ah
    int $0x21
    loop 1b
    ret
    .section .note.GNU-stack, "", @progbits

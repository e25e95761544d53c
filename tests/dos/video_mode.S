// VMODE.COM for the DOS tests: "VMODE 1" or "VMODE 7" sets that video mode, "VMODE 5"
// mode 3 with the 8x8 font (50 rows on a VGA); then, and with no argument alone, it
// prints the mode in force (INT 10h AH=0Fh) and the BIOS row count less one
// (0040:0084) as two hex bytes, "MM RR" and CR LF.
    .code16
    .globl _start
_start:
    movw $0x81, %si
1:  lodsb
    cmpb $' ', %al
    je 1b
    cmpb $'5', %al
    jne 2f
    movw $0x0003, %ax
    int $0x10
    movw $0x1112, %ax
    xorb %bl, %bl
    int $0x10
    jmp show
2:  cmpb $'0', %al
    jb show
    cmpb $'9', %al
    ja show
    subb $'0', %al
    cbtw
    int $0x10
show:
    movb $0x0F, %ah
    int $0x10
    andb $0x7F, %al
    call hex
    movb $' ', %dl
    movb $2, %ah
    int $0x21
    pushw %ds
    pushw $0x40
    popw %ds
    movb 0x84, %al
    popw %ds
    call hex
    movb $2, %ah
    movb $13, %dl
    int $0x21
    movb $10, %dl
    int $0x21
    movw $0x4C00, %ax
    int $0x21
// AL as two hex digits.
hex:
    movb %al, %bh
    movb $2, %cl
3:  rolb $4, %bh
    movb %bh, %dl
    andb $15, %dl
    addb $'0', %dl
    cmpb $'9', %dl
    jbe 4f
    addb $7, %dl
4:  movb $2, %ah
    int $0x21
    decb %cl
    jnz 3b
    ret
    .section .note.GNU-stack, "", @progbits

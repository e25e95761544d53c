// COPY32.COM for bench/dos: COPY32 FROM TO copies a file through one 32 KB buffer, the
// real-mode floor of moving the bytes (DOSBox's own COPY runs outside the emulated CPU).
    .code16
    .globl _start
_start:
    movw $0x81, %si
    call word
    movw %dx, %bp
    call word
    movb $0x3C, %ah
    xorw %cx, %cx
    int $0x21
    movw %ax, %di
    movw %bp, %dx
    movw $0x3D00, %ax
    int $0x21
    movw %ax, %bx
1:  movb $0x3F, %ah
    movw $0x8000, %cx
    movw $buffer, %dx
    int $0x21
    movw %ax, %cx
    jcxz 2f
    xchgw %bx, %di
    movb $0x40, %ah
    int $0x21
    xchgw %bx, %di
    jmp 1b
2:  movw $0x4C00, %ax
    int $0x21
// The next word of the command tail at SI, zero-terminated in place; DX points at it.
word:
    lodsb
    cmpb $' ', %al
    je word
    leaw -1(%si), %dx
3:  lodsb
    cmpb $' ', %al
    ja 3b
    movb $0, -1(%si)
    ret
buffer:
    .section .note.GNU-stack, "", @progbits

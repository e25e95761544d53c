// Contract (platform/machine.h): none (it runs before the program: relpack builds it in front of every packed DOS image).
// The start-up stub of a packed DOS image (docs/format.md, "The packed DOS image"). DOS
// loads the stub, its parameters and the packed stream at 100h with CS = DS = ES = SS =
// PSP. Before any packed byte is unpacked, in this order: an 8086 refuses itself (exit
// 1), a load cut inside this stub leaves silently (exit 100), a load without the
// image's last word says it is incomplete (exit 100), and a CRC-32 over everything DOS
// loaded that differs from the sound image's says it is damaged (exit 100). Only then
// does the depacker move itself and the stream to the top of the segment and unpack the
// image to 100h, where the image's own start-up takes over as if DOS had loaded it.
// relpack writes the two parameters at the end of this stub and the stream behind it.

IMAGE_MARK = 0xC35A             // the image's last word, as the linker writes it (relinst.ld)
CRC_REGISTER = 0xADBAB3B6       // the CRC register behind a sound image: ~IMAGE_CRC (package_data.h)
CRC_TABLE = 0xF000              // 1 KB of the segment that no loaded byte reaches
TOP = 0xF000                    // the moved depacker and stream end here; the stack lies above

    .code16
    .text
    .globl _start
_start:
    // A cut anywhere in this stub leaves without a word (the messages may be missing):
    // its last word is the mark, which every refusal wipes in memory. These first
    // instructions are all that must have been loaded for that.
    movw $0x4C64, %bx
    cmpw $IMAGE_MARK, StubMark
    je loaded
leave:
    movb %bh, StubMark
    xchgw %bx, %ax
    int $0x21
refuse:
    movb $9, %ah
    int $0x21
    jmp leave
loaded:
    // FLAGS bits 12-15: an 8086 keeps them set, a 286 in real mode keeps them clear, a
    // 386 takes IOPL and NT (12-14) and keeps 15 clear.
    pushfw
    movw $0x7000, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    popfw
    movb $0x01, %bl
    movw $NeedsCpu, %dx
    andb $0xF0, %ah
    jz refuse
    js refuse
    cld
    movb $0x64, %bl
    movw $Incomplete, %dx
    movw ImageEnd, %cx          // the offset just past the image's last word
    movw %cx, %si
    cmpw $IMAGE_MARK, -2(%si)
    jne refuse
    // The CRC-32 table (the 386 is known to be there now), then the register over every
    // loaded byte, started where the MZ header left it.
    movw $CRC_TABLE, %di
    xorw %bx, %bx
1:  movzwl %bx, %eax
    movb $8, %dl
2:  shrl $1, %eax
    jnc 3f
    xorl $0xEDB88320, %eax
3:  decb %dl
    jnz 2b
    stosl
    incb %bl
    jnz 1b
    movl HeaderCrc, %edx
    movw $_start, %si
    subw %si, %cx
4:  lodsb
    xorb %dl, %al
    movzbw %al, %bx
    shrl $8, %edx
    shlw $2, %bx
    xorl CRC_TABLE(%bx), %edx
    loop 4b
    cmpl $CRC_REGISTER, %edx
    movw $Damaged, %dx          // DX was the register's low half
    movw $0x4C64, %bx
    jne refuse
    jmp move
Incomplete:
    .ascii "relinst: this package is incomplete: download it again\r\n$"
Damaged:
    .ascii "relinst: this package is damaged: download it again\r\n$"
NeedsCpu:
    .ascii "relinst: needs an 80386 or later\r\n$"

// The depacker and the stream go to the top of the segment, clear of the image that
// grows from 100h; relpack has made sure that the two never meet.
move:
    movw $Depack, %si
    movw ImageEnd, %cx
    subw %si, %cx
    movw $TOP, %di
    subw %cx, %di
    movw %di, %bp
    rep movsb
    leaw Stream - Depack(%bp), %si
    movw $_start, %di
    jmp *%bp

// From here on the code runs where it was moved: relative jumps and calls only.
// SI reads the stream, DI writes the image, DL holds the control bits (a marker bit
// behind the ones left), BX the last match's offset.
Depack:
    movb $0x80, %dl
afterMatch:
    call bit
    jc newMatch
    call gamma                  // a run of literal bytes, as they are
    rep movsb
    call bit
    jc newMatch
    call gamma                  // a match at the last offset
copy:
    pushw %si
    movw %di, %si
    subw %bx, %si
    rep movsb
    popw %si
    jmp afterMatch
newMatch:
    call gamma                  // the offset's high byte plus one; 256 ends the stream
    decw %cx
    movb %cl, %bh
    incb %cl
    jz unpacked
    lodsb                       // the offset's low byte
    movb %al, %bl
    incw %bx
    call gamma                  // the length less one
    incw %cx
    jmp copy
// Each call with a 32-bit displacement (66h E8h) was packed with its displacement plus
// the field's own offset, so that calls of one routine pack alike: back to displacements,
// scanning as relpack did, from 100h up to the image's last 6 bytes.
unpacked:
    leaw -5(%di), %cx
    movw $_start, %si
calls:
    cmpw %cx, %si
    jae 1f
    lodsb
    cmpb $0x66, %al
    jne calls
    cmpb $0xE8, (%si)
    jne calls
    incw %si
    movzwl %si, %eax
    subl %eax, (%si)
    addw $4, %si
    jmp calls
1:  pushw $_start
    ret

// The next control bit into CF.
bit:
    addb %dl, %dl
    jnz 1f
    movb (%si), %dl
    incw %si
    adcb %dl, %dl
1:  ret

// A number of 1 or more into CX: from 1, each 0 bit brings one more bit below the
// ones read; a 1 bit ends it.
gamma:
    movw $1, %cx
1:  call bit
    jc 2f
    call bit
    adcw %cx, %cx
    jmp 1b
2:  ret

StubMark:
    .word IMAGE_MARK
// The parameters, written by relpack: where the image ends in memory (100h + its
// length - 32) and the CRC register after the MZ header's 32 bytes.
ImageEnd:
    .word 0
HeaderCrc:
    .long 0
Stream:

    .section .note.GNU-stack, "", @progbits

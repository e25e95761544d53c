/* Lays out a DOS program as a flat MZ image: the 32-byte header, written here from
 * linker symbols, then code and data linked at offset 100h of one 64 KB segment, so
 * that CS = DS = SS = PSP as for a .COM program. No relocations: nothing refers to a
 * segment value of its own. */
OUTPUT_FORMAT(elf32-i386)   /* objcopy -O binary makes the file: ld collects no garbage for binary output */
ENTRY(_start)

STACK_RESERVE = 0x2C00;   /* the top of the segment, below SP = FFFEh; the deepest the
                             whole program went in the DOS harness runs is 3,098 bytes
                             (11 KB: of the 16 KB kept before, 2 KB went to the inflater's
                             decoding tables, 2 KB to the extended index, 1 KB to the
                             critical-error answers and the clean screen; over three
                             times that) */
HEADER_BYTES = 0x20;
IMAGE_MARK = 0xC35A;         /* the image's last word, checked by start.S */
STACK_PATTERN_END = 0xFFF0;  /* start.S fills BSS_END..here with A5h */

SECTIONS
{
    .header 0 : AT(0)
    {
        SHORT(0x5A4D)                                   /* "MZ" */
        SHORT(IMAGE_BYTES % 512)                        /* bytes in the last page */
        SHORT((IMAGE_BYTES + 511) / 512)                /* pages, the last one partial */
        SHORT(0)                                        /* relocation count */
        SHORT(HEADER_BYTES / 16)                        /* header paragraphs */
        SHORT(EXTRA_PARAGRAPHS)                         /* minimum allocation */
        SHORT(EXTRA_PARAGRAPHS)                         /* maximum: no more than that */
        SHORT(0xFFF0)                                   /* SS: the PSP's segment */
        SHORT(0xFFFE)                                   /* SP */
        SHORT(0)                                        /* checksum, unused */
        SHORT(0x0100)                                   /* IP */
        SHORT(0xFFF0)                                   /* CS: the PSP's segment */
        SHORT(0x001C)                                   /* relocation table offset */
        SHORT(0)                                        /* overlay number */
        LONG(0)                                         /* pad to two paragraphs */
    }

    .image 0x100 : AT(HEADER_BYTES)
    {
        KEEP(*(.startup))
        *(.text .text.*)
        *(.rodata .rodata.* .rodata1)
        *(.data .data.*)
        . = ALIGN(2);
        ImageMark = .;
        SHORT(IMAGE_MARK)
    }
    LOAD_END = .;

    .bss (NOLOAD) : ALIGN(2)
    {
        BSS_START = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(2);
        BSS_END = .;
    }

    /* Nothing runs static constructors: a global that needs one is a build error. */
    .constructors (NOLOAD) : { *(.init_array*) *(.ctors*) }

    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.dtors*) }
}

/* The file is the header plus everything loaded; DOS loads exactly that much, and a
 * package's payload starts right behind it. */
IMAGE_BYTES = HEADER_BYTES + (LOAD_END - 0x100);
/* The rest of the 64 KB segment, in paragraphs past the loaded image. */
EXTRA_PARAGRAPHS = (0x10000 - LOAD_END + 15) / 16;

ASSERT(BSS_END <= 0x10000 - STACK_RESERVE, "data and bss run into the stack: the program no longer fits its 64 KB segment")
ASSERT(SIZEOF(.constructors) == 0, "a global needs a constructor, which nothing would run")
ASSERT(IMAGE_BYTES < 0x10000, "image too large for one segment")

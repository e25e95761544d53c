// Contract (platform/machine.h): [x] 11 start (its first instructions: the image held whole).
// The host stub's first instructions, ahead of the C runtime: before anything touches
// the rest of the image, the program file must hold all of it. A package cut short
// (an interrupted download) would otherwise die of SIGBUS as soon as a page past the
// file's end is touched. The image's end comes from the ELF header, which lies in the
// first page: the section header table, the last thing the linker writes, and every
// loaded segment's bytes. The file is found as /proc/self/exe, else by the name the
// kernel was given (AT_EXECFN; there is no /proc in an empty root). Once the file holds
// every loaded byte, the package data block in the data segment (found by its
// signature) gives the image's length as the package has it, which may be longer
// (relpack pads it): the file must hold that too. When neither name opens,
// the C runtime starts as usual and the installer's own check reports what it finds.
// The ELF header and the program headers, which the kernel has mapped the rest by and
// the C runtime reads, are checked first against the seal that the build wrote behind
// them (seal_headers.cpp): a changed byte there is told as damage instead of a crash
// further on. Only system calls and registers the kernel hands over unused: rsp and
// rdx stay as the kernel set them for _start.
        .section .relinst_entry, "ax", @progbits
        .globl relinst_entry
        .type relinst_entry, @function
relinst_entry:
        mov     %rsp, %rbp              // argc, argv..., 0, envp..., 0, auxv
        mov     %rdx, %r15

        // The image's end: the larger of the section table's end and each loaded
        // segment's file end.
        lea     __ehdr_start(%rip), %rbx
        // The seal: FNV-1a over the ELF header and the program header table.
        movzwl  0x38(%rbx), %ecx        // e_phnum
        movzwl  0x36(%rbx), %eax        // e_phentsize
        imul    %rax, %rcx
        add     0x20(%rbx), %rcx        // e_phoff: the end of the table
        cmp     $0x1000, %rcx
        ja      .Ldamaged
        movabs  $0xcbf29ce484222325, %rax
        movabs  $0x100000001b3, %r8
        xor     %esi, %esi
.Lseal_byte:
        cmp     %rcx, %rsi
        jae     .Lsealed
        cmp     $0x40, %rsi             // the ELF header, then the table from e_phoff
        jne     .Lfold
        mov     0x20(%rbx), %rsi
        cmp     %rcx, %rsi
        jae     .Lsealed
.Lfold:
        movzbl  (%rbx,%rsi), %edx
        xor     %rdx, %rax
        imul    %r8, %rax
        inc     %rsi
        jmp     .Lseal_byte
.Lsealed:
        cmp     .Lseal(%rip), %rax
        jne     .Ldamaged

        mov     0x28(%rbx), %r12        // e_shoff
        movzwl  0x3A(%rbx), %eax        // e_shentsize
        movzwl  0x3C(%rbx), %ecx        // e_shnum
        imul    %rcx, %rax
        add     %rax, %r12
        mov     0x20(%rbx), %rsi        // e_phoff
        movzwl  0x38(%rbx), %ecx        // e_phnum
        movzwl  0x36(%rbx), %edx        // e_phentsize
        // The table must lie in the first page, the one that is mapped for sure.
        mov     %rcx, %rax
        imul    %rdx, %rax
        add     %rsi, %rax
        cmp     $0x1000, %rax
        ja      .Lincomplete
        add     %rbx, %rsi
        xor     %r9d, %r9d              // the writable segment's address and file size
        xor     %r10d, %r10d
.Lsegment:
        test    %ecx, %ecx
        jz      .Lopen
        cmpl    $1, (%rsi)              // PT_LOAD
        jne     .Lnext
        mov     0x08(%rsi), %rax        // p_offset
        add     0x20(%rsi), %rax        // p_filesz
        cmp     %r12, %rax
        cmova   %rax, %r12
        testl   $2, 4(%rsi)             // PF_W
        jz      .Lnext
        mov     0x10(%rsi), %r9         // p_vaddr
        mov     0x20(%rsi), %r10        // p_filesz
.Lnext:
        add     %rdx, %rsi
        dec     %ecx
        jmp     .Lsegment

.Lopen:
        mov     $2, %eax                // open("/proc/self/exe", O_RDONLY | O_CLOEXEC)
        lea     .Lself(%rip), %rdi
        mov     $0x80000, %esi
        syscall
        test    %rax, %rax
        jns     .Lopened
        // AT_EXECFN from the auxiliary vector, behind argv and envp.
        mov     (%rbp), %rax            // argc
        lea     16(%rbp,%rax,8), %rsi   // envp
.Lenv:
        mov     (%rsi), %rax
        add     $8, %rsi
        test    %rax, %rax
        jnz     .Lenv
.Laux:
        mov     (%rsi), %rax
        test    %rax, %rax              // AT_NULL: no name given
        jz      .Lrun
        cmp     $31, %rax               // AT_EXECFN
        je      .Lname
        add     $16, %rsi
        jmp     .Laux
.Lname:
        mov     8(%rsi), %rdi
        mov     $2, %eax
        mov     $0x80000, %esi
        syscall
        test    %rax, %rax
        js      .Lrun
.Lopened:
        mov     %rax, %r13
        sub     $144, %rsp              // struct stat
        mov     $5, %eax                // fstat
        mov     %r13, %rdi
        mov     %rsp, %rsi
        syscall
        mov     48(%rsp), %r14          // st_size
        add     $144, %rsp
        mov     %eax, %ebx
        mov     $3, %eax                // close
        mov     %r13, %rdi
        syscall
        test    %ebx, %ebx
        jnz     .Lrun
        cmp     %r12, %r14
        jb      .Lincomplete
        // Every loaded byte is there: the block's PayloadOffset can be read.
        cmp     $20, %r10
        jb      .Lrun
        sub     $20, %r10
        movabs  $0x2a54534e494c4552, %rax   // "RELINST*"
        movabs  $0x3141544144474b50, %rdx   // "PKGDATA1"
        xor     %ecx, %ecx
.Lscan:
        cmp     %r10, %rcx
        ja      .Lrun
        cmp     (%r9,%rcx), %rax
        jne     .Lscan_next
        cmp     8(%r9,%rcx), %rdx
        je      .Lblock
.Lscan_next:
        inc     %rcx
        jmp     .Lscan
.Lblock:
        movslq  16(%r9,%rcx), %rax      // PayloadOffset: the image's length
        cmp     %rax, %r14
        jl      .Lincomplete
.Lrun:
        mov     %rbp, %rsp
        mov     %r15, %rdx
        xor     %ebp, %ebp
        jmp     _start

.Ldamaged:
        lea     .Ldamage(%rip), %rsi
        mov     $(.Ldamage_end - .Ldamage), %edx
        jmp     .Ltell
.Lincomplete:
        lea     .Lmessage(%rip), %rsi
        mov     $(.Lmessage_end - .Lmessage), %edx
.Ltell:
        mov     $1, %eax                // write(2, ...)
        mov     $2, %edi
        syscall
        mov     $231, %eax              // exit_group(100)
        mov     $100, %edi
        syscall
        hlt

        .balign 8
        .ascii  "RELSEAL1"              // found by seal_headers.cpp, which writes behind it
.Lseal:
        .quad   0
.Lself:
        .asciz  "/proc/self/exe"
.Ldamage:
        .ascii  "relinst: this package is damaged: download it again\n"
.Ldamage_end:
.Lmessage:
        .ascii  "relinst: this package is incomplete: download it again\n"
.Lmessage_end:
        .size relinst_entry, . - relinst_entry
        .section .note.GNU-stack, "", @progbits

/* Added to the linker's own script for the host stub. Its entry check (entry_*.S) goes
   at the front of its code, in the first pages of the file, so that it runs from a
   package cut anywhere after them. And the file's part of the data segment ends on a
   page boundary: the kernel then has no zeros to write into a page of the file ahead
   of the .bss, a write that fails on a file cut before that page and ends the exec
   with SIGSEGV before any of the stub's code has run. */
SECTIONS
{
  .relinst_entry : { KEEP (*(.relinst_entry)) }
}
INSERT BEFORE .init;
SECTIONS
{
  .relinst_data_end : { BYTE(0); . = ALIGN(0x1000); }
}
INSERT BEFORE .bss;

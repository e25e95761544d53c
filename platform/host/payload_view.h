// Contract (platform/machine.h): none (the temporary payload of item 2's files, dos_files.cpp).
// The temporary payload as a view of the program file: on the host the payload is not
// written a second time. The core makes its temporary file as everywhere (an empty file
// of this run, erased at the end), and the check's copies into it only record which
// bytes of the program file it would hold; opened for reading, the name gives those
// bytes of the program file itself, through the descriptor the check read them from.
// The program file's name may be replaced meanwhile (a package that installs over
// itself makes a new file under its name): the descriptor still reads the checked
// bytes. What a descriptor cannot survive is a change in place, so every read through
// the view first finds the program file as it was when it was opened (size and
// modification time; Linux refuses to write into a running program's file, so this
// guards the file systems and loaders where it does not), and a write into it or into the temporary file by this run
// writes the bytes out into the temporary file first (the view ends there).
#pragma once
#include <stdint.h>
#include <sys/stat.h>

// The bytes of the program file that the temporary file stands for.
struct PayloadSpan {
    int Fd;         // the program file (this view's own descriptor)
    int64_t Base;   // its offset of the payload's first byte
    int64_t Length;
    struct stat AtOpen;  // the program file as it was opened for the check
};

// The check's copy of count bytes at sourceOffset of the program file (descriptor
// source, as fstat found it when it was opened) to tempOffset of the temporary file
// (descriptor temp, of the file whose stat is tempInfo): true when the view takes them,
// which it does for the first copy into an empty file and for each copy that goes on
// where the last one ended (ViewCanTake says whether it would, and changes nothing);
// false when the caller must copy them.
bool ViewCanTake(const struct stat& sourceAtOpen, int64_t sourceOffset,
                 const struct stat& tempInfo, int64_t tempOffset);
bool ViewTake(int source, const struct stat& sourceAtOpen, int64_t sourceOffset, int temp,
              const struct stat& tempInfo, int64_t tempOffset, uint32_t count);
// Whether a view stands, and whether a file (by device and inode) is its temporary
// file or its program file.
bool ViewStands();
bool ViewIsTemp(dev_t device, ino_t inode);
bool ViewIsSource(dev_t device, ino_t inode);
PayloadSpan ViewSpan();
// 0 while the program file is as it was opened; else the code a read of the payload
// fails with (the package changed during the run: the checked bytes are gone).
uint16_t ViewCheck();
// The same for a descriptor of the program file that a view handle reads through (it
// stays good after the view ends).
uint16_t SourceCheck(int fd, const struct stat& atOpen);
// Writes the bytes out into the temporary file: 0, or the code of the failure (a full
// disk: ERR_SHORT_WRITE; the program file changed: ViewCheck's). The caller then points
// its handles at the temporary file (a descriptor of it: ViewTempFd) and ends the view.
uint16_t ViewWriteOut();
int ViewTempFd();
// Ends the view (the temporary file is erased, or the file layer is reset).
void ViewDrop();

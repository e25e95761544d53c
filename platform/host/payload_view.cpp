// Contract (platform/machine.h): none (the temporary payload of item 2's files, dos_files.cpp).
// The temporary payload as a view of the program file (payload_view.h says why and how
// it is guarded).
#include "payload_view.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/dos_codes.h"

namespace {

struct View {
    bool Stands = false;
    int Source = -1;  // the program file
    int Temp = -1;    // the temporary file, empty while the view stands
    dev_t SourceDevice = 0, TempDevice = 0;
    ino_t SourceInode = 0, TempInode = 0;
    int64_t Base = 0, Length = 0;
    // The program file as it was opened: a change in place shows in its size or its
    // modification time.
    struct stat AtOpen = {};
};
View Current;

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool ViewCanTake(const struct stat& sourceAtOpen, int64_t sourceOffset,
                 const struct stat& tempInfo, int64_t tempOffset) {
    const View& v = Current;
    if (v.Stands) {
        return tempInfo.st_dev == v.TempDevice && tempInfo.st_ino == v.TempInode &&
               sourceOffset == v.Base + v.Length && tempOffset == v.Length;
    }
    return tempOffset == 0 && tempInfo.st_size == 0 && S_ISREG(sourceAtOpen.st_mode) &&
           S_ISREG(tempInfo.st_mode);
}

bool ViewTake(int source, const struct stat& sourceAtOpen, int64_t sourceOffset, int temp,
              const struct stat& tempInfo, int64_t tempOffset, uint32_t count) {
    View& v = Current;
    if (!ViewCanTake(sourceAtOpen, sourceOffset, tempInfo, tempOffset)) return false;
    if (v.Stands) {
        v.Length += count;
        return true;
    }
    int ownSource = fcntl(source, F_DUPFD_CLOEXEC, 0);
    int ownTemp = ownSource < 0 ? -1 : fcntl(temp, F_DUPFD_CLOEXEC, 0);
    if (ownTemp < 0) {
        if (ownSource >= 0) close(ownSource);
        return false;
    }
    v.Stands = true;
    v.Source = ownSource;
    v.Temp = ownTemp;
    v.SourceDevice = sourceAtOpen.st_dev;
    v.SourceInode = sourceAtOpen.st_ino;
    v.TempDevice = tempInfo.st_dev;
    v.TempInode = tempInfo.st_ino;
    v.Base = sourceOffset;
    v.Length = count;
    v.AtOpen = sourceAtOpen;
    return true;
}

bool ViewStands() { return Current.Stands; }

bool ViewIsTemp(dev_t device, ino_t inode) {
    return Current.Stands && device == Current.TempDevice && inode == Current.TempInode;
}

bool ViewIsSource(dev_t device, ino_t inode) {
    return Current.Stands && device == Current.SourceDevice && inode == Current.SourceInode;
}

PayloadSpan ViewSpan() {
    return PayloadSpan{Current.Source, Current.Base, Current.Length, Current.AtOpen};
}

uint16_t SourceCheck(int fd, const struct stat& atOpen) {
    struct stat now;
    if (fstat(fd, &now) != 0) return ERR_SHORT_READ;
    // Not the change time: erasing or replacing the package's name (a package that
    // installs over itself) changes the file's link count and so its change time.
    if (now.st_size != atOpen.st_size || !SameTime(now.st_mtim, atOpen.st_mtim)) {
        return ERR_SHORT_READ;
    }
    return DOS_OK;
}

uint16_t ViewCheck() { return SourceCheck(Current.Source, Current.AtOpen); }

uint16_t ViewWriteOut() {
    View& v = Current;
    static uint8_t piece[256 * 1024];
    for (int64_t at = 0; at < v.Length;) {
        size_t want = v.Length - at < (int64_t)sizeof piece ? (size_t)(v.Length - at) : sizeof piece;
        ssize_t got = pread(v.Source, piece, want, v.Base + at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return ERR_SHORT_READ;
        for (ssize_t put = 0; put < got;) {
            ssize_t n = pwrite(v.Temp, piece + put, (size_t)(got - put), at + put);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return ERR_SHORT_WRITE;
            put += n;
        }
        at += got;
    }
    // The bytes read must still be the checked ones.
    return ViewCheck();
}

int ViewTempFd() { return Current.Temp; }

void ViewDrop() {
    View& v = Current;
    if (!v.Stands) return;
    close(v.Source);
    close(v.Temp);
    v = View();
}

// Contract (platform/machine.h): [x] 7 CRC.
// The host's FoldCrc, which relpack links too: the same CRC-32 as the DOS one (zlib's),
// from libdeflate, which folds many bytes a cycle, so the whole-package check costs the
// host little beside the copy it rides on. It takes nothing from package/ but the
// declaration it implements.
#include <libdeflate.h>

#include "platform/crc32.h"

uint32_t FoldCrc(uint32_t crc, const uint8_t* bytes, CopyCount count) {
    return libdeflate_crc32(crc, bytes, count);
}

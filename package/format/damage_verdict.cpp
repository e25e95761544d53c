// Which fault of a package is named first.
#include "package/format/damage_verdict.h"

Verdict DamageVerdict(int32_t fileLength, int32_t payloadLength, uint32_t imageCrc, Verdict index, uint16_t badBody) {
    if (fileLength < 0) return MakeVerdict(FAULT_TOO_LONG, 0);
    if (payloadLength < 0) return MakeVerdict(FAULT_IMAGE_CUT, 0);
    if (imageCrc != IMAGE_CRC) return MakeVerdict(FAULT_IMAGE_CRC, 0);
    // A nonzero verdict already packs its rule and entry number, so it passes on unchanged.
    if (index) return index;
    // Entry 3 gives 0x810003, past VERDICT_NAMES_ENTRY; entries count from 1, which leaves 0 for
    // none.
    return badBody ? MakeVerdict(FAULT_BODY_CRC, badBody) : VERDICT_SOUND;
}

// Releaser descrambling and the declared payload, as every reader of a package takes them.
#include "package/format/package_rules.h"

static const uint32_t LARGEST_LENGTH = 0x7FFFFFFF;

uint8_t ReleaserName(const PackageData& block, uint8_t* name) {
    uint8_t length = block.ReleaserName[0];
    if (length > RELEASER_LENGTH) length = RELEASER_LENGTH;
    // All the bytes are descrambled, whatever the length byte says; only fill at the end
    // of the name is dropped, a 0 inside it stays.
    for (uint8_t k = 0; k < RELEASER_LENGTH; k++)
        name[k] = (uint8_t)(block.ReleaserName[1 + k] - ReleaserShift);
    while (length > 0 && name[length - 1] == 0) length--;
    return length;
}

int32_t DeclaredPayload(const PackageData& block) {
    uint32_t total = 0;
    for (uint8_t n = 0; n < block.EntryCount && n < MAX_ENTRIES; n++) {
        const IndexEntry& entry = block.FileIndex[n];
        if ((entry.Kind != KIND_FILE && entry.Kind != KIND_DEFLATED) || entry.Size <= 0) continue;
        // Two values up to the largest length add up without wrapping; no payload the
        // installer can read is longer, so holding the sum there keeps every comparison
        // with a payload length right.
        total += (uint32_t)entry.Size;
        if (total > LARGEST_LENGTH) return (int32_t)LARGEST_LENGTH;
    }
    return (int32_t)total;
}

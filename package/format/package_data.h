// The package data block: everything that describes a package (payload offset, entry
// count, file index, release information, background picture and the checksums the
// installer checks while it extracts) in one packed record built into the installer. relpack finds
// it in a stub by its signature and patches it in place, so the layout is fixed: every
// field is little-endian and nothing is padded.
#pragma once
#include <stdint.h>

#include "platform/screen_size.h"

const uint8_t KIND_DIRECTORY = 0;
const uint8_t KIND_FILE = 1;
const uint8_t KIND_DEFLATED = 2;      // a file whose body is a raw deflate stream
const uint8_t MAX_ENTRIES = 25;       // the progress meter's 25 cells
const uint8_t RELEASER_LENGTH = 10;  // bytes of the releaser name, always all stored
const uint8_t RELEASE_DATE_LENGTH = 8;  // "DD-MM-YY"
const uint8_t RELEASE_TIME_LENGTH = 5;  // "HH:MM"
const uint8_t ReleaserShift = 0x5A;   // added to each releaser byte when stored
const uint16_t PICTURE_BYTES = SCREEN_BYTES;  // the picture is the whole text screen
const uint8_t SIGNATURE_LENGTH = 16;
// The block's signature; relpack looks for exactly these bytes.
#define PACKAGE_SIGNATURE "RELINST*PKGDATA1"

struct __attribute__((packed)) IndexEntry {
    uint8_t NameLength;   // 0-79
    uint8_t Name[79];     // code page 437, no drive or path
    int32_t Offset;       // body's offset in the payload (0 for a directory); not read
    int32_t Size;         // bytes the body takes in the payload (0 for a directory)
    uint8_t Kind;         // KIND_FILE, KIND_DEFLATED or KIND_DIRECTORY
};
static_assert(sizeof(IndexEntry) == 89, "IndexEntry is 89 packed bytes");

struct __attribute__((packed)) PackageData {
    uint8_t Signature[SIGNATURE_LENGTH];
    int32_t PayloadOffset;            // image length: the payload starts here
    uint8_t EntryCount;               // 1 to MAX_ENTRIES
    IndexEntry FileIndex[MAX_ENTRIES];  // entries 1..EntryCount in FileIndex[0..]
    uint8_t ReleaserName[1 + RELEASER_LENGTH];  // length + the bytes, each + ReleaserShift
    uint8_t ReleaseDate[1 + RELEASE_DATE_LENGTH];  // length + "DD-MM-YY"
    uint8_t ReleaseTime[1 + RELEASE_TIME_LENGTH];  // length + "HH:MM"
    uint8_t BackgroundScreen[PICTURE_BYTES];
    uint32_t BodyCrc[MAX_ENTRIES];    // CRC-32 of each file body as stored (0 for directories)
    int32_t DecodedSize[MAX_ENTRIES]; // bytes a deflated body inflates to (0 for the others)
    uint32_t ImageBalance;            // chosen by relpack so that the CRC-32 of the
                                      // whole image is IMAGE_CRC
};
// The CRC-32 of every sound image (everything before the payload, this block with its
// checksums included): the installer needs to know nothing of where its block lies.
const uint32_t IMAGE_CRC = 0x52454C49;

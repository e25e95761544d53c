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
const uint8_t MAX_ENTRIES = 25;       // the progress meter's 25 cells: the block's index
const uint16_t MAX_STREAM_ENTRIES = 65535;  // entries of an index in the payload
// Flags of a file entry.
const uint8_t FLAG_EXECUTABLE = 1;    // the host installs it executable; DOS ignores it
const uint8_t FLAG_AS_IS = 2;         // a name ending in "_" that is no word-coded file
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
    uint16_t FileTime[MAX_ENTRIES];   // DOS packed time of each file (0 with FileDate 0: none)
    uint16_t FileDate[MAX_ENTRIES];   // DOS packed date of each file
    uint8_t FileFlags[MAX_ENTRIES];   // FLAG_EXECUTABLE, FLAG_AS_IS
    // The extended layout (EntryCount 0): the index stands in the payload, a header in
    // front of each body (StreamHeader), StreamCount of them; 0 in the block's layout.
    uint16_t StreamCount;
    uint8_t DeepestFolder;            // characters of the longest directory path (0: none)
    uint32_t ImageBalance;            // chosen by relpack so that the CRC-32 of the
                                      // whole image is IMAGE_CRC
};
// The CRC-32 of every sound image (everything before the payload, this block with its
// checksums included): the installer needs to know nothing of where its block lies.
const uint32_t IMAGE_CRC = 0x52454C49;

// One entry's header in the payload of the extended layout. On the wire: the first
// STREAM_FIXED_BYTES + NameLength bytes of this record, then the CRC-32 of those bytes
// (4 bytes, little-endian), then the body of Size bytes. A directory's Name is its path
// below the destination ("GFX\SPRITES", each level 8.3); a file's is its 8.3 name, and
// Level says which of the folders open at that point it lands in: 0 the destination, L
// the folder of the first L levels of the last directory entry's path.
struct __attribute__((packed)) StreamHeader {
    uint16_t Number;      // 1..StreamCount, the entry's place in the stream
    uint8_t Kind;         // KIND_FILE, KIND_DEFLATED or KIND_DIRECTORY
    uint8_t Flags;        // FLAG_EXECUTABLE, FLAG_AS_IS
    uint8_t Level;        // a file's folder level (0 for a directory)
    uint16_t Time;        // DOS packed time and date (both 0: none)
    uint16_t Date;
    int32_t Size;         // bytes of the body in the payload (0 for a directory)
    int32_t DecodedSize;  // bytes a deflated body inflates to (0 for the others)
    uint32_t BodyCrc;     // CRC-32 of the body as stored
    uint8_t NameLength;   // 1-12 for a file, 1-MAX_FOLDER_PATH for a directory
    uint8_t Name[33];
};
const uint8_t STREAM_FIXED_BYTES = 22;  // the header's bytes before Name
const uint8_t STREAM_CRC_BYTES = 4;
// The longest current directory DOS keeps, drive included, and the room a package's
// deepest folder must leave there for a destination: a directory's path below the
// destination holds at most MAX_FOLDER_PATH characters.
const uint8_t DOS_PATH_LIMIT = 64;
const uint8_t DESTINATION_ROOM = 30;
const uint8_t MAX_FOLDER_PATH = DOS_PATH_LIMIT - 1 - DESTINATION_ROOM;
static_assert(sizeof(StreamHeader) == STREAM_FIXED_BYTES + MAX_FOLDER_PATH, "StreamHeader is packed");

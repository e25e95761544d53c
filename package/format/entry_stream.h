// The extended layout's index: a header in front of each body in the payload, read in
// order and never held whole. One walk through the folders checks each header where it
// stands (names, kinds, sizes, its parent folder, the ascending order in each folder that
// keeps two entries off one name) with a few hundred bytes whatever the count; the
// installer's extraction and installation, relpack's readers and the fuzz target all
// take the same walk.
#pragma once
#include "package/format/damage_verdict.h"

const uint8_t MAX_LEVELS = (MAX_FOLDER_PATH + 1) / 2;  // "A\B\..." at its longest
const uint8_t LAST_NAME_BYTES = 13;  // a length byte and an 8.3 name

// Where the walk stands: the folders open at this point of the stream, the last
// directory entry's path and each of its levels, with the last name each holds.
struct TreeWalk {
    uint8_t Levels;                     // of the current folder (0: the destination)
    uint8_t Path[MAX_FOLDER_PATH];      // the last directory entry's path
    uint8_t LevelEnd[MAX_LEVELS + 1];   // characters of Path's first L levels
    uint8_t Last[MAX_LEVELS + 1][LAST_NAME_BYTES];  // the last name in each open folder
    uint8_t LastIsFile[MAX_LEVELS + 1];
};

void WalkBegin(TreeWalk& walk);
// The first rule the header breaks where it stands, 0 when none; on 0 the walk has moved
// on: a directory opens its folder, a file closes the folders below its level. deepest
// is the block's DeepestFolder.
uint8_t WalkEntry(TreeWalk& walk, const StreamHeader& header, uint8_t deepest);
// The characters of the path of the folder a file at the walk's place lands in.
inline uint8_t FolderLength(const TreeWalk& walk) { return walk.LevelEnd[walk.Levels]; }

// The one pass over the payload: headers gathered and checked, bodies folded into their
// CRCs, the first fault kept.
struct StreamCheck {
    uint16_t Count;      // entries the block declares
    uint8_t Deepest;
    uint16_t Entries;    // headers taken whole
    uint8_t Gathered;    // bytes of the header being read
    uint8_t InBody;
    int32_t BodyLeft;    // bytes of the body still to come
    uint32_t Crc;        // of the header being read or the body being folded
    uint32_t Payload;    // header and body bytes taken so far
    uint8_t Raw[sizeof(StreamHeader) + STREAM_CRC_BYTES];  // the header as read
    TreeWalk Walk;
    Verdict Index;       // the first fault of the index: a rule, a header's CRC, the cut
    uint16_t BadBody;    // the first entry whose body fails its CRC, 0 for none
    uint8_t FaultName[1 + MAX_FOLDER_PATH];  // length byte and name of the entry a verdict names (0: none)
};

inline const StreamHeader& CurrentHeader(const StreamCheck& check) {
    return *reinterpret_cast<const StreamHeader*>(check.Raw);
}
void StreamBegin(StreamCheck& check, uint16_t count, uint8_t deepest);
// Takes the next n bytes of the payload; after the first fault of the index, or the last
// entry's body, nothing more is followed (the bytes behind are ignored).
void StreamFeed(StreamCheck& check, const uint8_t* bytes, uint32_t n);
// At the payload's end: a stream cut short is a fault of the entry it cuts
// (RULE_BEYOND_PAYLOAD). Returns check.Index.
Verdict StreamEnd(StreamCheck& check);
// The bytes a header takes on the wire once its first STREAM_FIXED_BYTES are read.
inline uint8_t HeaderBytes(const StreamHeader& header) {
    return (uint8_t)(STREAM_FIXED_BYTES + header.NameLength + STREAM_CRC_BYTES);
}
// True when the header gathered in raw (HeaderBytes of them) holds its own CRC.
bool HeaderCrcSound(const uint8_t* raw);

// The verdict on a whole package, from what one pass over its file found: the one
// function the installer's extraction and relpack's verify and extract both take it from,
// so that they name the same fault first.
#pragma once
#include "package/format/index_check.h"

// The faults of a package beyond its index's rules, each a rule number of a verdict.
const uint8_t FAULT_TOO_LONG = 0x40;   // 2 GiB or more: past the installer's 32-bit lengths
const uint8_t FAULT_IMAGE_CUT = 0x41;  // the file ends before the image does
const uint8_t FAULT_IMAGE_CRC = 0x42;  // the image's bytes fail their CRC
const uint8_t FAULT_HEADER_CRC = 0x43; // an entry's header in the payload fails its CRC
const uint8_t FAULT_BODY_CRC = 0x81;   // the entry's body fails its CRC

// The fault a package is refused for, in this order: the file too long for a 32-bit
// length (fileLength, read as a signed 32-bit count, is negative from 2 GiB on); the file
// shorter than the image it declares (payloadLength, the file's length less the image's
// in 32 bits, negative); the image's CRC (imageCrc, over the image's bytes as the file
// holds them, none for an image length below 0) not IMAGE_CRC; the index's verdict
// (CheckIndex against payloadLength); the first body that fails its CRC (badBody, its
// entry's number, 0 for none). A damaged image comes first because the index and the
// CRCs the rest is checked against are part of it; a payload cut short comes before its
// bodies, since a cut explains them.
Verdict DamageVerdict(int32_t fileLength, int32_t payloadLength, uint32_t imageCrc, Verdict index, uint16_t badBody);

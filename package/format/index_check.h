// The checks a file index must pass before the installer uses it; relpack's build,
// verify and list run the same code and word its verdict, so none of them ever disagrees
// with the installer about an index.
#pragma once
#include "package/format/package_data.h"

// A verdict: the rule (or, from damage_verdict.h, the fault) in bits 16-23 and the
// number (from 1) of the entry it concerns in the low 16 bits, 0 when it concerns none;
// VERDICT_SOUND when every check passed. Verdicts from VERDICT_NAMES_ENTRY on are about
// an entry's body, which the installer names in its report; all others are about the
// image, the index included.
typedef uint32_t Verdict;
const Verdict VERDICT_SOUND = 0;
const Verdict VERDICT_NAMES_ENTRY = 0x800000;
inline Verdict MakeVerdict(uint8_t rule, uint16_t entry) { return (Verdict)rule << 16 | entry; }
inline uint8_t VerdictRule(Verdict verdict) { return (uint8_t)(verdict >> 16); }
inline uint16_t VerdictEntry(Verdict verdict) { return (uint16_t)verdict; }

// The rules of an index, each a rule number of a verdict.
const uint8_t RULE_COUNT = 1;             // a count other than 1 to MAX_ENTRIES
const uint8_t RULE_NAME_LENGTH = 2;       // a name longer than 12 bytes
const uint8_t RULE_NAME_DOTS = 3;         // more than one dot
const uint8_t RULE_NAME_CHARACTER = 4;    // a character NameCharacter refuses
const uint8_t RULE_NAME_BASE = 5;         // nothing before the dot, or more than 8 characters
const uint8_t RULE_NAME_EXTENSION = 6;    // a dot with nothing after it, or more than 3
const uint8_t RULE_RESERVED_NAME = 7;     // a DOS device, with or without an extension, or
                                          // one of the installer's temporary names (IsTempName)
const uint8_t RULE_NEGATIVE_SIZE = 8;
const uint8_t RULE_KIND = 9;              // none of KIND_FILE, KIND_DEFLATED, KIND_DIRECTORY
const uint8_t RULE_DIRECTORY_SIZE = 10;   // a directory of a size other than 0
const uint8_t RULE_DUPLICATE = 11;        // installs under a name an earlier entry takes in its directory
const uint8_t RULE_FILE_AND_DIRECTORY = 12;  // a file and a directory of one name in the destination
const uint8_t RULE_NEGATIVE_DECODED = 13;  // a decoded length below 0
// Rules of the extended layout's index (entry_stream.h).
const uint8_t RULE_PATH = 14;             // a directory whose parent no earlier entry made, or
                                          // a file whose level is not open
const uint8_t RULE_ORDER = 15;            // a name below the one before it in its folder
const uint8_t RULE_NUMBER = 16;           // a header out of its place in the stream
const uint8_t RULE_DEEPER = 17;           // a directory path longer than the block's DeepestFolder
const uint8_t RULE_FLAGS = 18;            // flags the format does not know, or on a directory
const uint8_t RULE_BEYOND_PAYLOAD = 0x80;  // the payload does not hold the entry's body whole

// True for a byte DOS allows in a name: the digits, the capitals, !#$%&'()-@^_`{}~ and
// every byte from 80h (never lower case: DOS keeps names in upper case).
bool NameCharacter(uint8_t c);
// True when the name (in upper case, at most one dot) is one of the installer's
// temporary names.
bool IsTempName(const uint8_t* name, uint8_t length);
// The first rule the entry breaks on its own, 0 when none: a valid DOS 8.3 name of the
// characters DOS allows, no device and no temporary name of the installer (a word-coded
// name, "_" last, must give such a name decoded too); a kind of file or directory; size
// 0 for a directory, 0 to 2^31 - 1 for a file, stored or deflated.
uint8_t EntryRule(const IndexEntry& entry);
// The first name rule a single 8.3 name breaks (RULE_NAME_LENGTH to RULE_RESERVED_NAME), 0
// when none.
uint8_t NameRule(const uint8_t* name, uint8_t length);
// The last byte of the name a file installs under: a word-coded file's "_" is "C".
inline uint8_t InstalledLast(const uint8_t* name, uint8_t length, uint8_t flags) {
    uint8_t c = name[length - 1];
    return c == '_' && !(flags & FLAG_AS_IS) ? 'C' : c;
}
inline bool SoundEntry(const IndexEntry& entry) { return EntryRule(entry) == 0; }
// RULE_DUPLICATE or RULE_FILE_AND_DIRECTORY when entry number n (from 0) installs under
// the name (a word-coded file's decoded one) that an earlier entry takes in the same
// directory, else 0; NameClashEntry is then the number (from 1) of that earlier entry.
// Directories all lie in the destination; a file lies in the directory of the last
// directory entry before it, in the destination before any. Entry n must be sound on
// its own.
uint8_t NameClash(const PackageData& block, uint8_t n);
extern uint8_t NameClashEntry;
// Checks the whole index against a payload of payloadLength bytes (the block's layout; for
// the extended one only that StreamCount is 1 or more, the rest is the stream's: entry_stream.h): a count of 1 to 25,
// every entry sound and clear of the names before it (the first that is not is the
// verdict) and no deflated entry's decoded length below 0, then the sum of the file sizes (taken without overflow) at most the payload
// (RULE_BEYOND_PAYLOAD and the first entry whose body the payload does not hold whole).
Verdict CheckIndex(const PackageData& block, int32_t payloadLength);

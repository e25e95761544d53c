// The rules by which a package's stored data is read: the word decode, the name a
// word-coded file installs under, the lengths of entry names and stored texts, the
// releaser name and the payload the index declares. Pure functions over bytes and the data block, shared by the installer
// and relpack so that relpack lists and extracts exactly what the installer shows and
// writes. The smallest are inline: the installer calls them in its byte loops.
#pragma once
#include <stdint.h>

#include "package/format/package_data.h"

// The content byte of one stored word (taken as signed).
inline uint8_t DecodeWord(int16_t word) {
    // The comparison is signed: a negative word is never reduced.
    int16_t value = word;
    while (value > 255) value = (int16_t)(value - 255);
    return (uint8_t)value;
}

// A name ending in '_' is stored word-coded.
inline bool IsWordCodedName(const uint8_t* name, uint16_t length) {
    return length > 0 && name[length - 1] == '_';
}

// Turns a word-coded name into the one it is installed under: its last character
// becomes 'C'.
inline void DecodedName(uint8_t* name, uint16_t length) {
    if (length > 0) name[length - 1] = 'C';
}

// The length of an entry's name, at most the 79 bytes its field holds.
inline uint8_t EntryNameLength(const IndexEntry& entry) {
    return entry.NameLength > sizeof entry.Name ? (uint8_t)sizeof entry.Name : entry.NameLength;
}

// The length of a stored text (the release date or time): its length byte, at most the
// capacity of its field.
inline uint8_t StoredTextLength(const uint8_t* field, uint8_t capacity) {
    return field[0] > capacity ? capacity : field[0];
}

// The releaser name without its scrambling and trailing fill, into
// name[0..RELEASER_LENGTH - 1]; returns its length (0 to RELEASER_LENGTH).
uint8_t ReleaserName(const PackageData& block, uint8_t* name);

// The sum of the Size fields of the index's file entries (a Size below 0 counts as 0),
// held at the largest 32-bit length when the sizes add up to more.
int32_t DeclaredPayload(const PackageData& block);

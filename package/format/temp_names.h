// Names of the installer's temporary files: the first name, then the same name with a
// digit 1 to 9 at its '#' when the first is taken. They are listed behind the DOS
// device names (COM1-COM9 and LPT1-LPT9 through the same '#'), as the names that no
// entry of a package may take.
#pragma once

// One packed list, walked by the index check and pointed into by the installer: each
// name ends with a zero, the list with an empty one (size: 116 bytes on DOS against a
// walk of each list, measured when it was made). The devices come first; the
// temporary names are found from the end of the devices' part, so a device added to
// that part moves no temporary name.
#define DEVICE_NAME_LIST "CON\0PRN\0AUX\0NUL\0COM#\0LPT#\0CLOCK$\0"
#define TEMP_NAME_LIST "TEMPINST.ZOV\0TEMPINS#.ZOV\0TEMPUNP.TMP\0TEMPUNP#.TMP\0"
inline constexpr char RESERVED_NAMES[] = DEVICE_NAME_LIST TEMP_NAME_LIST;

// The n-th name (from 0) of the packed list that starts at list.
constexpr const char* NameAfter(const char* list, int n) {
    for (; n; n--)
        while (*list++) {
        }
    return list;
}

// The longest temporary name, as a path must have room for it.
inline constexpr unsigned TEMP_NAME_LONGEST = 12;
inline constexpr const char* TEMP_NAMES = RESERVED_NAMES + sizeof(DEVICE_NAME_LIST) - 1;
inline constexpr const char* TEMP_PAYLOAD_NAME = NameAfter(TEMP_NAMES, 0);
inline constexpr const char* TEMP_PAYLOAD_NUMBERED = NameAfter(TEMP_NAMES, 1);
inline constexpr const char* TEMP_DECODE_NAME = NameAfter(TEMP_NAMES, 2);
inline constexpr const char* TEMP_DECODE_NUMBERED = NameAfter(TEMP_NAMES, 3);
constexpr bool SameName(const char* a, const char* b) {
    for (; *a == *b; a++, b++)
        if (!*a) return true;
    return false;
}
static_assert(SameName(TEMP_PAYLOAD_NAME, "TEMPINST.ZOV") && SameName(TEMP_DECODE_NUMBERED, "TEMPUNP#.TMP") &&
                  *NameAfter(TEMP_NAMES, 4) == 0,
              "the four temporary names stand behind the devices");

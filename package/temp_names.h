// Names of the installer's temporary files: the first name, then the same name with a
// digit 1 to 9 at its '#' when the first is taken. They are listed behind the DOS
// device names (COM1-COM9 and LPT1-LPT9 through the same '#'), as the names that no
// entry of a package may take.
#pragma once

// One packed list, walked by the index check and pointed into by the installer: each
// name ends with a zero, the list with an empty one.
inline constexpr char RESERVED_NAMES[] =
    "CON\0PRN\0AUX\0NUL\0COM#\0LPT#\0CLOCK$\0"
    "TEMPINST.ZOV\0TEMPINS#.ZOV\0TEMPUNP.TMP\0TEMPUNP#.TMP\0";

// The n-th name (from 0) of the list.
constexpr const char* ReservedName(int n) {
    const char* name = RESERVED_NAMES;
    for (; n; n--)
        while (*name++) {
        }
    return name;
}

// The longest temporary name, as a path must have room for it.
inline constexpr unsigned TEMP_NAME_LONGEST = 12;
inline constexpr const char* TEMP_NAMES = ReservedName(7);  // behind the devices
inline constexpr const char* TEMP_PAYLOAD_NAME = ReservedName(7);
inline constexpr const char* TEMP_PAYLOAD_NUMBERED = ReservedName(8);
inline constexpr const char* TEMP_DECODE_NAME = ReservedName(9);
inline constexpr const char* TEMP_DECODE_NUMBERED = ReservedName(10);

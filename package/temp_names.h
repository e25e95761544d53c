// Names of the installer's temporary files: the first name, then the same name with a
// digit 1 to 9 at its '#' when the first is taken.
#pragma once

// One packed list, so that the index check walks the names the installer makes instead
// of keeping copies: each name ends with a zero, the list with an empty one.
inline constexpr char TEMP_NAMES[] = "TEMPINST.ZOV\0TEMPINS#.ZOV\0TEMPUNP.TMP\0TEMPUNP#.TMP\0";
#define TEMP_PAYLOAD_NAME (TEMP_NAMES + 0)
#define TEMP_PAYLOAD_NUMBERED (TEMP_NAMES + 13)
#define TEMP_DECODE_NAME (TEMP_NAMES + 26)
#define TEMP_DECODE_NUMBERED (TEMP_NAMES + 38)
static_assert(TEMP_NAMES[12] == 0 && TEMP_NAMES[25] == 0 && TEMP_NAMES[37] == 0 &&
              TEMP_NAMES[50] == 0 && TEMP_NAMES[51] == 0 && TEMP_NAMES[46] == '.',
              "each name starts where the offsets above say");

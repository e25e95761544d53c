// Names of the installer's temporary files: the first name, then the same name with a
// digit 1 to 9 at its '#' when the first is taken.
#pragma once

#define TEMP_PAYLOAD_NAME "TEMPINST.ZOV"
#define TEMP_PAYLOAD_NUMBERED "TEMPINS#.ZOV"
#define TEMP_DECODE_NAME "TEMPUNP.TMP"
#define TEMP_DECODE_NUMBERED "TEMPUNP#.TMP"

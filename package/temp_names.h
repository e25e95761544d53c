// Names of the installer's temporary files.
#pragma once

#define TEMP_PAYLOAD_NAME "TEMPINST.ZOV"
#define TEMP_DECODE_NAME "TEMPUNP.TMP"

// Copying the payload out of the program file into "TEMPINST.ZOV" in the start-up
// directory, and the check that the copy holds a usable payload.
#pragma once
#include <stdint.h>

// Copies the program file's bytes from offset to its end into "TEMPINST.ZOV".
void ExtractPayload(int32_t offset);
// Ends the program with exit code 0 when the payload is empty, and with the short-read
// failure report when it holds one byte or less than the index declares.
void CheckPayload();

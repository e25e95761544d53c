// Payload extraction and check. The program file is opened for reading only: a package
// must install from write-protected media, and a running program file cannot be
// opened for writing on every system.
#include "package/extract.h"
#include "package/package_data.h"
#include "package/package_rules.h"
#include "package/temp_names.h"
#include "platform/files.h"
#include "ui/text_helpers.h"

static const uint16_t CHUNK = 2048;

// Places of the failure checks in this unit.
static const uint32_t PLACE_OPEN_PROGRAM = 0x00020010;
static const uint32_t PLACE_SEEK_PROGRAM = 0x00020020;
static const uint32_t PLACE_LENGTH_PROGRAM = 0x00020030;
static const uint32_t PLACE_CREATE_TEMP = 0x00020040;
static const uint32_t PLACE_LENGTH_TEMP = 0x00020050;
static const uint32_t PLACE_READ_PROGRAM = 0x00020060;
static const uint32_t PLACE_WRITE_TEMP = 0x00020070;
static const uint32_t PLACE_END_PROGRAM = 0x00020080;
static const uint32_t PLACE_CLOSE_PROGRAM = 0x00020090;
static const uint32_t PLACE_CLOSE_TEMP = 0x000200A0;
static const uint32_t PLACE_OPEN_CHECK = 0x000200B0;
static const uint32_t PLACE_LENGTH_CHECK = 0x000200C0;
static const uint32_t PLACE_READ_CHECK = 0x000200D0;
static const uint32_t PLACE_DECLARED_CHECK = 0x000200E0;
static const uint32_t PLACE_CLOSE_CHECK = 0x000200F0;
static const uint32_t PLACE_OFFSET_PROGRAM = 0x00020100;

void ExtractPayload(int32_t offset) {
    uint8_t buffer[CHUNK];
    RecordFile program, temp;
    Text path;
    ProgramPath(path);
    AssignFile(program, path);
    OpenFileReadOnly(program, 1);
    IoCheck(PLACE_OPEN_PROGRAM);
    SeekFile(program, offset);
    IoCheck(PLACE_SEEK_PROGRAM);
    int32_t total = FileLength(program) - offset;
    IoCheck(PLACE_LENGTH_PROGRAM);
    AssignFile(temp, TextOf(TEMP_PAYLOAD_NAME));
    CreateFile(temp, 1);
    IoCheck(PLACE_CREATE_TEMP);
    bool atEnd;
    do {
        int32_t remaining = total - FileLength(temp);
        IoCheck(PLACE_LENGTH_TEMP);
        // A program file shorter than the offset has nothing to read there.
        if (remaining < 0) IoStatus = ERR_SHORT_READ;
        IoCheck(PLACE_OFFSET_PROGRAM);
        uint16_t chunk = remaining < CHUNK ? (uint16_t)remaining : CHUNK;
        ReadBlock(program, buffer, chunk, 0);
        IoCheck(PLACE_READ_PROGRAM);
        WriteBlock(temp, buffer, chunk);
        IoCheck(PLACE_WRITE_TEMP);
        atEnd = AtEnd(program);
        IoCheck(PLACE_END_PROGRAM);
    } while (!atEnd);
    CloseFile(program);
    IoCheck(PLACE_CLOSE_PROGRAM);
    CloseFile(temp);
    IoCheck(PLACE_CLOSE_TEMP);
}

void CheckPayload() {
    RecordFile temp;
    uint8_t byte;
    AssignFile(temp, TextOf(TEMP_PAYLOAD_NAME));
    OpenFile(temp, 1);
    IoCheck(PLACE_OPEN_CHECK);
    int32_t length = FileLength(temp);
    IoCheck(PLACE_LENGTH_CHECK);
    if (length == 0) ExitProgram(0);
    ReadBlock(temp, &byte, 1, 0);
    IoCheck(PLACE_READ_CHECK);
    ReadBlock(temp, &byte, 1, 0);
    IoCheck(PLACE_READ_CHECK + 1);
    // A payload shorter than the index declares is a damaged package: refuse it now,
    // before anything is shown or installed.
    if (length < DeclaredPayload(PackageBlock())) IoStatus = ERR_SHORT_READ;
    IoCheck(PLACE_DECLARED_CHECK);
    CloseFile(temp);
    IoCheck(PLACE_CLOSE_CHECK);
}

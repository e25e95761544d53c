// The word-coded file decoder. Memory is fixed whatever the file's size: one block of
// 2048 words in and 2048 bytes out, in the storage it shares with the inflater
// (platform/decode_area.h).
#include "package/word_decoder.h"
#include "platform/decode_area.h"
#include "package/format/package_rules.h"
#include "package/temp_file.h"
#include "package/format/temp_names.h"
#include "platform/files.h"
#include "platform/text.h"

// Words the decoder takes a block: the words in front, the bytes they give behind them.
static const uint16_t BLOCK_WORDS = 2048;
static_assert(BLOCK_WORDS * 3 <= DECODE_AREA_BYTES, "a block's words and bytes fit the storage");

static const uint32_t PLACE_OPEN_SOURCE = 0x00040010;
static const uint32_t PLACE_CREATE_TEMP = 0x00040020;
static const uint32_t PLACE_READ_SOURCE = 0x00040030;
static const uint32_t PLACE_WRITE_TEMP = 0x00040040;
static const uint32_t PLACE_END_SOURCE = 0x00040050;
static const uint32_t PLACE_CLOSE_SOURCE = 0x00040060;
static const uint32_t PLACE_CLOSE_TEMP = 0x00040070;
static const uint32_t PLACE_REPLACE_NEW = 0x00040080;
static const uint32_t PLACE_RENAME_TEMP = 0x00040090;
static const uint32_t PLACE_ERASE_SOURCE = 0x000400A0;
static const uint32_t PLACE_STAMP_TEMP = 0x000400B0;

void DecodeWordFile(const Text& srcName, const Text& newName, const FileStamp& stamp) {
    // The blocks lie in the decoders' shared area (6 KB that are better not on the DOS
    // stack); the files are kept out of the stack frame: its far offsets take longer
    // instructions (size: 22 bytes on DOS).
    int16_t* input = DecodeStorage.Words;
    uint8_t* output = DecodeStorage.Bytes + BLOCK_WORDS * 2;
    static RecordFile source, temp, old;
    AssignFile(source, srcName);
    OpenFile(source, 2);
    IoCheck(PLACE_OPEN_SOURCE);
    // Beside the source, so that the rename below stays on its drive; the name is this
    // run's alone, and relative, so that it fits however deep the directory lies.
    Text here;
    here.Length = 0;
    CreateTempIn(temp, here, TEMP_DECODE_NAME, TEMP_DECODE_NUMBERED);
    IoCheck(PLACE_CREATE_TEMP);
    TempDecodePath = temp.Name;
    for (uint16_t i = 0; i < BLOCK_WORDS; i++) input[i] = 0;
    bool atEnd;
    do {
        uint16_t words = 0;
        ReadBlock(source, input, BLOCK_WORDS, &words);
        IoCheck(PLACE_READ_SOURCE);
        for (uint16_t i = 0; i < words; i++) output[i] = DecodeWord(input[i]);
        WriteBlock(temp, output, words);
        IoCheck(PLACE_WRITE_TEMP);
        atEnd = AtEnd(source);
        IoCheck(PLACE_END_SOURCE);
    } while (!atEnd);
    CloseFile(source);
    IoCheck(PLACE_CLOSE_SOURCE);
    StampRecord(temp, stamp);
    IoCheck(PLACE_STAMP_TEMP);
    CloseFile(temp);
    IoCheck(PLACE_CLOSE_TEMP);
    // A file of the new name is replaced, as every other installed file is, so that
    // installing over an earlier installation goes through. DOS renames onto no name,
    // so one in the way is erased; another installer at work in this directory may put
    // its own there in between, and then that one goes too.
    AssignFile(old, newName);
    for (uint8_t tries = 8;;) {
        RenameFile(temp, newName);
        if (IoStatus != ERR_ACCESS_DENIED || !--tries) break;
        EraseFile(old);
        if (IoStatus != ERR_FILE_NOT_FOUND) IoCheck(PLACE_REPLACE_NEW);
    }
    IoCheck(PLACE_RENAME_TEMP);
    TempDecodePath.Length = 0;
    // The coded file goes only now, so that a failure above leaves it to decode by hand.
    EraseFile(source);
    IoCheck(PLACE_ERASE_SOURCE);
}

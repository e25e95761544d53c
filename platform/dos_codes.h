// The numbers of MS-DOS that the backend contract (machine.h) and the installer core's
// file services (files.h) share: failure codes, directory-entry attribute bits, and the
// open and seek modes of the handle calls. Defined here once; every backend and the
// shared layers use these names.
#pragma once
#include <stdint.h>

// --- Failure codes: DOS's own, then those of the runtime's checks ------------------
// The one list of them: code, constant, the words the host's closing line gives
// (installer/host/command_line.cpp), and whether a run can end with it, in which case
// README.md's table of exit codes has a row that names the code and holds the words
// (tests/tools/error_table_test.py checks that). The others are answers the caller
// handles where it meets them, or that only a fault of the program itself could let
// through.
#define DOS_FAILURE_CODES(X)                                                  \
    X(1, ERR_INVALID_FUNCTION, "invalid function", 0)                         \
    X(2, ERR_FILE_NOT_FOUND, "file not found", 1)                             \
    X(3, ERR_PATH_NOT_FOUND, "path not found", 1)                             \
    X(4, ERR_TOO_MANY_OPEN, "too many open files", 1)                         \
    X(5, ERR_ACCESS_DENIED, "access denied", 1)                               \
    X(6, ERR_INVALID_HANDLE, "invalid handle", 0)                             \
    X(12, ERR_INVALID_ACCESS, "invalid access mode", 0)                       \
    X(15, ERR_INVALID_DRIVE, "no such drive", 1)                              \
    X(18, ERR_NO_MORE_FILES, "no more files", 0)                              \
    X(80, ERR_FILE_EXISTS, "all ten temporary names are taken", 1)            \
    X(100, ERR_SHORT_READ, "the package ends early", 1)                       \
    X(101, ERR_SHORT_WRITE, "the disk is full", 1)                            \
    X(150, ERR_WRITE_PROTECTED, "write-protected", 1)                         \
    X(152, ERR_DRIVE_NOT_READY, "drive not ready", 1)

const uint16_t DOS_OK = 0;
#define DOS_CODE_CONSTANT(code, name, words, exits) const uint16_t name = code;
DOS_FAILURE_CODES(DOS_CODE_CONSTANT)
#undef DOS_CODE_CONSTANT
// A call that met a critical error (INT 24h, answered "fail") reports 150 plus the
// critical-error number: 150 write-protected, 152 drive not ready.
const uint16_t ERR_CRITICAL_BASE = 150;
static_assert(ERR_WRITE_PROTECTED == ERR_CRITICAL_BASE + 0 && ERR_DRIVE_NOT_READY == ERR_CRITICAL_BASE + 2,
              "the critical errors are 150 plus their number");

// The words of a failure code ("access denied"), for a closing line in words; only the
// host has one, so the DOS image holds none of them.
inline const char* FailureWords(uint16_t code) {
    switch (code) {
#define DOS_CODE_WORDS(code, name, words, exits) \
    case code:                                   \
        return words;
        DOS_FAILURE_CODES(DOS_CODE_WORDS)
#undef DOS_CODE_WORDS
        default:
            return "the operation failed";
    }
}

// --- Attribute bits of a directory entry -----------------------------------------
const uint8_t ATTR_READ_ONLY = 0x01;
const uint8_t ATTR_HIDDEN = 0x02;
const uint8_t ATTR_SYSTEM = 0x04;
const uint8_t ATTR_DIRECTORY = 0x10;
const uint8_t ATTR_ARCHIVE = 0x20;

// --- Open modes (INT 21h AH=3Dh, low three bits of AL) ---------------------------
const uint8_t DOS_READ = 0;
const uint8_t DOS_WRITE = 1;
const uint8_t DOS_READ_WRITE = 2;
const uint8_t DOS_ACCESS_MASK = 7;

// --- Handles of a program: 0-4 are the standard devices, the PSP's table holds 20 ---
const uint16_t FIRST_FILE_HANDLE = 5;
const uint16_t HANDLE_LIMIT = 20;

// --- Seek origins (INT 21h AH=42h, AL) ---------------------------------------------
const uint8_t DOS_SEEK_SET = 0;
const uint8_t DOS_SEEK_CUR = 1;
const uint8_t DOS_SEEK_END = 2;

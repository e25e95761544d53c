// The numbers of MS-DOS that the backend contract (machine.h) and the installer core's
// file services (files.h) share: failure codes, directory-entry attribute bits, and the
// open and seek modes of the handle calls. Defined here once; every backend and the
// shared layers use these names.
#pragma once
#include <stdint.h>

// --- Failure codes: DOS's own, then those of the runtime's checks ------------------
const uint16_t DOS_OK = 0;
const uint16_t ERR_INVALID_FUNCTION = 1;
const uint16_t ERR_FILE_NOT_FOUND = 2;
const uint16_t ERR_PATH_NOT_FOUND = 3;
const uint16_t ERR_TOO_MANY_OPEN = 4;
const uint16_t ERR_ACCESS_DENIED = 5;
const uint16_t ERR_INVALID_HANDLE = 6;
const uint16_t ERR_INVALID_ACCESS = 12;
const uint16_t ERR_INVALID_DRIVE = 15;
const uint16_t ERR_NO_MORE_FILES = 18;
const uint16_t ERR_FILE_EXISTS = 80;
const uint16_t ERR_SHORT_READ = 100;
const uint16_t ERR_SHORT_WRITE = 101;
// A call that met a critical error (INT 24h, answered "fail") reports 150 plus the
// critical-error number: 150 write-protected, 152 drive not ready.
const uint16_t ERR_CRITICAL_BASE = 150;
const uint16_t ERR_WRITE_PROTECTED = ERR_CRITICAL_BASE + 0;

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

// Key scripts: text, one burst of keys a line, read alike by the DOS harness and by the
// host's script stub. Characters stand
// for themselves but for these escapes:
//   \r Enter   \e Escape   \b Backspace   \t Tab   \\ a backslash   \s a space
//   \xHH the character HH   \kHH the extended key with scan code HH (character 0)
//   \B a Ctrl-Break
// Lines starting with "#" and empty lines are skipped; a line of just "\n" (the two
// characters) is an empty burst; a burst holds at most 64 keys, as the host's buffer.
// Key words are scan code << 8 | character; two words no key has stand for the rest:
// a Ctrl-Break in place of a key (the word the script front end takes for it too) and,
// in a parsed script, the end of a burst.
#pragma once
#include <stdint.h>

const uint16_t KEY_BREAK = 0xFFFF;
const uint16_t KEY_BURST_END = 0xFFFE;

// Parses one line's worth of escapes from text[0..count) into keys (no burst ends);
// returns the number of keys.
uint16_t ParseKeys(const uint8_t* text, uint16_t count, uint16_t* keys, uint16_t capacity);
// The whole script: each burst's keys followed by KEY_BURST_END; returns the length.
uint16_t ParseScript(const uint8_t* text, uint16_t count, uint16_t* keys, uint16_t capacity);

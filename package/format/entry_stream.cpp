// The walk through an extended index and the one pass over its payload. Names in one
// folder come in strictly ascending byte order (files by the name they install under),
// so a name equal to the last one of its folder is the only way two entries could meet:
// the walk keeps the last name of each open folder, and nothing more.
#include "package/format/entry_stream.h"
#include "platform/crc32.h"

void WalkBegin(TreeWalk& walk) {
    walk.Levels = 0;
    walk.LevelEnd[0] = 0;
    walk.Last[0][0] = 0;
}

// -1, 0 or 1 as name (length bytes) stands below, at or above the stored last name.
static int8_t CompareName(const uint8_t* name, uint8_t length, const uint8_t* last) {
    uint8_t held = last[0];
    for (uint8_t k = 0; k < length && k < held; k++)
        if (name[k] != last[1 + k]) return name[k] < last[1 + k] ? -1 : 1;
    return length == held ? 0 : length < held ? -1 : 1;
}

// The rule a name breaks against the last one of its folder, which it then becomes.
static uint8_t TakeName(TreeWalk& walk, uint8_t level, const uint8_t* name, uint8_t length, uint8_t file) {
    uint8_t* last = walk.Last[level];
    int8_t order = CompareName(name, length, last);
    if (order == 0 && last[0]) return walk.LastIsFile[level] == file ? RULE_DUPLICATE : RULE_FILE_AND_DIRECTORY;
    if (order < 0) return RULE_ORDER;
    last[0] = length;
    for (uint8_t k = 0; k < length; k++) last[1 + k] = name[k];
    walk.LastIsFile[level] = file;
    return 0;
}

uint8_t WalkEntry(TreeWalk& walk, const StreamHeader& h, uint8_t deepest) {
    uint8_t length = h.NameLength;
    if (length < 1 || length > sizeof h.Name) return RULE_NAME_LENGTH;
    if (h.Kind > KIND_DEFLATED) return RULE_KIND;
    if (h.Size < 0) return RULE_NEGATIVE_SIZE;
    if (h.DecodedSize < 0) return RULE_NEGATIVE_DECODED;
    if (h.Flags & ~(FLAG_EXECUTABLE | FLAG_AS_IS)) return RULE_FLAGS;
    const uint8_t* name = h.Name;
    if (h.Kind != KIND_DIRECTORY) {
        if (uint8_t rule = NameRule(name, length)) return rule;
        if (h.Level > walk.Levels) return RULE_PATH;
        walk.Levels = h.Level;
        // Compared by the name it installs under: a word-coded "_" stands as its "C".
        uint8_t installed[12];
        for (uint8_t k = 0; k < length; k++) installed[k] = name[k];
        installed[length - 1] = InstalledLast(name, length, h.Flags);
        return TakeName(walk, h.Level, installed, length, 1);
    }
    if (h.Size) return RULE_DIRECTORY_SIZE;
    if (h.Flags || h.Level) return RULE_FLAGS;
    if (length > deepest || length > MAX_FOLDER_PATH) return RULE_DEEPER;
    // Each level a sound 8.3 name (an empty one, a leading or trailing "\" included, is
    // not), all but the last the open folders' own.
    uint8_t levels = 0, start = 0;
    for (uint8_t k = 0; k <= length; k++) {
        if (k < length && name[k] != '\\') continue;
        if (uint8_t rule = NameRule(name + start, (uint8_t)(k - start))) return rule;
        if (k == length) break;
        levels++;
        if (levels > walk.Levels || walk.LevelEnd[levels] != k) return RULE_PATH;
        start = (uint8_t)(k + 1);
    }
    // The parent's path, without the "\" that follows it.
    for (uint8_t k = 0; k + 1 < start; k++)
        if (name[k] != walk.Path[k]) return RULE_PATH;
    if (uint8_t rule = TakeName(walk, levels, name + start, (uint8_t)(length - start), 0)) return rule;
    for (uint8_t k = 0; k < length; k++) walk.Path[k] = name[k];
    walk.Levels = (uint8_t)(levels + 1);
    walk.LevelEnd[walk.Levels] = length;
    walk.Last[walk.Levels][0] = 0;
    return 0;
}

void StreamBegin(StreamCheck& check, uint16_t count, uint8_t deepest) {
    check.Count = count;
    check.Deepest = deepest;
    check.Entries = 0;
    check.Gathered = 0;
    check.InBody = 0;
    check.BodyLeft = 0;
    check.Crc = 0;
    check.Payload = 0;
    check.Index = VERDICT_SOUND;
    check.BadBody = 0;
    check.FaultName[0] = 0;
    WalkBegin(check.Walk);
}

static void KeepName(StreamCheck& check) {
    const StreamHeader& h = CurrentHeader(check);
    check.FaultName[0] = h.NameLength;
    for (uint8_t k = 0; k < h.NameLength; k++) check.FaultName[1 + k] = h.Name[k];
}

bool HeaderCrcSound(const uint8_t* raw) {
    const StreamHeader& h = *reinterpret_cast<const StreamHeader*>(raw);
    uint8_t at = (uint8_t)(STREAM_FIXED_BYTES + h.NameLength);
    uint32_t held = (uint32_t)raw[at] | (uint32_t)raw[at + 1] << 8 | (uint32_t)raw[at + 2] << 16 |
                    (uint32_t)raw[at + 3] << 24;
    return FoldCrc(0, raw, at) == held;
}

// A body whose last byte has come: its CRC against the header's.
static void BodyDone(StreamCheck& check) {
    check.InBody = 0;
    check.Gathered = 0;
    if (check.Crc != CurrentHeader(check).BodyCrc && !check.BadBody) {
        check.BadBody = check.Entries;
        if (!check.Index) KeepName(check);
    }
}

// A header gathered whole: its CRC, its place and the walk's rules.
static void HeaderDone(StreamCheck& check) {
    const StreamHeader& h = CurrentHeader(check);
    uint16_t number = (uint16_t)(check.Entries + 1);
    uint8_t rule = 0;
    if (!HeaderCrcSound(check.Raw)) {
        check.Index = MakeVerdict(FAULT_HEADER_CRC, number);
        check.FaultName[0] = 0;  // a damaged header's name is not told
        return;
    }
    if (h.Number != number) rule = RULE_NUMBER;
    if (!rule) rule = WalkEntry(check.Walk, h, check.Deepest);
    if (rule) {
        check.Index = MakeVerdict(rule, number);
        KeepName(check);
        return;
    }
    check.Entries = number;
    check.InBody = 1;
    check.BodyLeft = h.Size;
    check.Crc = 0;
    if (!h.Size) BodyDone(check);
}

void StreamFeed(StreamCheck& check, const uint8_t* bytes, uint32_t n) {
    while (n && !check.Index && (check.InBody || check.Entries < check.Count)) {
        uint32_t take;
        if (check.InBody) {
            take = (uint32_t)check.BodyLeft < n ? (uint32_t)check.BodyLeft : n;
            if (take > 0x4000) take = 0x4000;  // one fold fits every backend's count
            check.Crc = FoldCrc(check.Crc, bytes, (CopyCount)take);
            check.BodyLeft -= (int32_t)take;
        } else {
            uint8_t need = check.Gathered < STREAM_FIXED_BYTES ? STREAM_FIXED_BYTES : HeaderBytes(CurrentHeader(check));
            take = (uint32_t)(need - check.Gathered);
            if (take > n) take = n;
            for (uint32_t k = 0; k < take; k++) check.Raw[check.Gathered++] = bytes[k];
        }
        bytes += take;
        n -= take;
        check.Payload += take;
        if (check.InBody) {
            if (!check.BodyLeft) BodyDone(check);
            continue;
        }
        if (check.Gathered == STREAM_FIXED_BYTES) {
            uint8_t length = CurrentHeader(check).NameLength;
            if (length < 1 || length > sizeof(StreamHeader::Name)) {
                check.Index = MakeVerdict(RULE_NAME_LENGTH, (uint16_t)(check.Entries + 1));
                check.FaultName[0] = 0;
                return;
            }
        }
        if (check.Gathered > STREAM_FIXED_BYTES && check.Gathered == HeaderBytes(CurrentHeader(check))) HeaderDone(check);
    }
}

Verdict StreamEnd(StreamCheck& check) {
    if (!check.Index && (check.InBody || check.Entries < check.Count)) {
        // The entry cut: the one whose body runs on, else the one whose header was due.
        check.Index = MakeVerdict(RULE_BEYOND_PAYLOAD, (uint16_t)(check.Entries + !check.InBody));
        if (check.InBody) KeepName(check);
        else check.FaultName[0] = 0;
    }
    return check.Index;
}

// The line editor as the destination prompt uses it: the screen layout's input field, fill
// 176 in 47h, text in 4Fh, up to 255 characters. One row per case: preloaded text, key
// bursts, echo, limit, and the result, the cursor and the cells it leaves. A limit equal
// to the field's length keeps the rules of a field that takes no more than it shows.
#include "installer_fixture.h"
#include "ui/line_editor.h"

namespace {

// The cases are written for the prompt's field: 43 cells on row 8 that end at column 79.
static_assert(FIELD_LENGTH == 43 && FIELD_ROW == 8 && FIELD_COLUMN + FIELD_LENGTH == 80);

// '\x80' in a key string stands for an extended key (cursor up).
std::vector<uint16_t> Keys(const std::string& keys) {
    std::vector<uint16_t> words;
    for (unsigned char c : keys) words.push_back(c == 0x80 ? ScriptExtended(0x48) : ScriptChar(c));
    return words;
}

struct EditCase {
    const char* name;
    std::string preload;
    std::vector<std::string> bursts;
    uint8_t echo;
    std::string result;
    int cursorColumn;     // 1-based
    int cursorRow;
    std::string field;    // the field's row from its first column to 80; '.' is the fill 176
    std::string left = "  ";  // the field's row, columns 1-2, where type-ahead after Enter lands
    int16_t limit = 255;
};
// Its name in GoogleTest's output, instead of the case's raw bytes.
[[maybe_unused]] static void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

std::string X(int n, char c = 'x') { return std::string(n, c); }
std::string Fill(int n) { return std::string(n, '.'); }
// n characters that differ from their neighbours, so a scrolled field shows which ones.
std::string P(int n) {
    std::string text;
    for (int k = 0; k < n; k++) text += (char)('A' + k % 26);
    return text;
}
std::string Tail(const std::string& text) { return text.substr(text.size() - FIELD_LENGTH); }

class LineEditorTest : public InstallerTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(LineEditorTest, Edits) {
    const EditCase& c = GetParam();
    // The key buffer holds 64 keys; a longer burst goes in as several.
    for (const std::string& burst : c.bursts)
        for (size_t at = 0; at < burst.size(); at += 60) ScriptAddBurst(Keys(burst.substr(at, 60)));
    Text text = T(c.preload);
    EditField(FIELD_COLUMN, FIELD_ROW, FIELD_LENGTH, c.limit, 7, 15, 4, 176, c.echo, text);
    EXPECT_EQ(S(text), c.result);
    EXPECT_EQ(Row(FIELD_ROW + 1), std::string(80, ' '));  // nothing reaches the row below
    ScriptSnapshot now = ScriptSnapshotNow();
    EXPECT_EQ(now.CursorColumn + 1, c.cursorColumn);
    EXPECT_EQ(now.CursorRow + 1, c.cursorRow);
    auto shown = [](std::string cells) {
        for (char& ch : cells) if ((unsigned char)ch == 176) ch = '.';
        return cells;
    };
    EXPECT_EQ(shown(Row(FIELD_ROW, FIELD_COLUMN, 80)), c.field);
    EXPECT_EQ(shown(Row(FIELD_ROW, 1, 2)), c.left);
    EXPECT_EQ(TextAttr, 0x4F);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineEditorTest,
    ::testing::Values(
        EditCase{"EmptyEnter", "", {"\r"}, 1, "", 1, 8, Fill(43) + " "},
        EditCase{"BackspaceAtEmpty", "", {"\b", "\r"}, 1, "", 1, 8, Fill(43) + " "},
        EditCase{"Typed", "", {"abc", "\r"}, 1, "abc", 1, 8, "abc" + Fill(40) + " "},
        EditCase{"TypedLongerThanField", "", {P(50), "\r"}, 1, P(50), 1, 8, Tail(P(50)) + " "},
        EditCase{"LongBackspacedIntoTheField", "", {P(45) + "\b\b\b", "\r"}, 1, P(42), 1, 8,
                 P(42) + ". "},
        EditCase{"LongBackspacedToTheFieldLength", "", {P(45) + "\b\b", "\r"}, 1, P(43), 1, 8,
                 P(43) + " "},
        // At the limit the field is full: the key behind it and the Enter are not drawn.
        EditCase{"TypedPastTheLimit", "", {P(256) + "!", "\r"}, 1, P(255), 80, 8,
                 Tail(P(255)) + " "},
        EditCase{"LimitBackspaceRightAfterFull", "", {P(255) + "\b!", "\r"}, 1,
                 P(254) + "!", 80, 8, Tail(P(254) + "!") + " "},
        EditCase{"MaskedLong", "", {P(47), "\r"}, 0, P(47), 1, 8, X(43, '\xfe') + " "},
        EditCase{"PreloadLongerThanField", P(60), {"zz\r"}, 1, P(60) + "zz", 1, 8,
                 Tail(P(60) + "zz") + " "},
        EditCase{"PreloadOfTheLimit", P(255), {"z\r"}, 1, P(255), 80, 8, Tail(P(255)) + " "},
        EditCase{"PreloadLongBackspaced", P(100), {std::string(58, '\b') + "z\r"}, 1,
                 P(42) + "z", 1, 8, P(42) + "z "},
        // With the limit at the field's length, the field takes exactly its length.
        EditCase{"PastLength", "", {X(45), "\r"}, 1, X(43), 80, 8, X(43) + " ", "  ", 43},
        EditCase{"BackspaceRightAfterFull", "", {X(43) + "\by", "\r"}, 1, X(42) + "y", 80, 8,
                 X(42) + "y ", "  ", 43},
        // After an extra key the flag is clear: one Backspace leaves it clear.
        EditCase{"FullThenExtraThenBackspace", "", {X(43) + "Z\by\r"}, 1, X(42), 79, 8,
                 X(42) + ". ", "  ", 43},
        EditCase{"FullThenExtraThenTwoBackspaces", "", {X(43) + "Z\b\by\r"}, 1,
                 X(41) + "y", 1, 8, X(41) + "y. ", "  ", 43},
        EditCase{"PreloadFullTypeFirst", X(43, 'p'), {"q\r"}, 1, X(43, 'p'), 80, 8,
                 X(43, 'p') + " ", "  ", 43},
        EditCase{"PreloadFullBackspaceFirst", X(43, 'p'), {"\bq\r"}, 1, X(42, 'p') + "q", 80,
                 8, X(42, 'p') + "q ", "  ", 43},
        EditCase{"PreloadOneShort", X(42, 'p'), {"q\r"}, 1, X(42, 'p') + "q", 80, 8,
                 X(42, 'p') + "q ", "  ", 43},
        EditCase{"PreloadFullTypedOnLimitless", X(43, 'p'), {"q\r"}, 1, X(43, 'p') + "q", 1, 8,
                 X(42, 'p') + "q "},
        EditCase{"Masked", "", {"ab", "\rcd"}, 0, "ab", 3, 8, "\xfe\xfe" + Fill(41) + " ", "cd"},
        EditCase{"TypeAheadAfterEnter", "", {"ab\rcd"}, 1, "ab", 3, 8, "ab" + Fill(41) + " ",
                 "cd"},
        EditCase{"TypeAheadBackspacedToEnter", "", {"ab\rcd\b\b\b"}, 1, "ab", 1, 8,
                 "ab" + Fill(41) + " ", ".."},
        EditCase{"ExtendedKeyIgnored", "", {"a\x80" "b", "\r"}, 1, "ab", 1, 8,
                 "ab" + Fill(41) + " "},
        EditCase{"BellIsCounted", "", {"a\x07" "b", "\r"}, 1, "a\x07" "b", 1, 8,
                 "ab" + Fill(41) + " "}),
    [](const auto& info) { return std::string(info.param.name); });

// Row 9 is fixed by the masked case's opposite: a line feed moves the cursor down and
// the next character lands there, out of step with the slots.
TEST_F(InstallerTest, LineFeedMovesTheCursorDown) {
    ScriptAddBurst(Keys("a\nb"));
    ScriptAddBurst(Keys("\r"));
    Text text = T("");
    EditField(FIELD_COLUMN, FIELD_ROW, FIELD_LENGTH, 255, 7, 15, 4, 176, 1, text);
    EXPECT_EQ(S(text), "a\nb");
    EXPECT_EQ(Char(FIELD_COLUMN, FIELD_ROW), 'a');
    EXPECT_EQ(Char(FIELD_COLUMN + 1, FIELD_ROW + 1), 'b');
    EXPECT_EQ(Attr(FIELD_COLUMN + 1, FIELD_ROW + 1), 0x4F);
}

TEST_F(InstallerTest, MaskDrawsInTextColourAndRingsNoBell) {
    ScriptAddBurst(Keys("k\x07"));
    ScriptAddBurst(Keys("\r"));
    Text text = T("");
    EditField(FIELD_COLUMN, FIELD_ROW, FIELD_LENGTH, 255, 7, 15, 4, 176, 0, text);
    EXPECT_EQ(S(text), "k\x07");
    EXPECT_EQ(Char(FIELD_COLUMN, FIELD_ROW), 254);
    EXPECT_EQ(Char(FIELD_COLUMN + 1, FIELD_ROW), 254);
    EXPECT_EQ(Attr(FIELD_COLUMN, FIELD_ROW), 0x4F);
    EXPECT_EQ(Attr(FIELD_COLUMN + 2, FIELD_ROW), 0x47);
    EXPECT_EQ(ScriptBells(), 0u);
}

}  // namespace

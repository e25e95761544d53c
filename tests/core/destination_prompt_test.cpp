// The destination prompt's loop on the host: what it accepts, what it asks again for,
// the reason a refusal shows in the log window and the typed text it brings back into
// the field. (DOS brings back the expanded text without a word: the DOS runs and the
// DOS/host trace comparison cover it.)
#include "installer/destination_prompt.h"
#include "installer/sequence.h"
#include "installer_fixture.h"
#include "ui/screen_layout.h"

#include <stdlib.h>
#include <sys/stat.h>

namespace {

class PromptTest : public InstallerTest {
protected:
    void SetUp() override {
        InstallerTest::SetUp();
        fs::create_directories(Host("WORK/OLD"));
        WriteHostFile("WORK/FILE.TXT", "a file");
        ASSERT_TRUE(ScriptSetCurrentDir("C:\\WORK"));
        Destination.Length = 0;
    }
    // Each attempt is one burst: its text and Enter. Returns the field's text (fill
    // removed) at each key read that starts an attempt.
    std::vector<std::string> Ask(const std::vector<std::string>& attempts) {
        // The key buffer holds 64 keys; a long attempt goes in as several bursts.
        for (auto& a : attempts) {
            std::string keys = a + "\r";
            for (size_t at = 0; at < keys.size(); at += 60) ScriptAddText(keys.substr(at, 60));
        }
        EXPECT_EQ(ScriptRun([] { AskDestination(); }), -1);
        std::vector<std::string> fields;
        size_t read = 0;
        for (auto& a : attempts) {
            const ScriptSnapshot& shot = ScriptSnapshots().at(read);
            std::string field;
            for (int c = FIELD_COLUMN - 1; c < FIELD_COLUMN - 1 + FIELD_LENGTH; c++) {
                uint8_t ch = shot.Character(c, FIELD_ROW - 1);
                if (ch != 176) field += (char)ch;
            }
            fields.push_back(field);
            read += a.size() + 1;
        }
        return fields;
    }
    // The log window's text at the key read that starts attempt number attempt (from 0)
    // of attempts, its rows run together and trailing blanks removed.
    std::string Reason(const std::vector<std::string>& attempts, size_t attempt) {
        size_t read = 0;
        for (size_t k = 0; k < attempt; k++) read += attempts[k].size() + 1;
        const ScriptSnapshot& shot = ScriptSnapshots().at(read);
        std::string text;
        for (int r = 0; r < LOG_LINES; r++)
            for (int c = LOG_COLUMN - 1; c < LOG_COLUMN - 1 + LOG_WIDTH; c++)
                text += (char)shot.Character(c, LOG_FIRST_ROW - 1 + r);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
};

TEST_F(PromptTest, EmptyInputAcceptsTheCurrentDirectory) {
    Ask({""});
    EXPECT_EQ(S(Destination), "C:\\WORK");
    EXPECT_EQ(ScriptSnapshotNow().CursorStart, 0x20);  // hidden again
}

TEST_F(PromptTest, RelativeNameIsMadeOneLevelDeep) {
    Ask({"new"});
    EXPECT_EQ(S(Destination), "C:\\WORK\\NEW");
    EXPECT_TRUE(fs::is_directory(Host("WORK/NEW")));
}

TEST_F(PromptTest, ExistingDirectoryIsAcceptedWithoutMakingIt) {
    Ask({"c:\\work\\old\\"});
    EXPECT_EQ(S(Destination), "C:\\WORK\\OLD");
}

TEST_F(PromptTest, RefusalsTellWhyAndKeepTheTypedText) {
    struct { std::string input; std::string reason; } cases[] = {
        {"file.txt", "/WORK/FILE.TXT is a file"},                 // an ordinary file
        {"file.txt\\below\\x", "/WORK/FILE.TXT is a file"},     // a file on the way
        {"q:\\x", "cannot make Q:\\X: no such drive"},            // missing drive
        {"*.txt", "cannot make /WORK/*.TXT: a name with * or ?"},  // wildcards
    };
    for (auto& c : cases) {
        ScriptReset(drive.string());
        ASSERT_TRUE(ScriptSetCurrentDir("C:\\WORK"));
        Destination.Length = 0;
        // The second attempt takes the whole preloaded text back and gives "done".
        std::vector<std::string> attempts = {c.input, std::string(c.input.size(), '\b') + "done"};
        std::vector<std::string> fields = Ask(attempts);
        EXPECT_EQ(fields[1], c.input);
        EXPECT_EQ(Reason(attempts, 0), "") << "empty at the prompt";
        EXPECT_EQ(Reason(attempts, 1), c.reason) << c.input;
        EXPECT_EQ(S(Destination), "C:\\WORK\\DONE") << c.input;
        EXPECT_EQ(ScriptSnapshotNow().Character(LOG_COLUMN - 1, LOG_FIRST_ROW - 1), ' ')
            << "the reason cleared once a destination is taken";
    }
    EXPECT_FALSE(fs::exists(Host("WORK/FILE.TXT/BELOW")));
}

TEST_F(PromptTest, MissingParentsAreMadeLevelByLevel) {
    Ask({"gone\\deeper\\deepest"});
    EXPECT_EQ(S(Destination), "C:\\WORK\\GONE\\DEEPER\\DEEPEST");
    EXPECT_TRUE(fs::is_directory(Host("WORK/GONE/DEEPER/DEEPEST")));
}

TEST_F(PromptTest, TildeIsTheHomeFolderOnDriveC) {
    const char* saved = getenv("HOME");
    std::string home = saved ? saved : "";
    setenv("HOME", Host("WORK/OLD").c_str(), 1);
    Ask({"~/games"});
    EXPECT_EQ(S(Destination), "C:\\WORK\\OLD\\GAMES");
    EXPECT_TRUE(fs::is_directory(Host("WORK/OLD/GAMES")));
    // A home folder outside drive C: leaves "~" an ordinary name.
    setenv("HOME", "/nowhere-on-drive-c", 1);
    ScriptReset(drive.string());
    FilesLayerReset();
    ASSERT_TRUE(ScriptSetCurrentDir("C:\\WORK"));
    Destination.Length = 0;
    Ask({"~"});
    EXPECT_EQ(S(Destination), "C:\\WORK\\~");
    if (saved) setenv("HOME", home.c_str(), 1); else unsetenv("HOME");
}

TEST_F(PromptTest, SlashesSeparateComponents) {
    Ask({"/work/old/../new/"});
    EXPECT_EQ(S(Destination), "C:\\WORK\\NEW");
    EXPECT_TRUE(fs::is_directory(Host("WORK/NEW")));
}

// The field scrolls: a destination longer than its 43 cells is typed whole, and one that
// comes back refused stays inside row 8.
TEST_F(PromptTest, LongDestinationsAreKeptWhole) {
    std::string name(90, 'L');
    Ask({"old\\" + name});
    EXPECT_EQ(S(Destination), "C:\\WORK\\OLD\\" + name);
    EXPECT_TRUE(fs::is_directory(Host("WORK/OLD/" + name)));

    ScriptReset(drive.string());
    ASSERT_TRUE(ScriptSetCurrentDir("C:\\WORK"));
    Destination.Length = 0;
    std::string refused = "file.txt\\" + name;
    std::vector<std::string> fields = Ask({refused, std::string(refused.size(), '\b') + "x"});
    EXPECT_EQ(fields[1], refused.substr(refused.size() - 43));
    const ScriptSnapshot& second = ScriptSnapshots().at(refused.size() + 1);
    for (int c = 0; c < 80; c++) EXPECT_EQ(second.Character(c, 8), ' ') << "row 9";
    EXPECT_EQ(second.CursorColumn, 79);
    EXPECT_EQ(second.CursorRow, 7);
    EXPECT_EQ(S(Destination), "C:\\WORK\\X");
}

// Typed text whose expansion would pass 255 characters comes back as it was typed.
TEST_F(PromptTest, AnExpansionTooLongIsAskedAgainAsTyped) {
    std::string typed = "deep\\" + std::string(240, 'n') + "\\tail1";  // "C:\\WORK\\" and 251
    std::vector<std::string> fields = Ask({typed, std::string(typed.size(), '\b') + "old"});
    EXPECT_EQ(fields[1], typed.substr(typed.size() - 43));
    EXPECT_EQ(S(Destination), "C:\\WORK\\OLD");
    EXPECT_FALSE(fs::exists(Host("WORK/DEEP")));
}

TEST_F(PromptTest, DriveRootIsAccepted) {
    Ask({"c:\\"});
    EXPECT_EQ(S(Destination), "C:\\");
    ASSERT_TRUE(ScriptSetCurrentDir("C:\\"));
    Destination.Length = 0;
    Ask({""});  // empty input in the root
    EXPECT_EQ(S(Destination), "C:\\");
}

TEST_F(PromptTest, AWriteProtectedDiskIsAskedAgain) {
    ScriptFault(CALL_MAKE_DIR, 1, 150);
    std::vector<std::string> attempts = {"new", std::string(3, '\b') + "old"};
    std::vector<std::string> fields = Ask(attempts);
    EXPECT_EQ(fields[1], "new");
    EXPECT_EQ(Reason(attempts, 1), "cannot make /WORK/NEW: read-only file system");
    EXPECT_EQ(S(Destination), "C:\\WORK\\OLD");
    EXPECT_FALSE(fs::exists(Host("WORK/NEW")));
}

}  // namespace

// The destination prompt's loop: what it accepts, what it asks again for, and the
// expanded text a refused input brings back into the field.
#include "installer/destination_prompt.h"
#include "installer/sequence.h"
#include "installer_fixture.h"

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

TEST_F(PromptTest, RefusalsComeBackExpanded) {
    struct { std::string input; std::string expanded; } cases[] = {
        {"gone\\deeper", "C:\\WORK\\GONE\\DEEPER"},  // missing parent
        {"q:\\x", "Q:\\X"},                          // missing drive
        {"file.txt", "C:\\WORK\\FILE.TXT"},          // an ordinary file
        {"*.txt", "C:\\WORK\\*.TXT"},                // wildcards
        {"..\\work\\.\\old\\x\\y", "C:\\WORK\\OLD\\X\\Y"},
    };
    for (auto& c : cases) {
        ScriptReset(drive.string());
        ASSERT_TRUE(ScriptSetCurrentDir("C:\\WORK"));
        Destination.Length = 0;
        // The second attempt takes the whole preloaded text back and gives "done".
        std::string erase(c.expanded.size(), '\b');
        std::vector<std::string> fields = Ask({c.input, erase + "done"});
        EXPECT_EQ(fields[1], c.expanded) << c.input;
        EXPECT_EQ(S(Destination), "C:\\WORK\\DONE") << c.input;
    }
    EXPECT_FALSE(fs::exists(Host("WORK/GONE")));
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
    std::string refused = "C:\\WORK\\GONE\\" + name;
    std::vector<std::string> fields = Ask({"gone\\" + name, std::string(95, '\b') + "x"});
    EXPECT_EQ(fields[1], refused.substr(refused.size() - 43));
    const ScriptSnapshot& second = ScriptSnapshots().at(name.size() + 6);
    for (int c = 0; c < 80; c++) EXPECT_EQ(second.Character(c, 8), ' ') << "row 9";
    EXPECT_EQ(second.CursorColumn, 79);
    EXPECT_EQ(second.CursorRow, 7);
    EXPECT_EQ(S(Destination), "C:\\WORK\\X");  // 103 characters, 95 taken back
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
    std::vector<std::string> fields = Ask({"new", std::string(11, '\b') + "old"});
    EXPECT_EQ(fields[1], "C:\\WORK\\NEW");
    EXPECT_EQ(S(Destination), "C:\\WORK\\OLD");
    EXPECT_FALSE(fs::exists(Host("WORK/NEW")));
}

}  // namespace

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
        for (auto& a : attempts) ScriptAddText(a + "\r");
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
        FilesLayerReset();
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

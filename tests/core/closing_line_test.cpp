// The host's closing line after a failure takes its words from the one list of failure
// codes (platform/dos_codes.h), 152 included; a code the list does not name still gets
// words.
#include <gtest/gtest.h>

#include <string>

#include "installer/host/command_line.h"
#include "installer/host/unattended.h"

namespace {

struct ClosingCase {
    uint8_t Code;
    const char* Line;
};

const ClosingCase CLOSING_CASES[] = {
    {152, "relinst: cannot create /d/x.dat: drive not ready (Runtime error 152 at 0003:0060)\n"},
    {150, "relinst: cannot create /d/x.dat: write-protected (Runtime error 150 at 0003:0060)\n"},
    {80, "relinst: cannot create /d/x.dat: all ten temporary names are taken (Runtime error 080 at 0003:0060)\n"},
    {162, "relinst: cannot create /d/x.dat: the operation failed (Runtime error 162 at 0003:0060)\n"},
};

TEST(ClosingLine, AFailureInTheWordsOfTheOneList) {
    for (const ClosingCase& c : CLOSING_CASES) {
        Following = RunFollowing{};
        Following.Mode = MODE_INSTALL;
        Page page;
        std::string report = "Runtime error " + std::string(c.Code < 100 ? "0" : "") + std::to_string(c.Code) +
                             " at 0003:0060";
        ASSERT_TRUE(ClosingLine(page, c.Code, "create", "/d/x.dat", report.c_str())) << int(c.Code);
        EXPECT_EQ(std::string(page.Chars, page.Length), c.Line);
    }
}

}  // namespace

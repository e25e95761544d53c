// A fresh script machine per test, with drive C: in a temporary folder that is removed
// afterwards, and small helpers for texts, files and cells.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "common/fixture.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "script/script_backend.h"

class ScriptTest : public ::testing::Test {
protected:
    std::string Root;  // the host folder of drive C:

    void SetUp() override {
        Root = MakeScratchFolder("relinst-host").string();
        ASSERT_FALSE(Root.empty());
        ScriptReset(Root);
    }

    void TearDown() override { RemoveScratchFolder(Root); }

    std::string Host(const std::string& relative) const { return Root + "/" + relative; }

    void Write(const std::string& relative, const std::string& bytes) const {
        WriteWholeFile(Host(relative), bytes);
    }

    std::string Read(const std::string& relative) const { return ReadWholeFile(Host(relative)); }

    bool Exists(const std::string& relative) const {
        struct stat info;
        return stat(Host(relative).c_str(), &info) == 0;
    }

    void MakeHostDir(const std::string& relative) const {
        ASSERT_EQ(mkdir(Host(relative).c_str(), 0777), 0) << relative;
    }

    void MakeReadOnly(const std::string& relative) const {
        ASSERT_EQ(chmod(Host(relative).c_str(), 0444), 0);
    }

    static uint8_t CharAt(int column, int row) {  // 1-based, as the console counts
        return (uint8_t)MachineReadCell((uint16_t)((row - 1) * 80 + column - 1));
    }
    static uint8_t AttrAt(int column, int row) {
        return (uint8_t)(MachineReadCell((uint16_t)((row - 1) * 80 + column - 1)) >> 8);
    }
    static std::string RowText(int row, int from, int length) {
        std::string s;
        for (int c = from; c < from + length; c++) s += (char)CharAt(c, row);
        return s;
    }
};

// A fresh script machine per test, with drive C: in a temporary folder that is removed
// afterwards, and small helpers for texts, files and cells.
#pragma once
#include <ftw.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "script/script_backend.h"

inline Text T(const std::string& s) {
    Text t;
    t.Length = (uint8_t)s.size();
    memcpy(t.Chars, s.data(), s.size());
    return t;
}

inline std::string S(const Text& t) { return std::string((const char*)t.Chars, t.Length); }

class ScriptTest : public ::testing::Test {
protected:
    std::string Root;  // the host folder of drive C:

    void SetUp() override {
        char pattern[] = "/tmp/relinst-host-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Root = pattern;
        ScriptReset(Root);
    }

    void TearDown() override {
        // Read-only files and folders must not stop the clean-up.
        nftw(Root.c_str(), [](const char* path, const struct stat*, int, struct FTW*) {
            chmod(path, 0700);
            return 0;
        }, 16, FTW_PHYS);
        nftw(Root.c_str(), [](const char* path, const struct stat*, int, struct FTW*) {
            return remove(path);
        }, 16, FTW_DEPTH | FTW_PHYS);
    }

    std::string Host(const std::string& relative) const { return Root + "/" + relative; }

    void Write(const std::string& relative, const std::string& bytes) const {
        std::ofstream out(Host(relative), std::ios::binary);
        out << bytes;
    }

    std::string Read(const std::string& relative) const {
        std::ifstream in(Host(relative), std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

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

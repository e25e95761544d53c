// A fresh script machine for each test of the installer core: drive C: in a temporary
// folder, the package data block restored after the test, and helpers to read the
// screen and build key scripts.
#pragma once
#include <algorithm>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/fixture.h"
#include "package/package_block.h"
#include "platform/layer_reset.h"
#include "platform/console.h"
#include "platform/files.h"
#include "script/script_backend.h"
#include "ui/screen_layout.h"
#include "ui/text_helpers.h"

namespace fs = std::filesystem;

class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memcpy(&savedBlock, &PackageBlock(), sizeof savedBlock);
        drive = MakeScratchFolder("relinst-test");
        ScriptReset(drive.string());  // every layer of the core as at program start
        ConsoleInit();
    }
    void TearDown() override {
        std::memcpy(&Block(), &savedBlock, sizeof savedBlock);
        RemoveScratchFolder(drive);
    }

    static PackageData& Block() { return const_cast<PackageData&>(PackageBlock()); }

    // The index of a test package: names with sizes, size -1 for a directory.
    static void SetIndex(const std::vector<std::pair<std::string, int32_t>>& entries) {
        PackageData& block = Block();
        std::memset(block.FileIndex, 0, sizeof block.FileIndex);
        std::memset(block.DecodedSize, 0, sizeof block.DecodedSize);
        block.EntryCount = (uint8_t)entries.size();
        int32_t offset = 0;
        for (size_t i = 0; i < entries.size(); i++) {
            IndexEntry& e = block.FileIndex[i];
            e.NameLength = (uint8_t)entries[i].first.size();
            std::memcpy(e.Name, entries[i].first.data(), entries[i].first.size());
            e.Kind = entries[i].second < 0 ? KIND_DIRECTORY : KIND_FILE;
            e.Size = entries[i].second < 0 ? 0 : entries[i].second;
            e.Offset = e.Kind == KIND_FILE ? offset : 0;
            offset = (int32_t)((uint32_t)offset + (uint32_t)e.Size);  // sizes near 2^31 wrap here, not in the installer
        }
    }

    // CRC-32 bit by bit, independent of the installer's FoldCrc.
    static uint32_t Crc(const std::string& bytes, uint32_t crc = 0) {
        crc = ~crc;
        for (unsigned char c : bytes) {
            crc ^= c;
            for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
        return ~crc;
    }
    // An image of length bytes (at least 4) whose CRC-32 is IMAGE_CRC: filler, then four
    // balance bytes found by walking the CRC register back from the wanted value.
    static std::string SoundImage(size_t length) {
        std::string image(length - 4, 'S');
        auto table = [](uint32_t n) {
            for (int k = 0; k < 8; k++) n = (n & 1) ? (n >> 1) ^ 0xEDB88320u : n >> 1;
            return n;
        };
        uint32_t wanted = ~IMAGE_CRC;
        for (int step = 0; step < 4; step++)
            for (uint32_t i = 0; i < 256; i++)
                if ((table(i) >> 24) == (wanted >> 24)) {
                    wanted = ((wanted ^ table(i)) << 8) | i;
                    break;
                }
        uint32_t balance = wanted ^ ~Crc(image);
        for (int k = 0; k < 4; k++) image += (char)(balance >> (8 * k));
        return image;
    }
    // The index's body CRCs for payload (the bodies in index order).
    static void SealBodies(const std::string& payload) {
        PackageData& block = Block();
        size_t at = 0;
        for (int n = 0; n < block.EntryCount; n++) {
            IndexEntry& e = block.FileIndex[n];
            block.BodyCrc[n] = 0;
            if (e.Kind != KIND_FILE) continue;
            block.BodyCrc[n] = at < payload.size() ? Crc(payload.substr(at, (size_t)e.Size)) : 0;
            at += (size_t)e.Size;
        }
    }
    // C:\PKG.EXE as a sound package of the current index: an image of imageLength bytes,
    // then payload, the body CRCs sealed; the block's payload offset follows.
    void WriteProgram(const std::string& payload, size_t imageLength = 300) {
        SealBodies(payload);
        Block().PayloadOffset = (int32_t)imageLength;
        WriteHostFile("PKG.EXE", SoundImage(imageLength) + payload);
        ScriptSetProgramPath("C:\\PKG.EXE");
    }
    // The temporary payload as ExtractPayload leaves it: bytes in relative (a path below
    // C:), its full DOS path kept for the installation and the clean-up.
    void WriteTempPayload(const std::string& relative, const std::string& bytes) {
        WriteHostFile(relative, bytes);
        std::string dos = "C:\\" + relative;
        for (char& c : dos)
            if (c == '/') c = '\\';
        SetText(TempFilePath, dos.c_str());
    }

    fs::path Host(const std::string& relative) const { return drive / relative; }
    void WriteHostFile(const std::string& relative, const std::string& bytes) const {
        WriteWholeFile(Host(relative), bytes);
    }
    std::string ReadHostFile(const std::string& relative) const {
        return ReadWholeFile(Host(relative));
    }
    // The names in a host folder, sorted, hidden ones (an unfinished file's) included.
    std::vector<std::string> HostNames(const std::string& relative) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Host(relative)))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Characters of row (1-based) from column first to last (1-based, inclusive).
    static std::string Row(int row, int first = 1, int last = 80) {
        ScriptSnapshot now = ScriptSnapshotNow();
        std::string text;
        for (int c = first; c <= last; c++) text += (char)now.Character(c - 1, row - 1);
        return text;
    }
    static uint8_t Attr(int column, int row) {
        return ScriptSnapshotNow().Attribute(column - 1, row - 1);
    }
    static uint8_t Char(int column, int row) {
        return ScriptSnapshotNow().Character(column - 1, row - 1);
    }
    // The attribute of a stage's bullet, in a snapshot or on the screen now.
    static uint8_t MarkAttr(const ScriptSnapshot& shot, Stage stage) {
        return shot.Attribute(STAGE_COLUMN[stage] - 1, STAGE_ROW[stage] - 1);
    }
    static uint8_t MarkAttr(Stage stage) { return MarkAttr(ScriptSnapshotNow(), stage); }
    // Line k (from 0) of the log window, all its cells.
    static std::string LogRow(int k) {
        return Row(LOG_FIRST_ROW + k, LOG_COLUMN, LOG_COLUMN + LOG_WIDTH - 1);
    }

    fs::path drive;
    PackageData savedBlock;
};

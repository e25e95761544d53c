// Package facts and the build summary, worded for a person.
#include "report.h"

#include <cstring>
#include <vector>

#include "default_picture.h"

namespace relpack {

// Words package facts and build tallies for a person, without touching a file itself. FactsOf
// takes the facts from the file's bytes and its data block; FactLines and FactPhrase then word
// that same struct, the first as labelled lines with plain digits, the second as a phrase with
// grouped ones. BuildSummary works apart from them, on a BuildResult. Grouped puts a comma before
// a digit when the number of digits left divides by three.
std::string Grouped(uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

PackageFacts FactsOf(const uint8_t* file, size_t size, const PackageData& block) {
    PackageFacts facts;
    facts.kind = KindOf(file, size);
    // A negative offset counts as an image of 0 bytes; cast straight to uint64_t it would become a
    // huge number.
    facts.image = block.PayloadOffset < 0 ? 0 : uint64_t(block.PayloadOffset);
    const Screen& standard = DefaultPicture();
    facts.defaultPicture = std::memcmp(block.BackgroundScreen, standard.data(), standard.size()) == 0;
    return facts;
}

std::string FactLines(const PackageFacts& facts) {
    std::string packed = facts.unpacked ? " packed, " + std::to_string(facts.unpacked) + " unpacked" : "";
    return "target          " + KindLabel(facts.kind) + "\n" +
           "image           " + std::to_string(facts.image) + " bytes" + packed + "\n" +
           "picture         " + (facts.defaultPicture ? "default" : "custom") + "\n";
}

std::string FactPhrase(const PackageFacts& facts) {
    std::string packed = facts.unpacked ? " packed from " + Grouped(facts.unpacked) : "";
    return KindLabel(facts.kind) + ", image " + Grouped(facts.image) + " bytes" + packed + ", " +
           (facts.defaultPicture ? "default" : "custom") + " picture";
}

std::string BuildSummary(const std::string& output, const BuildResult& r) {
    std::string line = "wrote " + output + ": " + KindTarget(r.kind) + ", " + std::to_string(r.entries) +
                       " entries, " + Grouped(r.unpacked) + " payload bytes";
    // Equal sizes skip this, so an empty payload (0 and 0) does not divide by zero. The percentage
    // is cut down, not rounded: 2 bytes of 3 give 66.
    if (r.payload != r.unpacked)
        line += " deflated to " + Grouped(r.payload) + " (" + std::to_string(r.payload * 100 / r.unpacked) + "%)";
    line += ", " + Grouped(r.size) + " bytes";
    std::vector<std::string> skipped;
    auto count = [](int n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); };
    if (r.linksFollowed) line += "; followed " + count(r.linksFollowed, "symbolic link");
    if (r.hiddenFiles) skipped.push_back(count(r.hiddenFiles, "dot-file"));
    if (r.hiddenFolders) skipped.push_back(count(r.hiddenFolders, "dot-folder"));
    if (r.skippedOutput) skipped.push_back("the previous output");
    // Three parts read "; skipped a, b and c", two read "; skipped a and b".
    for (size_t i = 0; i < skipped.size(); ++i)
        line += (i == 0 ? "; skipped " : i + 1 == skipped.size() ? " and " : ", ") + skipped[i];
    return line;
}

}  // namespace relpack

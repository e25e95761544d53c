// Package facts and the build summary, worded for a person.
#include "report.h"

#include <cstring>

#include "default_picture.h"

namespace relpack {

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
    facts.image = block.PayloadOffset < 0 ? 0 : uint64_t(block.PayloadOffset);
    const Screen& standard = DefaultPicture();
    facts.defaultPicture = std::memcmp(block.BackgroundScreen, standard.data(), standard.size()) == 0;
    return facts;
}

std::string FactLines(const PackageFacts& facts) {
    return "target          " + KindLabel(facts.kind) + "\n" +
           "image           " + std::to_string(facts.image) + " bytes\n" +
           "picture         " + (facts.defaultPicture ? "default" : "custom") + "\n";
}

std::string FactPhrase(const PackageFacts& facts) {
    return KindLabel(facts.kind) + ", image " + Grouped(facts.image) + " bytes, " +
           (facts.defaultPicture ? "default" : "custom") + " picture";
}

std::string BuildSummary(const std::string& output, const BuildResult& r) {
    std::string line = "wrote " + output + ": " + KindTarget(r.kind) + ", " + std::to_string(r.entries) +
                       " entries, " + Grouped(r.payload) + " payload bytes, " + Grouped(r.size) + " bytes";
    std::string skipped;
    if (r.skippedHidden)
        skipped = std::to_string(r.skippedHidden) + (r.skippedHidden == 1 ? " dot-file" : " dot-files");
    if (r.skippedOutput) skipped += std::string(skipped.empty() ? "" : " and ") + "the previous output";
    if (!skipped.empty()) line += "; skipped " + skipped;
    return line;
}

}  // namespace relpack

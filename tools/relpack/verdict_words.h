// The installer's verdicts on an index and on a whole package (package/format/index_check.h,
// package/format/damage_verdict.h), in words for a person: relpack never finds its own reasons.
#pragma once
#include <cstdint>
#include <string>

#include "package/format/damage_verdict.h"

namespace relpack {

// `entry N "NAME"`.
std::string EntryLabel(int number, const IndexEntry& entry);

// Why CheckIndex refused the index with this verdict (a rule of the index), in words.
std::string IndexRuleWords(Verdict verdict, const PackageData& block);

// What a check of a whole package found, beside its verdict: what the words quote.
struct PackageFindings {
    uint64_t fileSize = 0;     // the file's real length
    uint32_t imageCrc = 0;
    uint32_t badBodyCrc = 0;   // the CRC the first bad body gave
    uint64_t declared = 0;     // the payload the index declares
};

// The verdict in words: "the installer's own image is damaged: ...", "the file index is
// damaged: ...", "the payload is cut short: ...", "entry 2 "X": its body ...".
std::string VerdictWords(Verdict verdict, const PackageData& block, const PackageFindings& found);
// The same for a package of the extended layout, whose index stands in the payload:
// faultName is the name the entry's header tells ("" when its header is damaged or cut).
std::string StreamVerdictWords(Verdict verdict, const PackageData& block, const PackageFindings& found,
                               const std::string& faultName);

}  // namespace relpack

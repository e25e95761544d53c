// Verdicts in words.
#include "verdict_words.h"

#include <cinttypes>
#include <cstdio>

#include "block.h"
#include "names.h"
#include "report.h"
#include "wordcode.h"

namespace relpack {
namespace {

// Turns a verdict, a rule code packed with an entry number, into a sentence for a person.
// VerdictWords words the faults of the package as a whole and passes the remaining rules to
// IndexRuleWords, which looks the entry up in the block's index. StreamVerdictWords does the same
// for the extended layout, where the entry's name comes from the caller instead of FileIndex.
// Entry numbers count from 1 throughout, so each lookup subtracts 1.
std::string Hex(uint32_t v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08" PRIX32, v);
    return buffer;
}

// The name an entry installs under, in quotes.
std::string Installed(const IndexEntry& e) {
    std::string name = EntryName(e);
    // Only a file's name is decoded; a directory keeps its stored name even when that looks like a
    // word-coded one.
    return Quoted(e.Kind == KIND_FILE && IsWordName(name) ? DecodedName(name) : name);
}

}  // namespace

std::string EntryLabel(int number, const IndexEntry& e) {
    return "entry " + std::to_string(number) + " " + Quoted(EntryName(e));
}

std::string IndexRuleWords(Verdict verdict, const PackageData& b) {
    uint8_t rule = VerdictRule(verdict);
    int n = VerdictEntry(verdict);
    // This rule concerns the count itself, so it is answered before the entry number is
    // considered.
    if (rule == RULE_COUNT)
        return "the index holds " + std::to_string(b.EntryCount) + " entries; 1 to " + std::to_string(MAX_ENTRIES) +
               " are possible";
    // Guards the lookup below: 0 or a number above MAX_ENTRIES would index outside FileIndex, so
    // such a verdict gets only its rule number.
    if (n < 1 || n > MAX_ENTRIES) return "rule " + std::to_string(rule) + " fails";
    const IndexEntry& e = b.FileIndex[n - 1];
    std::string label = EntryLabel(n, e);
    switch (rule) {
        case RULE_NEGATIVE_SIZE:
            return label + " has a negative size";
        case RULE_KIND:
            return label + " has kind " + std::to_string(e.Kind);
        case RULE_NEGATIVE_DECODED:
            return label + " has a negative decoded length";
        case RULE_DIRECTORY_SIZE:
            return label + " is a directory of size " + std::to_string(e.Size);
        case RULE_DUPLICATE:
        case RULE_FILE_AND_DIRECTORY: {
            // Called for its side effect: it leaves the earlier entry's number in NameClashEntry,
            // which must be read after this call. It takes an index from 0 but reports a number
            // from 1: for entry 5 it is given 4, and a result of 2 means FileIndex[1].
            NameClash(b, uint8_t(n - 1));  // which earlier entry
            int k = NameClashEntry;
            const IndexEntry& other = b.FileIndex[k - 1];
            if (rule == RULE_FILE_AND_DIRECTORY)
                return label + ", a directory, has the name of the file " + EntryLabel(k, other) + " in the destination";
            // The label shows the stored name and Installed the name after decoding; the two can
            // differ for a word-coded file, which is why both are given.
            return label + " installs as " + Installed(e) + ", a name " + EntryLabel(k, other) +
                   " already takes in the same directory";
        }
        case RULE_BEYOND_PAYLOAD:
            return label + " runs past the payload";
    }
    // Any rule without a case above is taken as a naming rule, so a new rule of another sort needs
    // its own case.
    return label + " is not a name the installer writes: " + NameRuleWords(rule, EntryName(e));
}

std::string VerdictWords(Verdict verdict, const PackageData& b, const PackageFindings& f) {
    uint8_t rule = VerdictRule(verdict);
    int n = VerdictEntry(verdict);
    switch (rule) {
        case FAULT_TOO_LONG:
            return "the package is " + Grouped(f.fileSize) +
                   " bytes; the installer reads a length as a signed 32-bit count, so a package must be below "
                   "2 GiB (2,147,483,648 bytes)";
        case FAULT_IMAGE_CUT:
            return "the installer's own image is damaged: the file holds " + std::to_string(f.fileSize) +
                   " bytes, the image declares " + std::to_string(b.PayloadOffset);
        case FAULT_IMAGE_CRC:
            return "the installer's own image is damaged: its CRC-32 is " + Hex(f.imageCrc) + ", a sound one is " +
                   Hex(IMAGE_CRC);
        // Caught here, this rule is told with the byte counts of the whole file; the shorter
        // wording in IndexRuleWords serves direct callers. With a file of 1500 bytes and a payload
        // offset of 1000, the payload is said to hold 500.
        case RULE_BEYOND_PAYLOAD:
            return "the payload is cut short: it holds " + std::to_string(int64_t(f.fileSize) - b.PayloadOffset) +
                   " bytes, the index declares " + std::to_string(f.declared) + "; " +
                   EntryLabel(n, b.FileIndex[n - 1]) + " is incomplete";
        case FAULT_BODY_CRC:
            // The first CRC is the one found for the body, the second the one recorded in the
            // index. n must be a real entry number, as n - 1 indexes both arrays directly.
            return EntryLabel(n, b.FileIndex[n - 1]) + ": its body does not match its CRC-32 (" + Hex(f.badBodyCrc) +
                   ", the index records " + Hex(b.BodyCrc[n - 1]) + ")";
    }
    return "the file index is damaged: " + IndexRuleWords(verdict, b);
}

std::string StreamVerdictWords(Verdict verdict, const PackageData& b, const PackageFindings& f,
                               const std::string& faultName) {
    uint8_t rule = VerdictRule(verdict);
    int n = VerdictEntry(verdict);
    // These three faults concern the file or the installer image, and their cases in VerdictWords
    // never touch FileIndex, so they can be shared with this layout.
    if (rule == FAULT_TOO_LONG || rule == FAULT_IMAGE_CUT || rule == FAULT_IMAGE_CRC) return VerdictWords(verdict, b, f);
    std::string label = "entry ";
    label += std::to_string(n);
    // An empty faultName leaves just the number, as in "entry 12".
    if (!faultName.empty()) {
        label += ' ';
        label += Quoted(faultName);
    }
    switch (rule) {
        case FAULT_HEADER_CRC:
            // Gives the number without the name, since a header that fails its CRC cannot vouch
            // for the name it holds.
            return "the file index is damaged: the header of entry " + std::to_string(n) + " does not match its CRC-32";
        case RULE_BEYOND_PAYLOAD:
            return "the payload is cut short: it holds " + std::to_string(int64_t(f.fileSize) - b.PayloadOffset) +
                   " bytes; " + label + " is incomplete (the index declares " + std::to_string(b.StreamCount) +
                   " entries)";
        case FAULT_BODY_CRC:
            return label + ": its body does not match its CRC-32 (" + Hex(f.badBodyCrc) + ")";
        case RULE_PATH:
            return "the file index is damaged: " + label + " lies in a folder that no earlier entry made";
        case RULE_ORDER:
            return "the file index is damaged: " + label + " stands below the name before it in its folder";
        case RULE_NUMBER:
            return "the file index is damaged: the header of entry " + std::to_string(n) + " is out of its place";
        case RULE_DEEPER:
            return "the file index is damaged: " + label + " lies deeper than the " + std::to_string(b.DeepestFolder) +
                   " characters the package declares";
        case RULE_FLAGS:
            return "the file index is damaged: " + label + " has flags the installer does not know";
        case RULE_DUPLICATE:
        case RULE_FILE_AND_DIRECTORY:
            // Names within a folder stand in ascending order, so a clash is described against the
            // entry before it, without the NameClash search the block's index uses.
            return "the file index is damaged: " + label + " takes a name the entry before it takes in its folder";
        case RULE_NEGATIVE_SIZE:
            return "the file index is damaged: " + label + " has a negative size";
        case RULE_NEGATIVE_DECODED:
            return "the file index is damaged: " + label + " has a negative decoded length";
        case RULE_KIND:
            return "the file index is damaged: " + label + " has an unknown kind";
        case RULE_DIRECTORY_SIZE:
            return "the file index is damaged: " + label + " is a directory with a body";
    }
    // As in IndexRuleWords, whatever has no case is worded as a naming rule, here applied to
    // faultName.
    return "the file index is damaged: " + label + " is not a name the installer writes: " + NameRuleWords(rule, faultName);
}

}  // namespace relpack
